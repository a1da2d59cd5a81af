// Prints the numbered nodes, the components and the DC operating point of a netlist file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/dc_start.hpp"

namespace {

// The operating conditions of the example stage: ±15 V supplies, 0.5 V at the input, and the
// input coupling capacitor bridged so that the input level reaches the stage at DC.
solver::ModelParams example_conditions() {
    solver::ModelParams params;
    params.supplies = {{"+15V", 15.0}, {"-15V", -15.0}};
    params.input1_net = "IN";
    params.input1_volts = 0.5;
    params.dc_shorted_caps = {"C1"};
    return params;
}

}  // namespace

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
    const auto op = solver::operating_point_by_name(*circuit, example_conditions(), std::nullopt);
    if (!op) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), op.error().c_str());
        return 1;
    }
    std::printf("DC operating point (supplies +15V/-15V, IN at 0.5 V)\n");
    for (const auto& [number, name] : nodes) std::printf("  %-8s %+11.6f V\n", name.c_str(), op->voltages.at(name));
    return 0;
}
