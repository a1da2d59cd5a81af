// Building one channel: the three board variants, resampler, transformer stage and dry path.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "vrk_h47/board_model.hpp"
#include "vrk_h47/channel_model.hpp"
#include "vrk_h47/model_rate.hpp"

namespace vrk_h47 {
namespace {

constexpr std::uint64_t kLuCacheEntries = 128;
constexpr std::uint32_t kFastIterations = 32;
// Newton work one block step may spend on average before the engine's budget holds it back:
// about twice what the busiest block spends while the board clips hard at the input bound
// (12 units), twelve times a quiet step (2).
constexpr double kWorkPerBlockStep = 24.0;
// Periods of that work the budget keeps for a burst; the limit starts once half is spent.
constexpr double kBudgetPeriods = 1024.0;

// Gives every block 32 fast iterations and sizes the iteration budget by the block steps in one
// period: a slow block steps once, any other block decim times. Example: one slow block and two
// others with decim 4 give 9 steps, so a refill of 24 × 9 = 216 units and a capacity of 216 × 1024
// = 221184.
void tune_for_real_time(solver::BlockEngine& engine) {
    engine.set_lu_cache_capacity(kLuCacheEntries);
    double steps_per_period = 0.0;
    for (solver::Block& b : engine.blocks) {
        b.fast_iterations = kFastIterations;
        steps_per_period += b.slow ? 1.0 : static_cast<double>(engine.decim);
    }
    const double refill = kWorkPerBlockStep * steps_per_period;
    engine.set_budget(solver::IterationBudget{refill, refill * kBudgetPeriods});
}

// Samples of the modal crossfade: truncated toward zero, 0 for NaN or negatives.
std::uint64_t fade_samples(double model_rate) {
    const double x = kModalFadeSeconds * model_rate;
    // The negated comparison sends NaN to 0 as well as zero and negative products.
    if (!(x > 0.0)) return 0;
    // This is 2^64. Converting a value at or above it to uint64_t is undefined behaviour, so such
    // values saturate instead.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

// Builds, in order, the input stage from variant 0, the modal core from variant 1 and the output
// stage from variant 2, then the resampler, transformer and dry delay. It returns the first error
// met, so no channel is ever half-built.
std::expected<ChannelModel, std::string> ChannelModel::build(double host_rate, std::uint8_t factor,
                                                             const ModelSettings& settings, float level) {
    const ModelRate mr = ModelRate::for_host(host_rate, factor);
    // For a disabled channel ModelRate still gives a rate of 96000, so dt stays finite.
    const double dt = 1.0 / mr.rate;

    auto circuit = load_board_netlist();
    if (!circuit) return std::unexpected(circuit.error());

    auto input_stage =
        solver::BlockEngine::create(*circuit, build_board_model(0, mr.rate), solver::board::block_descriptors(0), dt);
    if (!input_stage) return std::unexpected(input_stage.error());
    tune_for_real_time(*input_stage);
    const auto en = input_stage->node_index(solver::board::en_node_name());
    if (!en) return std::unexpected(std::string("model: en"));
    // The en node's value in the engine's state right after creation, stored as en_offset.
    const double en_offset = input_stage->x[*en];

    auto cache = ModalCache::create();
    if (!cache) return std::unexpected(cache.error());
    // The core is computed here, synchronously, with the channel's own cache, so starting settings
    // that give no valid core fail the whole build. The cache then moves into the channel and
    // serves later offline computations in request_settings.
    auto modal = compute_modal_model(*cache, ModalRequest{mr.rate, settings});
    if (!modal) return std::unexpected(modal.error());

    // The unmodified variant-2 parameters are kept as the channel's board; only the clone gets the
    // level pot position.
    solver::ModelParams board = build_board_model(2, mr.rate);
    solver::ModelParams with_level = board.clone();
    // A NaN level falls back to kDefaultLevel and other levels are clamped to 0 … 1. The pot gets
    // the reverse position, so a level of 0.25 sets it to 0.75.
    const double level_x = std::isnan(level) ? static_cast<double>(kDefaultLevel) : std::clamp<double>(level, 0.0, 1.0);
    solver::board::set_level_pot(with_level, 1.0 - level_x);
    auto output_stage =
        solver::BlockEngine::new_decimated(*circuit, with_level, solver::board::block_descriptors(2), dt, 4);
    if (!output_stage) return std::unexpected(output_stage.error());
    tune_for_real_time(*output_stage);
    const auto plus = output_stage->node_index(solver::board::out_plus_node_name());
    const auto minus = output_stage->node_index(solver::board::out_minus_node_name());
    if (!plus || !minus) return std::unexpected(std::string("model: out"));
    const auto pk = output_stage->node_index(solver::board::pk_node_name());
    if (!pk) return std::unexpected(std::string("model: pk"));
    // The differential output at the starting state, stored as out_offset.
    const double out_offset = output_stage->x[*plus] - output_stage->x[*minus];
    // Everything a level move needs, made here: none of it is made on the audio thread.
    auto level_pot = solver::PotRestamp::prepare(*output_stage, *circuit, with_level,
                                                 solver::board::block_descriptors(2), solver::board::level_pot_name());

    // The resampler is chosen by both the effective factor and the divisor of high host rates.
    vrk::HalfBandResampler resampler = vrk::HalfBandResampler::for_ratio(mr.factor, mr.divisor);
    const std::uint32_t resampler_latency = resampler.latency();
    vrk::TransformerStage transformer(host_rate, kInputScale);
    const std::size_t state_dim = modal->n;
    // The dry path holds one slot more than the reported latency. Example: resampler latency 10
    // and transformer latency 3 give 14 slots.
    const std::size_t dry_len = std::size_t{resampler_latency} + transformer.latency() + 1;
    std::vector<solver::ModalModel> retired;
    // Reserved here so that retire can push up to kRetiredSlots cores on the audio thread without
    // the vector growing.
    retired.reserve(kRetiredSlots);

    // A failed PotRestamp::prepare leaves the channel without a level pot rather than failing the
    // build. The channel starts offline with no fade, pending, requested or failed core; the
    // caller then sets offline to the processing mode.
    return ChannelModel{
        .input_stage = std::move(*input_stage),
        .output_stage = std::move(*output_stage),
        .modal_cache = std::move(*cache),
        .circuit = std::move(*circuit),
        .modal = std::move(*modal),
        .retired = std::move(retired),
        .phys_state = std::vector<double>(state_dim, 0.0),
        .phys_scratch = std::vector<double>(state_dim, 0.0),
        .board = std::move(board),
        .level_pot = level_pot ? std::optional<solver::PotRestamp>(std::move(*level_pot)) : std::nullopt,
        .dry_delay = std::vector<float>(dry_len, 0.0f),
        .outgoing = std::nullopt,
        .fade_left = 0,
        .pending = std::nullopt,
        .resampler = std::move(resampler),
        .transformer = std::move(transformer),
        .settings = settings,
        .requested = std::nullopt,
        .failed = std::nullopt,
        .model_rate = mr.rate,
        .en_node = *en,
        .en_offset = en_offset,
        .fade_len = fade_samples(mr.rate),
        .out_pos_node = *plus,
        .out_neg_node = *minus,
        .pk_node = *pk,
        .out_offset = out_offset,
        .last_level = level_x,
        .resampler_latency = resampler_latency,
        .dry_pos = 0,
        .disabled = mr.disabled,
        .clipped = false,
        .unstable = false,
        .offline = true,
    };
}

std::uint32_t ChannelModel::latency() const noexcept {
    // A disabled channel passes audio unprocessed, so it adds no delay.
    if (disabled) return 0;
    return resampler_latency + transformer.latency();
}

// Counters of the input stage first, then the output stage.
std::array<EngineStatistics, 2> ChannelModel::engine_statistics() const noexcept {
    const auto of = [](const solver::BlockEngine& e) {
        return EngineStatistics{e.total_fast_solves(), e.total_factorizations(), e.total_steps(),
                                e.total_cache_misses(), e.total_fallbacks()};
    };
    return {of(input_stage), of(output_stage)};
}

}  // namespace vrk_h47
