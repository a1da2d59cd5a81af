// Writes the generated LU kernel of the kernel test's fixture plan to the file named by argv[1].
#include <cstdio>
#include <fstream>

#include "kernel_fixture.hpp"
#include "solver/mna/fixed_lu.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: lu_kernel_gen OUTPUT.cpp\n", stderr);
        return 2;
    }
    const auto plan = solver::FixedLu::create(solver::test::kernel_fixture_matrix(), solver::test::kKernelFixtureN);
    if (!plan) {
        std::fputs("lu_kernel_gen: the fixture has no plan\n", stderr);
        return 1;
    }
    std::ofstream out(argv[1]);
    out << plan->emit_kernel_source("lu_kernel_fixture");
    return out ? 0 : 1;
}
