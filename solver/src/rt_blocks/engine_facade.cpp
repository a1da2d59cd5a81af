// The engine facade: each operation forwarded to the engine the facade holds.
#include "solver/rt_blocks/engine_facade.hpp"

#include <utility>

namespace solver {

EngineFacade EngineFacade::from_blocks(BlockEngine engine, std::span<const BlockDesc> descs) {
    return EngineFacade{DescribedBlockEngine{std::move(engine), descs}};
}

std::optional<std::uint64_t> EngineFacade::node_index(std::string_view name) const {
    return std::visit([name](const DescribedBlockEngine& e) { return e.engine.node_index(name); }, engine);
}

double EngineFacade::node_value(std::string_view name) const {
    return std::visit([name](const DescribedBlockEngine& e) { return e.engine.node_value(name); }, engine);
}

std::expected<void, std::string> EngineFacade::rebuild(const Circuit& circuit, const ModelParams& params) {
    return std::visit(
        [&](DescribedBlockEngine& e) { return e.engine.update_in_place(circuit, params, e.descs); }, engine);
}

std::uint64_t EngineFacade::failures() const noexcept {
    return std::visit([](const DescribedBlockEngine& e) { return e.engine.total_failures(); }, engine);
}

void EngineFacade::set_noise(bool on, std::uint64_t seed) noexcept {
    std::visit([=](DescribedBlockEngine& e) { e.engine.set_noise(on, seed); }, engine);
}

void EngineFacade::set_njfet_gate_drain(bool on) noexcept {
    std::visit(
        [on](DescribedBlockEngine& e) {
            for (Block& blk : e.engine.blocks) blk.mna.njfet_gate_drain = on;
        },
        engine);
}

}  // namespace solver
