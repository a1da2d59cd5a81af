// A pot's move into a running engine from kept partition lists: no elaboration, no allocation.
#include "solver/rt_blocks/pot_restamp.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "solver/part_recipes.hpp"
#include "solver/rt_blocks/partition.hpp"

namespace solver {
namespace {

// Two positions away from the ends and from each other's mirror image, so that each half of
// the track has another value at each of them.
constexpr double kProbeA = 0.25;
// The existing comment asks each probe to avoid the other's mirror image: 0.625 differs from 1 −
// 0.25 = 0.75, so the halves at probe B are not those of probe A swapped.
constexpr double kProbeB = 0.625;

// Puts one fixed prefix on every refusal raised here. Errors passed through from partitioning or
// the recipes keep their own text.
std::unexpected<std::string> refusal(std::string_view why) {
    return std::unexpected("potenciometer: " + std::string(why));
}

// Equal to the last bit: R elements field by field, other kinds by their exact text.
bool same_element(const Element& a, const Element& b) {
    // Different variant alternatives are never equal. This check also ensures that b holds an R
    // before std::get below, which would otherwise throw.
    if (a.index() != b.index()) return false;
    if (const auto* ra = std::get_if<R>(&a)) {
        const R& rb = std::get<R>(b);
        // The conductances are compared by bit pattern, not ==, so 0.0 and -0.0 differ and two
        // identical NaNs count as equal.
        return ra->a == rb.a && ra->b == rb.b && std::bit_cast<std::uint64_t>(ra->g) == std::bit_cast<std::uint64_t>(rb.g);
    }
    return element_text(a) == element_text(b);
}

bool same_capacitors(std::span<const CapacitorEntry> a, std::span<const CapacitorEntry> b) {
    // The four-iterator std::equal also returns false when the two lists differ in length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CapacitorEntry& x, const CapacitorEntry& y) {
        return x.a == y.a && x.b == y.b && std::bit_cast<std::uint64_t>(x.c) == std::bit_cast<std::uint64_t>(y.c);
    });
}

// The partition with the pot at `position`, all else as in `params`.
std::expected<Partition, std::string> partition_at(const BlockEngine& engine, const Circuit& circuit,
                                                   const ModelParams& params, std::span<const BlockDesc> descs,
                                                   std::string_view pot, double position) {
    // Works on a clone so the caller's params keep their position. insert_or_assign adds the pot
    // even when params had no entry for it.
    ModelParams moved = params.clone();
    moved.pot_positions.insert_or_assign(std::string(pot), position);
    return partition_blocks(circuit, moved, descs, engine.input_nodes, engine.x_dc);
}

// The same blocks with the same lists, apart from element values.
bool same_layout(const Partition& a, const Partition& b) {
    // Node counts, owned nodes and ports must match exactly. Elements are compared only by count
    // per block, because their values are allowed to move with the pot.
    if (a.node_counts != b.node_counts || a.owned_nodes != b.owned_nodes || a.ports != b.ports) return false;
    for (std::size_t i = 0; i < a.node_counts.size(); ++i) {
        if (a.elements[i].size() != b.elements[i].size()) return false;
        if (!same_capacitors(a.capacitors[i], b.capacitors[i])) return false;
    }
    return true;
}

}  // namespace

// Bundles the kept block's own lists in the form that same_shape and refresh_block_values take.
BlockLists PotRestamp::KeptBlock::lists() const noexcept { return {elements, capacitors, ports, owned_nodes, n}; }

// Checks run in order: the engine's inputs, the block count, each block's shape, one unique pot,
// its track value, the block layout at two probes, and the changing elements. It then copies the
// lists and proves the stamps reproduce the partition. The first failed check returns its error
// and nothing is built.
std::expected<PotRestamp, std::string> PotRestamp::prepare(const BlockEngine& engine, const Circuit& circuit,
                                                           const ModelParams& params,
                                                           std::span<const BlockDesc> descs, std::string_view pot) {
    const auto inputs = map_block_nodes(circuit, params);
    if (!inputs) return std::unexpected(inputs.error());
    // The probe partitions below reuse engine.input_nodes, so the freshly mapped inputs must equal
    // them.
    if (*inputs != engine.input_nodes) return refusal("iné vstupy motora");
    auto base = partition_blocks(circuit, params, descs, *inputs, engine.x_dc);
    if (!base) return std::unexpected(base.error());
    if (base->node_counts.size() != engine.blocks.size()) {
        return std::unexpected("model: iný počet blokov (nové " + std::to_string(base->node_counts.size()) +
                               ", bežiace " + std::to_string(engine.blocks.size()) + ")");
    }
    for (std::size_t i = 0; i < engine.blocks.size(); ++i) {
        // Reduced blocks are refused here, and apply refuses them again, so a prepared restamp
        // only ever refreshes blocks that are not reduced.
        if (engine.blocks[i].reduced) return refusal("blok s redukovanou formou");
        if (!same_shape(engine.blocks[i], block_lists(*base, i))) return refusal("blok iného tvaru");
    }

    const NetlistComponent* component = nullptr;
    // Scans every component, not just the first match, so two components with the pot's ref are
    // refused rather than one being picked.
    for (const NetlistComponent& comp : circuit.netlist.components) {
        if (comp.ref != pot) continue;
        if (component != nullptr) return refusal("viac súčiastok s menom " + std::string(pot));
        component = &comp;
    }
    if (component == nullptr) return refusal("chýba " + std::string(pot));
    const auto ohms = recipe::pot_track_ohms(params, *component);
    if (!ohms) return std::unexpected(ohms.error());

    auto at_a = partition_at(engine, circuit, params, descs, pot, kProbeA);
    if (!at_a) return std::unexpected(at_a.error());
    auto at_b = partition_at(engine, circuit, params, descs, pot, kProbeB);
    if (!at_b) return std::unexpected(at_b.error());
    // Both probes must give the base layout. Only then can the same (block, element) index name
    // the same element at every position.
    if (!same_layout(*base, *at_a) || !same_layout(*base, *at_b)) return refusal("iné rozdelenie do blokov");

    PotRestamp restamp;
    restamp.track_ohms_ = *ohms;
    // A changing resistor must equal 1/r1 or 1/r2 at probe A exactly. This works because both come
    // from pot_halves with the same arguments. When both match, the first test wins.
    const recipe::PotHalves halves = recipe::pot_halves(*ohms, kProbeA);
    for (std::size_t i = 0; i < base->elements.size(); ++i) {
        for (std::size_t k = 0; k < base->elements[i].size(); ++k) {
            const Element& a = at_a->elements[i][k];
            // An element that is equal at both probes does not follow the pot and keeps its base
            // value.
            if (same_element(a, at_b->elements[i][k])) continue;
            const R* r = std::get_if<R>(&a);
            if (r == nullptr) return refusal("s potenciometrom sa mení iný prvok");
            if (r->g == 1.0 / halves.r1) {
                restamp.stamps_.push_back({i, k, false});
            } else if (r->g == 1.0 / halves.r2) {
                restamp.stamps_.push_back({i, k, true});
            } else {
                return refusal("s potenciometrom sa mení iný odpor");
            }
        }
    }

    // Copies the base lists so the restamp owns them. The scratch is sized once here for n nodes
    // and the port count, so apply does not have to size it.
    for (std::size_t i = 0; i < base->elements.size(); ++i) {
        KeptBlock kept;
        kept.elements = base->elements[i];
        kept.capacitors = base->capacitors[i];
        kept.ports = base->ports[i];
        kept.owned_nodes = base->owned_nodes[i];
        kept.n = base->node_counts[i];
        kept.scratch.size_for(kept.n, kept.ports.size());
        restamp.blocks_.push_back(std::move(kept));
    }

    // The kept lists with the stamps written must be the partition itself at both probes and,
    // last, at the record's own position (where they stay).
    const auto matches = [&restamp](double position, const Partition& want) {
        restamp.write_stamps(position);
        for (std::size_t i = 0; i < restamp.blocks_.size(); ++i) {
            const auto& have = restamp.blocks_[i].elements;
            for (std::size_t k = 0; k < have.size(); ++k) {
                if (!same_element(have[k], want.elements[i][k])) return false;
            }
        }
        return true;
    };
    const auto own = params.pot_positions.find(std::string(pot));
    // A pot with no entry in params is taken at 0.5. The third check refuses if the base partition
    // was built from another value.
    const double own_position = own == params.pot_positions.end() ? 0.5 : own->second;
    if (!matches(kProbeA, *at_a) || !matches(kProbeB, *at_b) || !matches(own_position, *base)) {
        return refusal("zmena nie je len v polovičkách dráhy");
    }
    return restamp;
}

// The halves are computed once per call. Each stamp then takes 1/r1 or 1/r2, as chosen by
// wiper_to_pin3 in prepare. std::get<R> cannot throw here, because only R elements were stamped.
void PotRestamp::write_stamps(double position) noexcept {
    const recipe::PotHalves halves = recipe::pot_halves(track_ohms_, position);
    const double g1 = 1.0 / halves.r1;
    const double g2 = 1.0 / halves.r2;
    for (const Stamp& s : stamps_) std::get<R>(blocks_[s.block].elements[s.element]).g = s.wiper_to_pin3 ? g2 : g1;
}

// Returns false with the engine untouched if the block count differs, or if any block has changed
// shape or become reduced. Otherwise it writes the stamps and refreshes each block's values from
// the kept lists, using that block's scratch.
bool PotRestamp::apply(BlockEngine& engine, double position) {
    if (engine.blocks.size() != blocks_.size()) return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (!same_shape(engine.blocks[i], blocks_[i].lists()) || engine.blocks[i].reduced) return false;
    }
    write_stamps(position);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        refresh_block_values(engine.blocks[i], blocks_[i].lists(), blocks_[i].scratch);
    }
    return true;
}

}  // namespace solver
