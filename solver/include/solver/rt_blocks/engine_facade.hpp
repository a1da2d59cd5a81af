// One set of operations over a real-time engine of a circuit, whichever kind of engine it is.
//
// Use: EngineFacade::from_blocks with a built block engine and the descriptors it was built
// from, or EngineFacade::from_rt with a whole-circuit engine; then read nodes, switch noise and
// rebuild after component changes through the facade.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"
#include "solver/rt/rt_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {

// A block engine with the descriptors it was built from, kept for rebuilds. The descriptors
// outlive the engine (its blocks already keep views of their names).
struct DescribedBlockEngine {
    BlockEngine engine;
    std::span<const BlockDesc> descs;
};

struct EngineFacade {
    using Engine = std::variant<DescribedBlockEngine, RtModel>;
    Engine engine;

    static EngineFacade from_blocks(BlockEngine engine, std::span<const BlockDesc> descs);
    static EngineFacade from_rt(RtModel engine);

    // Node number of a named node; absent for a name the engine does not know.
    [[nodiscard]] std::optional<std::uint64_t> node_index(std::string_view name) const;
    // Present voltage of a named node; 0.0 for a name the engine does not know.
    [[nodiscard]] double node_value(std::string_view name) const;
    // New component values into the running engine; the engine's own error text unchanged.
    std::expected<void, std::string> rebuild(const Circuit& circuit, const ModelParams& params);
    // Steps the engine gave up (the whole-circuit engine's held samples).
    [[nodiscard]] std::uint64_t failures() const noexcept;
    // Whole-circuit engine: level 1.0 or 0.0, generator state := seed with its lowest bit set.
    void set_noise(bool on, std::uint64_t seed) noexcept;
    // JFETs also smooth their gate-drain overdrive (in every block); no effect on the
    // whole-circuit engine.
    void set_njfet_gate_drain(bool on) noexcept;
};

}  // namespace solver
