// One side of the engine: input stage, modal equalizer core, output stage and what surrounds them.
//
// Use:
//   1. ChannelModel::build (activation or the worker; allocates, may take long).
//   2. On the audio thread, through StereoModel: the modal exchange (request_settings,
//      install_modal, advance_modal_swap) and the per-sample chain.
//   3. Models leaving the channel go to the retired list (8 slots reserved at build)
//      and from there to the worker.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/pot_restamp.hpp"
#include "vrk-common/resample/half_band_resampler.hpp"
#include "vrk-common/xfmr/transformer_stage.hpp"
#include "vrk_h47/modal_cache.hpp"
#include "vrk_h47/model_settings.hpp"

namespace vrk_h47 {

// Volts at the board input per digital unit; the output is divided by it again.
inline constexpr double kInputScale = 11.233724381389269;
// Largest input sample the board is driven with (+20 dBFS). The board clips at full scale and
// its output has stopped changing well below this; larger inputs would only cost Newton work
// (without end once the engines can no longer follow), so they are held here.
inline constexpr float kInputBound = 10.0f;
// Clip threshold at the clip-detection node [V].
inline constexpr double kClipVolts = 2.11;
// Smallest level change that moves the level pot.
inline constexpr double kLevelStep = 1e-4;
// Slots of the retired list.
inline constexpr std::size_t kRetiredSlots = 8;
// Length of the crossfade after a modal install [s].
inline constexpr double kModalFadeSeconds = 0.015;

// Wrapping sums of one engine's block counters (diagnostics; nothing on the audio path reads them).
struct EngineStatistics {
    std::uint64_t fast_solves = 0;
    std::uint64_t factorizations = 0;
    std::uint64_t steps = 0;
    std::uint64_t cache_misses = 0;
    std::uint64_t fallbacks = 0;
};

struct PendingModal {
    ModelSettings settings;
    solver::ModalModel model;
};

struct ChannelModel {
    solver::BlockEngine input_stage;   // board variant 0, decimation 1
    solver::BlockEngine output_stage;  // board variant 2 with the level pot, decimation 4
    ModalCache modal_cache;            // for computations done by the channel itself (offline)
    solver::Circuit circuit;           // the circuit both engines were built from
    solver::ModalModel modal;          // the equalizer core
    std::vector<solver::ModalModel> retired;  // capacity kRetiredSlots, never grown
    std::vector<double> phys_state;    // state-transfer work space (state dimension)
    std::vector<double> phys_scratch;
    solver::ModelParams board;         // output stage record, level pot at its default
    std::optional<solver::PotRestamp> level_pot;  // moves the level pot in output_stage without allocating
    std::vector<float> dry_delay;      // latency + 1 input samples
    std::optional<solver::ModalModel> outgoing;  // the previous core while it fades out
    std::uint64_t fade_left = 0;
    std::optional<PendingModal> pending;  // computed, waiting for a fade to end
    vrk::HalfBandResampler resampler;
    vrk::TransformerStage transformer;
    ModelSettings settings;                  // what `modal` was computed for
    std::optional<ModelSettings> requested;  // the request in flight
    std::optional<ModelSettings> failed;     // the settings whose computation last failed
    double model_rate = 0.0;
    std::uint64_t en_node = 0;
    double en_offset = 0.0;
    std::uint64_t fade_len = 0;
    std::uint64_t out_pos_node = 0;
    std::uint64_t out_neg_node = 0;
    std::uint64_t pk_node = 0;
    double out_offset = 0.0;
    double last_level = 0.0;
    std::uint32_t resampler_latency = 0;
    std::uint64_t dry_pos = 0;
    bool disabled = false;
    bool clipped = false;
    bool unstable = false;
    bool offline = true;

    // Errors: "model: en", "model: out", "model: pk", and those passed through from the
    // netlist, the engines and the modal computation.
    static std::expected<ChannelModel, std::string> build(double host_rate, std::uint8_t factor,
                                                          const ModelSettings& settings, float level);

    // Whole-chain delay in host samples: resampler plus transformer stage; 0 when disabled.
    std::uint32_t latency() const noexcept;
    // Counters of the input stage, then of the output stage.
    std::array<EngineStatistics, 2> engine_statistics() const noexcept;

    // --- modal exchange (audio thread) ---------------------------------------------------
    // The request to send for the wanted settings, if any (real time); offline the
    // computation runs here and its result is installed at once.
    std::optional<ModalRequest> request_settings(const ModelSettings& wanted);
    // A computed model for these settings and this rate would be taken by this channel.
    bool matches_request(const ModalRequest& request) const noexcept;
    // A failed computation for the request: remembered so that it is not asked for again.
    void mark_failed(const ModalRequest& request) noexcept;
    // Takes a new core (now, or as pending while a fade runs); gives back a model to retire.
    std::optional<solver::ModalModel> install_modal(const ModelSettings& new_settings, solver::ModalModel&& model);
    // Start of every block: a finished outgoing core is retired, a pending one installed.
    void advance_modal_swap() noexcept;
    // advance_modal_swap, then one entry off the retired list.
    std::optional<solver::ModalModel> take_retired() noexcept;
    // Puts a model on the retired list, or frees it here when the list is full.
    void retire(solver::ModalModel&& model) noexcept;

    // --- signal chain (audio thread) -------------------------------------------------------
    // Moves the level pot when x is at least 1e-4 away from the last applied level: the output
    // stage's blocks are refreshed in place for the new pot position (allocates nothing while
    // `level_pot` is prepared; without it, the whole rebuild in place runs and allocates).
    void set_level_pot(double x);
    // Back to the starting state without rebuilding.
    void reset() noexcept;
};

}  // namespace vrk_h47
