// A potentiometer's move brought into a running block engine without elaborating the circuit
// again: the engine ends exactly as `BlockEngine::update_in_place` leaves it for the new pot
// position, and a move allocates nothing.
//
// Use:
//   1. PotRestamp::prepare(engine, circuit, params, descs, pot) once, off the audio thread,
//      with the circuit, record and descriptors the engine was built from. It elaborates and
//      partitions the circuit at three pot positions, keeps the partition's lists and finds
//      the elements the pot writes (the two halves of its track); every other element must
//      come out the same at every position.
//   2. apply(engine, position) whenever the pot moves (position as the record's pot position).
//      Every block is refreshed in place from the kept lists with the pot's two conductances
//      written anew, as the rebuild in place refreshes a block that keeps its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/block_refresh.hpp"

namespace solver {

class PotRestamp {
public:
    // Errors: those of the elaboration and partition, "model: iný počet blokov",
    // "potenciometer: {}" when the engine or the circuit does not allow a restamp (the text
    // says why): a block with a reduced form or of another shape, a pot that is not one
    // component, or an element other than the pot's halves that moves with the pot.
    static std::expected<PotRestamp, std::string> prepare(const BlockEngine& engine, const Circuit& circuit,
                                                          const ModelParams& params,
                                                          std::span<const BlockDesc> descs, std::string_view pot);

    // The pot at `position`. False, with the engine untouched, when its blocks no longer have
    // the prepared shape. Allocates nothing.
    bool apply(BlockEngine& engine, double position);

    // Elements the pot writes (0 when the pot lies in no block of the engine).
    [[nodiscard]] std::size_t stamp_count() const noexcept { return stamps_.size(); }

private:
    // One half of the pot's track in a block's element list.
    struct Stamp {
        std::size_t block = 0;
        std::size_t element = 0;
        bool wiper_to_pin3 = false;  // the second half (wiper to pin 3); else pin 1 to the wiper
    };
    // One block's kept partition entry and the buffers its refresh works in.
    struct KeptBlock {
        std::vector<Element> elements;  // the pot's halves rewritten at each move
        std::vector<CapacitorEntry> capacitors;
        std::vector<PortSpec> ports;
        std::vector<OwnedNode> owned_nodes;
        std::uint64_t n = 0;
        RefreshScratch scratch;

        [[nodiscard]] BlockLists lists() const noexcept;
    };

    void write_stamps(double position) noexcept;

    std::vector<KeptBlock> blocks_;
    std::vector<Stamp> stamps_;
    double track_ohms_ = 0.0;
};

}  // namespace solver
