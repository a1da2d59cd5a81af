// The hybrid engine: block engine for the board, closed-form stage for its clipping sub-circuit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "solver/rt_fast/rt_fast_model.hpp"

namespace solver::rt_fast {
namespace {

// Only the first kEngineBlocks board blocks go to the block engine; build checks that the board
// has at least that many before engine_blocks is called, since first() needs a span at least that
// long.
constexpr std::size_t kEngineBlocks = 4;

std::span<const BlockDesc> engine_blocks(const FastBoard& board) { return board.blocks.first(kEngineBlocks); }

}  // namespace

// Returns a copy of params whose excluded_components also holds each reference in
// board.stage_parts, split on spaces, tabs and line breaks and added once; for example " R1
// C2\tR1" adds R1 and C2 unless they are already listed.
ModelParams exclude_fast_stage_parts(const ModelParams& params, const FastBoard& board) {
    ModelParams out = params.clone();
    std::string_view rest = board.stage_parts;
    constexpr std::string_view kSpace = " \t\r\n";
    while (true) {
        const auto start = rest.find_first_not_of(kSpace);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // On the last token find_first_of gives npos, so the min clamps end to what is left of the
        // text.
        const auto end = std::min(rest.find_first_of(kSpace), rest.size());
        const std::string ref(rest.substr(0, end));
        rest.remove_prefix(end);
        auto& list = out.excluded_components;
        if (std::find(list.begin(), list.end(), ref) == list.end()) list.push_back(ref);
    }
    return out;
}

std::expected<RtFastModel, std::string> RtFastModel::build(const Circuit& circuit, const ModelParams& params,
                                                           const FastBoard& board, double dt, std::uint64_t decim) {
    const std::uint64_t d = std::max<std::uint64_t>(decim, 1);
    if (board.blocks.size() < kEngineBlocks) {
        return std::unexpected("rt_fast: sada blokov má " + std::to_string(board.blocks.size()) + " blokov, treba aspoň 4");
    }
    const ModelParams reduced = exclude_fast_stage_parts(params, board);
    // The engine is built without the stage parts, while the stage below is built from the full
    // params.
    auto engine = BlockEngine::build(circuit, reduced, engine_blocks(board), dt, 0.5, d, false);
    if (!engine) return std::unexpected(engine.error());

    RtFastModel m;
    std::uint64_t found[kNodeCount] = {};
    // Every node the board names must exist in the engine; the first missing one fails the build
    // with its name.
    for (std::size_t k = 0; k < kNodeCount; ++k) {
        const auto n = engine->node_index(board.nodes[k]);
        if (!n) return std::unexpected("rt_fast: chýba net " + std::string(board.nodes[k]));
        found[k] = *n;
    }
    m.n_in = found[kNodeIn];
    m.n_clip = found[kNodeClip];
    m.n_shift = found[kNodeShift];
    m.n_sum = found[kNodeSum];
    m.n_half = found[kNodeHalf];
    m.n_out = found[kNodeOut];
    m.n_rect = found[kNodeRect];

    // The stage steps once per d engine samples, hence the step dt times d, and it starts from the
    // engine's present input voltage.
    auto stage = FastStage::create(circuit, params, board, dt * static_cast<double>(d), engine->x[m.n_in]);
    if (!stage) return std::unexpected(stage.error());
    m.engine = std::move(*engine);
    m.stage = *stage;
    m.board = &board;
    // Copying the stage voltages into the engine and setting out_prev equal to out_cur makes the
    // first extrapolation flat.
    m.write_back();
    m.out_cur = m.out_prev = m.stage.out;
    return m;
}

void RtFastModel::write_back() noexcept {
    std::vector<double>& x = engine.x;
    x[n_clip] = stage.v_clip;
    x[n_shift] = stage.v_shift;
    x[n_sum] = stage.v_sum;
    x[n_half] = stage.v_half;
    x[n_out] = stage.out;
    x[n_rect] = stage.v_rect;
}

bool RtFastModel::step_with(double a, double b, std::span<const double> extra) noexcept {
    const std::uint64_t e = engine.counter % engine.decim;
    // The stage output, extrapolated linearly to this sample.
    const double s = e != 0 ? static_cast<double>(e) / static_cast<double>(engine.decim) : 1.0;
    // e is the sample's place within a stage period; with decim 4 and e equal to 2 the value is
    // out_cur plus half the last stage change, and e equal to 0 adds the whole change.
    engine.x[n_out] = out_cur + (out_cur - out_prev) * s;
    const bool ok = engine.step_with(a, b, extra);
    // The stage advances only on the first sample of each period, after the engine step, so it
    // reads the engine's fresh input node.
    if (e == 0) {
        stage.step(engine.x[n_in]);
        out_prev = out_cur;
        out_cur = stage.out;
    }
    write_back();
    return ok;
}

std::expected<void, std::string> RtFastModel::update_in_place(const Circuit& circuit, const ModelParams& params) {
    // Only parameters change here: engine and stage keep their state, and i_clip is recomputed so
    // that it matches the new clipping parameters at the present v_clip.
    const ModelParams reduced = exclude_fast_stage_parts(params, *board);
    if (auto r = engine.update_in_place(circuit, reduced, engine_blocks(*board)); !r) return r;
    auto p = FastStageParams::from_circuit(circuit, params, *board);
    if (!p) return std::unexpected(p.error());
    stage.params = *p;
    stage.i_clip = stage.clip_current(stage.v_clip).i;
    return {};
}

void RtFastModel::reset() noexcept {
    engine.reset_to_operating_point();
    stage.settle();
    write_back();
    out_cur = out_prev = stage.out;
}

void RtFastModel::perturb_node(std::uint64_t node, double dv) noexcept {
    if (node != n_clip) {
        engine.perturb_node(node, dv);
        return;
    }
    // The clip node belongs to the stage, so the stage absorbs the kick and recomputes its
    // outputs; delta at infinity makes max_residual return infinity until the stage sets delta
    // again.
    stage.v_clip += dv;
    stage.i_clip = stage.clip_current(stage.v_clip).i;
    stage.output_chain();
    stage.delta = std::numeric_limits<double>::infinity();
    write_back();
}

double RtFastModel::max_residual() const noexcept {
    // Largest change over all engine blocks and the stage, with NaN entries skipped, so the result
    // is 0 when every one is NaN.
    double m = 0.0;
    for (const Block& b : engine.blocks) {
        if (!std::isnan(b.last_change)) m = std::max(m, b.last_change);
    }
    if (!std::isnan(stage.delta)) m = std::max(m, stage.delta);
    return m;
}

bool RtFastModel::is_finite() const noexcept {
    return engine.is_finite() && std::isfinite(stage.v_clip) && std::isfinite(stage.out) && std::isfinite(stage.y_in);
}

}  // namespace solver::rt_fast
