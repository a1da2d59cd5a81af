// Prints the numbered nodes and the components of a netlist file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : KUV_DEFAULT_NETLIST;
    auto circuit = solver::circuit_from_file(path);
    if (!circuit) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), circuit.error().c_str());
        return 1;
    }
    std::vector<std::pair<solver::Node, std::string>> nodes;
    for (const auto& [name, number] : circuit->nodes) nodes.emplace_back(number, name);
    std::sort(nodes.begin(), nodes.end());
    std::printf("netlist %s\n%zu nodes\n", path.c_str(), static_cast<std::size_t>(circuit->node_count));
    for (const auto& [number, name] : nodes) std::printf("  %3llu  %s\n", static_cast<unsigned long long>(number), name.c_str());
    std::printf("%zu components\n", circuit->netlist.components.size());
    for (const auto& comp : circuit->netlist.components) {
        std::printf("  %-6s %-10s %s\n", comp.ref.c_str(), comp.value.c_str(), comp.part.c_str());
    }
    return 0;
}
