// State-space probes: the engine's own step, measured by central differences around its present state.
//
// Every probe run replaces the engine by a fresh copy of a reference taken at the start, loads
// the companion history currents, runs one ordinary step and reads the currents and output
// voltages back; the reference is put back at the end, so the engine leaves as it came.
#include <algorithm>
#include <cmath>
#include <utility>

#include "solver/mna/contract.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

// How one probe perturbs and runs the engine.
struct ProbeSetup {
    std::span<const std::uint64_t> outputs;
    std::span<const OpAmpRef> opamps;  // one injection input each, after the step inputs
    std::uint64_t step_inputs = 1;     // input 0 and the extra inputs
    double state_rel = 0.0;            // states move by max(|x0|, 1e-6)·state_rel
    double input_step = 0.0;           // step inputs move by ±input_step
    double injection_step = 0.0;       // injection inputs move by ±injection_step
};

// The next states and output voltages of one probe run.
struct RunResult {
    std::vector<double> states;
    std::vector<double> outputs;
};

std::size_t state_count(const BlockEngine& engine) {
    std::size_t n = 0;
    for (const Block& blk : engine.blocks) n += blk.companions.size();
    return n;
}

void load_states(BlockEngine& engine, std::span<const double> s) {
    std::size_t k = 0;
    for (Block& blk : engine.blocks) {
        for (Companion& c : blk.companions) c.i = s[k++];
    }
}

void store_states(const BlockEngine& engine, std::span<double> s) {
    std::size_t k = 0;
    for (const Block& blk : engine.blocks) {
        for (const Companion& c : blk.companions) s[k++] = c.i;
    }
}

// Writes inputs[step_inputs + j] into the `inj` of every listed pair that names an OpAmp2.
void load_injections(BlockEngine& engine, const ProbeSetup& setup, std::span<const double> inputs) {
    for (std::size_t j = 0; j < setup.opamps.size(); ++j) {
        const OpAmpRef& ref = setup.opamps[j];
        if (ref.block >= engine.blocks.size()) continue;
        auto& elements = engine.blocks[ref.block].mna.elements;
        if (ref.element >= elements.size()) continue;
        if (auto* op = std::get_if<OpAmp2>(&elements[ref.element])) op->inj = inputs[setup.step_inputs + j];
    }
}

// One step of a fresh copy of the reference from the given states and inputs. Input 0 is the
// step's first input, inputs 1 … step_inputs − 1 its extra inputs; the second input is 0.0.
void probe_run(const BlockEngine& reference, BlockEngine& engine, const ProbeSetup& setup,
               std::span<const double> states, std::span<const double> inputs, RunResult& out) {
    engine = reference.clone();
    load_states(engine, states);
    load_injections(engine, setup, inputs);
    (void)engine.step_with(inputs[0], 0.0, inputs.subspan(1, setup.step_inputs - 1));
    store_states(engine, out.states);
    for (std::size_t r = 0; r < setup.outputs.size(); ++r) out.outputs[r] = engine.x[setup.outputs[r]];
}

StateProbe measure(BlockEngine& engine, const ProbeSetup& setup) {
    for (const std::uint64_t node : setup.outputs) {
        if (node >= engine.x.size()) contract_violation("BlockEngine probe: output node beyond the node count");
    }
    BlockEngine reference = engine.clone();

    StateProbe p;
    p.n = state_count(engine);
    p.u = setup.step_inputs + setup.opamps.size();
    p.m = setup.outputs.size();
    const std::size_t n = p.n, u = p.u, m = p.m;
    p.x0.assign(n, 0.0);
    store_states(engine, p.x0);
    p.a.assign(n * n, 0.0);
    p.b.assign(n * u, 0.0);
    p.c.assign(m * n, 0.0);
    p.d.assign(m * u, 0.0);

    std::vector<double> states = p.x0;
    std::vector<double> inputs(u, 0.0);
    RunResult plus{std::vector<double>(n), std::vector<double>(m)};
    RunResult minus = plus;

    probe_run(reference, engine, setup, states, inputs, plus);
    p.drift.resize(n);
    for (std::size_t j = 0; j < n; ++j) p.drift[j] = plus.states[j] - p.x0[j];
    p.y0 = plus.outputs;

    for (std::size_t i = 0; i < n; ++i) {
        const double h = state_perturbation(p.x0[i], setup.state_rel);
        states[i] = p.x0[i] + h;
        probe_run(reference, engine, setup, states, inputs, plus);
        states[i] = p.x0[i] - h;
        probe_run(reference, engine, setup, states, inputs, minus);
        states[i] = p.x0[i];
        for (std::size_t j = 0; j < n; ++j) p.a[j * n + i] = (plus.states[j] - minus.states[j]) / (2.0 * h);
        for (std::size_t r = 0; r < m; ++r) p.c[r * n + i] = (plus.outputs[r] - minus.outputs[r]) / (2.0 * h);
    }

    for (std::size_t k = 0; k < u; ++k) {
        const double h = k < setup.step_inputs ? setup.input_step : setup.injection_step;
        inputs[k] = h;
        probe_run(reference, engine, setup, states, inputs, plus);
        inputs[k] = -h;
        probe_run(reference, engine, setup, states, inputs, minus);
        inputs[k] = 0.0;
        for (std::size_t j = 0; j < n; ++j) p.b[j * u + k] = (plus.states[j] - minus.states[j]) / (2.0 * h);
        for (std::size_t r = 0; r < m; ++r) p.d[r * u + k] = (plus.outputs[r] - minus.outputs[r]) / (2.0 * h);
    }

    engine = std::move(reference);
    return p;
}

}  // namespace

double state_perturbation(double x0, double rel) noexcept { return std::max(std::abs(x0), 1e-6) * rel; }

std::vector<std::pair<std::string_view, std::string_view>> BlockEngine::predicted_links() const {
    std::vector<std::pair<std::string_view, std::string_view>> links;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        for (const PortLink& port : blocks[j].ports) {
            if (port.kind != kPortEngineNode || port.index >= node_owner.size()) continue;
            const auto& owner = node_owner[port.index];
            if (owner && *owner > j) links.emplace_back(blocks[j].name, blocks[*owner].name);
        }
    }
    return links;
}

std::vector<DeadbandOpAmp> BlockEngine::deadband_opamps() const {
    std::vector<DeadbandOpAmp> found;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& blk = blocks[b];
        const auto global_of = [&](std::uint64_t local) -> std::optional<std::uint64_t> {
            for (const OwnedNode& o : blk.owned_nodes) {
                if (o.local == local) return o.global;
            }
            return std::nullopt;
        };
        for (std::size_t k = 0; k < blk.mna.elements.size(); ++k) {
            const auto* op = std::get_if<OpAmp2>(&blk.mna.elements[k]);
            if (op == nullptr || !(op->kdb > 0.0)) continue;
            const auto out = global_of(op->o);
            const auto internal = global_of(op->x);
            if (!out || !internal) continue;
            found.push_back(DeadbandOpAmp{b, k, *out, *internal, op->gout, op->vdb, op->kdb});
        }
    }
    return found;
}

std::optional<StateProbe> BlockEngine::probe_states(std::span<const std::uint64_t> outputs, std::uint64_t e,
                                                    double eps) {
    if (!predicted_links().empty()) return std::nullopt;
    return measure(*this, ProbeSetup{outputs, {}, e + 1, eps, eps, 0.0});
}

std::optional<StateProbe> BlockEngine::probe_lure(std::span<const std::uint64_t> outputs, std::uint64_t e,
                                                  std::span<const OpAmpRef> opamps, double step,
                                                  double injection_step) {
    if (!predicted_links().empty()) return std::nullopt;
    return measure(*this, ProbeSetup{outputs, opamps, e + 1, step, step, injection_step});
}

}  // namespace solver
