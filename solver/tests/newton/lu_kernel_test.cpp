// A kernel emitted by FixedLu::emit_kernel_source and compiled into this test computes what solve computes.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "kernel_fixture.hpp"
#include "solver/mna/fixed_lu.hpp"
#include "solver/mna/kernel_registry.hpp"

bool lu_kernel_fixture(std::span<double> jm, std::span<double> f, double floor);  // generated at build time

namespace solver {
namespace {

TEST(GeneratedLuKernel, ComputesExactlyWhatTheGenericSolveComputes) {
    const std::size_t n = test::kKernelFixtureN;
    const auto generic = FixedLu::create(test::kernel_fixture_matrix(), n);
    ASSERT_TRUE(generic);
    ASSERT_FALSE(generic->kernel);
    ASSERT_GT(generic->stats().below_total, n - 1);  // the ring makes fill: the kernel has real work

    KernelRegistry::register_kernel(generic->fingerprint(), &lu_kernel_fixture);
    const auto with_kernel = FixedLu::create(test::kernel_fixture_matrix(), n);
    ASSERT_TRUE(with_kernel && with_kernel->kernel);
    EXPECT_EQ(*with_kernel->kernel, &lu_kernel_fixture);

    for (double scale : {1.0, 0.37, 12.5}) {
        std::vector<double> a = test::kernel_fixture_matrix(scale), b = a;
        std::vector<double> fa(n), fb(n);
        for (std::size_t i = 0; i < n; ++i) fa[i] = fb[i] = 1e-3 * static_cast<double>(i + 1) - 4e-3;
        ASSERT_TRUE(generic->solve(a, fa));
        ASSERT_TRUE(with_kernel->solve(b, fb));
        EXPECT_EQ(fa, fb) << scale;  // bit for bit
        EXPECT_EQ(a, b) << scale;    // the same factors in the same places
    }
    // A shrunk pivot fails both.
    std::vector<double> a = test::kernel_fixture_matrix(1e-9), b = a;
    std::vector<double> fa(n, 1.0), fb(n, 1.0);
    EXPECT_FALSE(generic->solve(a, fa));
    EXPECT_FALSE(with_kernel->solve(b, fb));
}

}  // namespace
}  // namespace solver
