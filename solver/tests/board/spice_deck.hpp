// Test tooling: one board variant written as a SPICE deck, and batched AC runs of it.
//
// Use:
//   1. SpiceDeck::build(netlist, record, blocks) writes the variant's circuit:
//      components not left out, pots and switches as resistors at their
//      positions, op-amps as linear two-stage macros with the record's gain and
//      gain-bandwidth, the record's inputs, supplies and the blocks' loads.
//   2. changes_for(other record) lists the element values that differ.
//   3. run(cases) runs every case in one ngspice process and returns the
//      traces each case asked for.
#pragma once

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/model_params.hpp"
#include "solver/netlist.hpp"

namespace solver::board::test_tools {

// A deck input: its small-signal amplitude and phase, and an optional transient
// waveform in SPICE form, e.g. "sin(0 2 1000)".
struct AcSource {
    double magnitude = 0.0;
    double phase_deg = 0.0;
    std::string waveform;
};

struct SpiceElement {
    std::string name;  // SPICE element name
    char kind;         // 'R' or 'C'
    std::string a, b;  // SPICE nodes
    double value;
};

// One analysis: element values to set first, the analysis line, and one real
// expression (over the deck's nodes) to record per analysis point.
struct SpiceCase {
    std::map<std::string, double> changes;
    std::string analysis;    // e.g. "ac dec 100 20 20000"
    std::string expression;  // e.g. "vdb(n3) - vdb(n1)"
};

using Trace = std::vector<std::pair<double, double>>;  // (sweep value, expression)

class SpiceDeck {
   public:
    static std::expected<SpiceDeck, std::string> build(const Netlist& netlist, const ModelParams& params,
                                                       std::span<const BlockDesc> blocks, AcSource input1,
                                                       AcSource input2);

    // The SPICE node of a net ("0" for ground); empty for a net the deck does not use.
    std::string node(std::string_view net) const;
    // The element values of the same circuit at another record (pots, switches, overrides).
    std::expected<std::map<std::string, double>, std::string> changes_for(const ModelParams& other) const;
    std::string text() const;
    // Runs every case in one ngspice process; an error text when ngspice fails or a trace is missing.
    std::expected<std::vector<Trace>, std::string> run(std::span<const SpiceCase> cases) const;

   private:
    const Netlist* netlist_ = nullptr;
    std::map<std::string, std::string> nodes_;  // net -> SPICE node
    std::vector<SpiceElement> elements_;        // two-terminal R and C elements
    std::vector<std::string> other_lines_;      // devices, sources, op-amp units
    double opamp_gain_ = 0.0;
    double opamp_gbw_ = 0.0;
    double gain_ramp_ = 1.0;                  // typed op-amps' share of their full DC gain
    std::set<std::size_t> typed_sets_used_;  // typed op-amp parameter sets in the deck
};

}  // namespace solver::board::test_tools
