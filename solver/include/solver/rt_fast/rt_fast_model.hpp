// A hybrid real-time engine: the board's clipping stage in closed form beside a block engine.
//
// Use:
//   1. prewarp_fast_caps on the record for the model rate; RtFastModel::build with the
//      board's circuit, the record (two-stage op-amps), dt and the decimation. The forms
//      without a FastBoard read the fast board of the hidden store; the others take a
//      board record that outlives the model.
//   2. step / step_with once per model-rate sample; the stage runs on the engine's slow
//      phase and the engine sees its output extrapolated between updates. Allocates nothing.
//   3. is_finite and max_residual for health; reset back to the operating point.
//   4. update_in_place after pot or value changes (state kept).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_fast/fast_board.hpp"
#include "solver/rt_fast/fast_stage.hpp"

namespace solver::rt_fast {

struct RtFastModel {
    BlockEngine engine;  // the board without the stage's parts
    FastStage stage;
    std::uint64_t n_in = 0, n_clip = 0, n_shift = 0, n_sum = 0, n_half = 0, n_out = 0, n_rect = 0;
    double out_cur = 0.0;   // stage output after the latest update
    double out_prev = 0.0;  // and after the one before
    const FastBoard* board = nullptr;  // borrowed board data

    // Errors: fewer than four descriptors, a missing stage node, the stage's lookup errors,
    // the engine build's errors unchanged.
    static std::expected<RtFastModel, std::string> build(const Circuit& circuit, const ModelParams& params,
                                                         const FastBoard& board, double dt, std::uint64_t decim);
    // The same for the fast board of the store.
    static std::expected<RtFastModel, std::string> build(const Circuit& circuit, const ModelParams& params, double dt,
                                                         std::uint64_t decim);
    // New part values with the running state kept. An engine error leaves the stage alone; a
    // stage error comes after the engine was updated, the stage keeping its parameters.
    std::expected<void, std::string> update_in_place(const Circuit& circuit, const ModelParams& params);

    bool step_with(double a, double b, std::span<const double> extra) noexcept;
    bool step(double a, double b) noexcept { return step_with(a, b, {}); }
    bool step_diff(double x) noexcept { return step_with(0.5 * x, -0.5 * x, {}); }
    bool step_diff_with(double x, double v) noexcept {
        const double extra[1] = {v};
        return step_with(0.5 * x, -0.5 * x, extra);
    }

    void reset() noexcept;
    void perturb_node(std::uint64_t node, double dv) noexcept;
    [[nodiscard]] double max_residual() const noexcept;
    [[nodiscard]] bool is_finite() const noexcept;

   private:
    void write_back() noexcept;
};

// The record with the stage's parts left out (appended to excluded_components once each).
ModelParams exclude_fast_stage_parts(const ModelParams& params, const FastBoard& board);
ModelParams exclude_fast_stage_parts(const ModelParams& params);  // the store's fast board

// The board's ten capacitors prewarped for model rate fs: nominal · w/tan(w), w = 2π·5500/fs;
// from w ≥ 1.5 (fs below about 23 kHz) the factor is 1.
void prewarp_fast_caps(ModelParams& params, const FastBoard& board, double fs);
void prewarp_fast_caps(ModelParams& params, double fs);  // the store's fast board

}  // namespace solver::rt_fast
