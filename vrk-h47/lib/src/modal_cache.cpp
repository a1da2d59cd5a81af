// Computing a side's modal equalizer core from the linearised network.
#include "vrk_h47/modal_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "vrk_h47/board_model.hpp"
#include "vrk_h47/edge_modes.hpp"

namespace vrk_h47 {
namespace {

// Exponent notation with two decimals whose exponent has no plus sign and no leading zeros (1.50e-3).
std::string short_exponent(double x) {
    // Example: 0.0015 prints as 1.50e-03 and comes back as 1.50e-3. Similarly, 1.5e10 prints as
    // 1.50e+10, and atoi turns it into 1.50e10.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2e", x);
    const std::string text(buf);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;  // nan, inf
    return text.substr(0, e) + "e" + std::to_string(std::atoi(text.c_str() + e + 1));
}

}  // namespace

// The engine stays empty at rate 0, so the first compute_modal_model builds it.
std::expected<ModalCache, std::string> ModalCache::create() {
    auto circuit = load_board_netlist();
    if (!circuit) return std::unexpected(circuit.error());
    ModalCache cache;
    cache.circuit = std::move(*circuit);
    return cache;
}

// The negated comparisons also reject a NaN eigenvalue.
bool modes_decay(const solver::ModalModel& model) noexcept {
    for (const solver::RealMode& m : model.real_modes)
        if (!(std::fabs(m.lambda) < 1.0)) return false;
    for (const solver::ComplexMode& m : model.complex_modes)
        if (!(std::hypot(m.lambda_re, m.lambda_im) < 1.0)) return false;
    return true;
}

ModalResult compute_modal_model(ModalCache& cache, const ModalRequest& request) {
    const double rate = request.rate;
    solver::ModelParams params = build_board_model(1, rate);
    for (unsigned i = 0; i < kBands; ++i) {
        // Band gains map linearly from −12 … +12 dB onto pot positions 0 … 1: −12 gives 0, 0 gives
        // 0.5, +6 gives 0.75. NaN gives 0.5 and values out of range are clamped.
        const double x = (static_cast<double>(request.settings.bands[i]) + 12.0) / 24.0;
        solver::board::set_band_pot(params, i, std::isnan(x) ? 0.5 : std::clamp(x, 0.0, 1.0));
    }
    solver::board::set_eq_switch(params, request.settings.eq_on);

    const auto descs = solver::board::block_descriptors(1);
    // A new engine is built when there is none or the rate differs; the negated comparison also
    // catches a NaN rate. Otherwise the kept engine is updated in place for the new pot positions.
    if (!cache.engine || !(cache.rate == rate)) {
        // A non-positive, infinite or NaN rate is reported with the same text as a missing sw
        // node.
        if (!(rate > 0.0) || !std::isfinite(rate)) return std::unexpected(std::string("model: sw"));
        auto engine = solver::BlockEngine::create(cache.circuit, params, descs, 1.0 / rate);
        if (!engine) return std::unexpected(engine.error());
        const auto sw = engine->node_index(solver::board::sw_node_name());
        if (!sw) return std::unexpected(std::string("model: sw"));
        // The cache changes only after every step has succeeded, so a failure keeps the previous
        // engine and rate.
        cache.engine = std::move(*engine);
        cache.sw_node = *sw;
        cache.rate = rate;
    } else {
        auto updated = cache.engine->update_in_place(cache.circuit, params, descs);
        if (!updated) return std::unexpected(updated.error());
    }

    const auto lin = cache.engine->linearize(cache.sw_node);
    if (!lin) return std::unexpected(std::string("korektor nie je lineárny"));
    auto modal = solver::ModalModel::from_linear(*lin, kModalPrune);
    if (!modal) return std::unexpected(modal.error());
    // Unexcited modes on the unit circle would decide stability by rounding alone.
    prune_unexcited_edge_modes(*modal, *lin);
    // The check compares impulse responses over kModalCheckSamples samples, after edge pruning.
    const solver::ModalCheck check = modal->verify(*lin, kModalCheckSamples);
    // Relative error: a difference of 2e-4 against a peak of 0.5 gives 4e-4, within 1e-3. The 1e-9
    // floor keeps a near-silent response from dividing by almost zero.
    const double r = check.max_difference / std::max(check.max_reference, 1e-9);
    if (!(r <= kModalTolerance))
        return std::unexpected("modálny model nesedí so sústavou (" + short_exponent(check.max_difference) + " / " +
                                 short_exponent(check.max_reference) + ")");
    // A growing mode passes the impulse check over its few samples and then runs away.
    if (!modes_decay(*modal)) return std::unexpected(std::string("modálny model je nestabilný"));
    // The core leaves here at rest; an install loads the transferred state into it.
    modal->clear_state();
    return modal;
}

ModalResult ModalWorker::compute(const ModalRequest& request) {
    // A call made while another compute on this worker is still running aborts instead of sharing
    // the cache.
    if (borrowed_) {
        std::fputs("vrk-h47: the worker's modal cache is already in use\n", stderr);
        std::abort();
    }
    // A failed create leaves cache_ empty, so the next call tries again.
    if (!cache_) {
        auto created = ModalCache::create();
        if (!created) return std::unexpected(created.error());
        cache_ = std::move(*created);
    }
    // The guard clears the flag on every return, and also when an exception leaves
    // compute_modal_model.
    struct Borrow {
        bool& flag;
        explicit Borrow(bool& f) : flag(f) { flag = true; }
        ~Borrow() { flag = false; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
    } borrow(borrowed_);
    return compute_modal_model(*cache_, request);
}

}  // namespace vrk_h47
