// Linearisation: the state-space form of one engine sample, found by probing the step itself.
//
// The state is the history current of every capacitor companion (blocks in order, companions
// in order). Each probe sets those currents, runs one ordinary step and reads them back, so
// the model carries the engine's own integration rule and block coupling.
#include <utility>

#include "solver/mna/contract.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver {
namespace {

void set_state(BlockEngine& engine, std::span<const double> s) {
    std::size_t k = 0;
    for (Block& blk : engine.blocks) {
        for (Companion& c : blk.companions) c.i = s[k++];
    }
}

void read_state(const BlockEngine& engine, std::span<double> s) {
    std::size_t k = 0;
    for (const Block& blk : engine.blocks) {
        for (const Companion& c : blk.companions) s[k++] = c.i;
    }
}

}  // namespace

std::optional<LinearModel> BlockEngine::linearize(std::uint64_t output_node) {
    if (output_node >= x.size()) contract_violation("BlockEngine::linearize: output node beyond the node count");
    for (const Block& blk : blocks) {
        if (!blk.all_linear) return std::nullopt;
    }
    BlockEngine saved = clone();

    std::size_t n = 0;
    for (const Block& blk : blocks) n += blk.companions.size();

    LinearModel model;
    model.n = n;
    model.A.assign(n * n, 0.0);
    model.B.assign(n, 0.0);
    model.C.assign(n, 0.0);
    model.x0.assign(n, 0.0);
    std::vector<double> probe(n, 0.0);
    std::vector<double> after(n, 0.0);

    // Warm-up sample: lets every block and port settle onto the probing sequence.
    set_state(*this, probe);
    (void)step_with(0.0, 0.0, {});

    set_state(*this, probe);
    (void)step_with(0.0, 0.0, {});
    read_state(*this, model.x0);
    model.y0 = x[output_node];

    for (std::size_t j = 0; j < n; ++j) {
        probe[j] = 1.0;
        set_state(*this, probe);
        probe[j] = 0.0;
        (void)step_with(0.0, 0.0, {});
        read_state(*this, after);
        for (std::size_t i = 0; i < n; ++i) model.A[i * n + j] = after[i] - model.x0[i];
        model.C[j] = x[output_node] - model.y0;
    }

    set_state(*this, probe);
    (void)step_with(1.0, 0.0, {});
    read_state(*this, after);
    for (std::size_t i = 0; i < n; ++i) model.B[i] = after[i] - model.x0[i];
    model.D = x[output_node] - model.y0;

    *this = std::move(saved);
    return model;
}

}  // namespace solver
