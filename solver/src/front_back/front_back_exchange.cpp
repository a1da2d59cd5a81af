// Hand-over of the back part between its block engine and a modal Lur'e model.
#include "solver/front_back/front_back_model.hpp"

namespace solver::front_back {
namespace {

BlockEngine* block_engine(EngineFacade& engine) noexcept {
    auto* e = std::get_if<DescribedBlockEngine>(&engine.engine);
    return e ? &e->engine : nullptr;
}

}  // namespace

std::size_t FrontBackModel::back_companion_count() const noexcept {
    const auto* e = std::get_if<DescribedBlockEngine>(&back.engine);
    if (!e) return 0;
    std::size_t n = 0;
    for (const Block& block : e->engine.blocks) n += block.companions.size();
    return n;
}

std::unique_ptr<ModalLure> FrontBackModel::install_lure(std::unique_ptr<ModalLure> incoming) {
    BlockEngine* engine = block_engine(back);
    // The count now, not at assembly: a back rebuild may have changed it. The steps feed
    // two inputs and read the first three of the lure's outputs, stepping it into slots
    // for all of them.
    const std::size_t n = back_companion_count();
    if (!engine || !incoming || incoming->modal.n != n || incoming->inputs != 2 || incoming->outputs < 3) {
        return incoming;
    }
    if (lure_active) release_lure();
    lure_state.resize(n);
    lure_scratch.resize(n);
    lure_out.assign(incoming->outputs, 0.0);
    std::size_t k = 0;
    for (const Block& block : engine->blocks) {
        for (const Companion& c : block.companions) lure_state[k++] = c.i;
    }
    incoming->load_physical_state(lure_state, lure_scratch);
    std::fill(incoming->v.begin(), incoming->v.end(), 0.0);
    std::fill(incoming->v_prev.begin(), incoming->v_prev.end(), 0.0);
    std::unique_ptr<ModalLure> previous = std::move(lure);
    lure = std::move(incoming);
    lure_active = true;
    return previous;
}

void FrontBackModel::release_lure() noexcept {
    if (!lure_active) return;
    lure_active = false;
    BlockEngine* engine = block_engine(back);
    if (!lure || !engine) return;
    const std::size_t n = back_companion_count();
    if (lure->modal.n != n || lure_state.size() != n || lure_scratch.size() != n) return;
    lure->to_physical_state(lure_state, lure_scratch);
    std::size_t k = 0;
    for (Block& block : engine->blocks) {
        for (Companion& c : block.companions) c.i = lure_state[k++];
    }
}

}  // namespace solver::front_back
