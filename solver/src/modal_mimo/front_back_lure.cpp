// The front/back probe: a measured output stage turned into a modal Lur'e model.
#include <vector>

#include "solver/modal_mimo/front_back_lure.hpp"
#include "solver/rt_blocks/front_back_probe.hpp"

namespace solver {

std::expected<ModalLure, std::string> front_back_probe(BlockEngine& engine) {
    auto measured = front_back_measure(engine);
    if (!measured) return std::unexpected(std::move(measured.error()));
    std::vector<LureChannelParams> params;
    params.reserve(measured->opamps.size());
    for (const DeadbandOpAmp& op : measured->opamps) params.push_back({op.gout, op.vdb, op.kdb});
    return ModalLure::create(measured->probe, 2, params);
}

}  // namespace solver
