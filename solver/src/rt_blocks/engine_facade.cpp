// The engine facade: each operation forwarded to the engine the facade holds.
#include "solver/rt_blocks/engine_facade.hpp"

#include <utility>

#include "solver/mna/noise_sources.hpp"

namespace solver {
namespace {

// Merges the lambdas into one visitor, so std::visit picks the lambda by the held alternative, a
// block engine or an RtModel.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

// The descriptors are kept next to the engine because rebuild passes them to update_in_place.
EngineFacade EngineFacade::from_blocks(BlockEngine engine, std::span<const BlockDesc> descs) {
    return EngineFacade{DescribedBlockEngine{std::move(engine), descs}};
}

EngineFacade EngineFacade::from_rt(RtModel engine) { return EngineFacade{std::move(engine)}; }

std::optional<std::uint64_t> EngineFacade::node_index(std::string_view name) const {
    // The RtModel lambda names its return type so that both alternatives yield the same type,
    // which std::visit requires.
    return std::visit(Overloaded{[name](const DescribedBlockEngine& e) { return e.engine.node_index(name); },
                                 [name](const RtModel& m) -> std::optional<std::uint64_t> {
                                     return m.node_index(name);
                                 }},
                      engine);
}

double EngineFacade::node_value(std::string_view name) const {
    return std::visit(Overloaded{[name](const DescribedBlockEngine& e) { return e.engine.node_value(name); },
                                 [name](const RtModel& m) { return m.node_voltage(name); }},
                      engine);
}

// A block engine is updated in place with its stored descriptors. An RtModel is rebuilt by
// from_dc, starting from the present model.
std::expected<void, std::string> EngineFacade::rebuild(const Circuit& circuit, const ModelParams& params) {
    return std::visit(
        Overloaded{[&](DescribedBlockEngine& e) { return e.engine.update_in_place(circuit, params, e.descs); },
                   [&](RtModel& m) { return RtModel::from_dc(m, circuit, params); }},
        engine);
}

// For a block engine this is its total failure count. For an RtModel it is its holds count.
std::uint64_t EngineFacade::failures() const noexcept {
    return std::visit(Overloaded{[](const DescribedBlockEngine& e) { return e.engine.total_failures(); },
                                 [](const RtModel& m) { return m.holds; }},
                      engine);
}

void EngineFacade::set_noise(bool on, std::uint64_t seed) noexcept {
    std::visit(Overloaded{[=](DescribedBlockEngine& e) { e.engine.set_noise(on, seed); },
                          [=](RtModel& m) {
                              m.noise_level = on ? 1.0 : 0.0;
                              // OR with 1 makes the state odd and never zero. For example, seed 0
                              // becomes 1 and seed 6 becomes 7.
                              m.noise_state = seed | 1U;
                              // The step leaves the sources alone while the level is 0, so the
                              // last samples drawn would otherwise stay injected.
                              if (!on) silence_noise_sources(m.sys, m.noise_state, 0.5 / m.dt);
                          }},
               engine);
}

// Sets the flag on every block's MNA system. An RtModel has no such flag, so its lambda does
// nothing.
void EngineFacade::set_njfet_gate_drain(bool on) noexcept {
    std::visit(Overloaded{[on](DescribedBlockEngine& e) {
                              for (Block& blk : e.engine.blocks) blk.mna.njfet_gate_drain = on;
                          },
                          [](RtModel&) {}},
               engine);
}

}  // namespace solver
