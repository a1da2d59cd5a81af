// Computing the modal equalizer core of one side, with the network's engine kept between calls.
//
// Use: the worker owns one `ModalWorker` and calls `compute` for every request; a
// channel computing offline uses its own `ModalCache` with `compute_modal_model`.
// Consecutive computations at the same model rate update the kept engine in place.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "solver/circuit.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/rt_blocks/block_engine.hpp"
#include "vrk_h47/model_settings.hpp"

namespace vrk_h47 {

using ModalResult = std::expected<solver::ModalModel, std::string>;

struct ModalCache {
    std::optional<solver::BlockEngine> engine;  // equalizer network, none until the first computation
    solver::Circuit circuit;                    // the board circuit the engine is built from
    double rate = 0.0;                          // rate of `engine`
    std::uint64_t sw_node = 0;                  // network output node in `engine`

    // An empty cache holding a freshly parsed board circuit, or the netlist's error text.
    static std::expected<ModalCache, std::string> create();
};

// Impulse-response check of a computed model against its linear model: largest
// allowed difference relative to the largest reference value, over this many samples.
inline constexpr double kModalTolerance = 1e-3;
inline constexpr std::uint64_t kModalCheckSamples = 256;
// Modes below this weight are left out at decomposition.
inline constexpr double kModalPrune = 1e-9;

// The modal model of the equalizer network for the request's rate and settings.
// Errors: "model: sw", "korektor nie je lineárny", "modálny model nesedí so sústavou
// ({:.2e} / {:.2e})", "modálny model je nestabilný" (a mode of magnitude 1 or more),
// and the texts of the block engine and of the decomposition.
ModalResult compute_modal_model(ModalCache& cache, const ModalRequest& request);

// True when every kept mode of the model has magnitude below 1. (Pruned modes are only
// carried in the state transfer; the network's undamped Nyquist modes, λ = −1 within
// rounding, are among them: `compute_modal_model` prunes every one the input does not
// excite, see edge_modes.hpp.)
bool modes_decay(const solver::ModalModel& model) noexcept;

// The worker side of modal computations: owns the cache of the thread that runs
// the worker's tasks, creating it on first use. Not shared between threads.
class ModalWorker {
public:
    // Creates the cache when there is none (its failure is returned as the error and
    // the next call tries again), then computes. A nested call stops the program.
    ModalResult compute(const ModalRequest& request);

    bool has_cache() const noexcept { return cache_.has_value(); }

private:
    std::optional<ModalCache> cache_;
    bool borrowed_ = false;
};

}  // namespace vrk_h47
