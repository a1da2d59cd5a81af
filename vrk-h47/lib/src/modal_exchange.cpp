// Exchanging a channel's modal core: requests, answers, installs with state transfer, retiring.
#include <algorithm>
#include <utility>

#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

// An empty slot matches nothing.
bool holds(const std::optional<ModelSettings>& slot, const ModelSettings& s) noexcept { return slot && *slot == s; }

}  // namespace

// The retired list was reserved to kRetiredSlots at build, so this push_back does not allocate.
void ChannelModel::retire(solver::ModalModel&& model) noexcept {
    if (retired.size() < kRetiredSlots) {
        retired.push_back(std::move(model));
        return;
    }
    solver::ModalModel dropped = std::move(model);  // list full: the one free of a core on this thread
}

// In real time, returns a request only for settings that are new: not current, not in flight, not
// pending and not failed. Offline, it computes and installs at once and always returns nothing.
std::optional<ModalRequest> ChannelModel::request_settings(const ModelSettings& wanted) {
    if (wanted == settings || holds(requested, wanted) || (pending && pending->settings == wanted) ||
        holds(failed, wanted))
        return std::nullopt;
    if (!offline) {
        if (requested) return std::nullopt;  // one in flight; the wish is compared again next block
        requested = wanted;
        return ModalRequest{model_rate, wanted};
    }
    // Offline, the channel's own cache is used. A failure is recorded so that the same settings
    // are not tried again.
    ModalResult result = compute_modal_model(modal_cache, ModalRequest{model_rate, wanted});
    if (!result) {
        failed = wanted;
        return std::nullopt;
    }
    // Set so that install_modal takes it as the answer to this request and clears it.
    requested = wanted;
    if (auto back = install_modal(wanted, std::move(*result))) {
        // A core that install_modal rejected or displaced is freed here, on the offline thread,
        // not passed to a sink.
        solver::ModalModel dropped = std::move(*back);
    }
    return std::nullopt;
}

bool ChannelModel::matches_request(const ModalRequest& request) const noexcept {
    // The rate is compared as doubles, so an answer computed for another model rate installs
    // nothing.
    return holds(requested, request.settings) && model_rate == request.rate;
}

void ChannelModel::mark_failed(const ModalRequest& request) noexcept {
    // Only a channel still waiting for these settings at this rate records the failure.
    if (!matches_request(request)) return;
    requested.reset();
    failed = request.settings;
}

std::optional<solver::ModalModel> ChannelModel::install_modal(const ModelSettings& new_settings,
                                                              solver::ModalModel&& model) {
    // Clearing requested first lets a new request go out even when this core is rejected below.
    if (holds(requested, new_settings)) requested.reset();
    // A core of another size cannot take over the state; one with a growing mode would run away.
    if (model.n != modal.n || !modes_decay(model)) {
        failed = new_settings;
        return std::move(model);
    }
    // During a crossfade the new core waits in pending. A core already pending is displaced and
    // returned, so only the newest one waits.
    if (outgoing && fade_left > 0) {
        std::optional<solver::ModalModel> back;
        if (pending) back = std::move(pending->model);
        pending.emplace(PendingModal{new_settings, std::move(model)});
        return back;
    }
    // No fade is running here, and the new core supersedes any pending one, which is retired.
    if (pending) {
        retire(std::move(pending->model));
        pending.reset();
    }
    failed.reset();

    // The current state goes through physical coordinates into the new core, so the output carries
    // on from the same state. This needs equal n, which was checked above.
    modal.to_physical_state(phys_state, phys_scratch);
    model.load_physical_state(phys_state);

    std::optional<solver::ModalModel> back;
    // An outgoing core whose fade has ended but which was not yet retired is handed back to the
    // caller.
    if (outgoing) back = std::move(*outgoing);
    outgoing = std::move(modal);
    modal = std::move(model);
    settings = new_settings;
    // The old core becomes outgoing and the crossfade runs fade_len samples.
    fade_left = fade_len;
    return back;
}

void ChannelModel::advance_modal_swap() noexcept {
    // A finished fade retires the old core. Only after that can a pending core be installed and
    // start the next fade.
    if (outgoing && fade_left == 0) {
        retire(std::move(*outgoing));
        outgoing.reset();
    }
    if (outgoing) return;
    if (pending) {
        PendingModal p = std::move(*pending);
        pending.reset();
        // The pending install may still reject the core or hand back an old one; either goes to
        // the retired list.
        if (auto back = install_modal(p.settings, std::move(p.model))) retire(std::move(*back));
    }
}

std::optional<solver::ModalModel> ChannelModel::take_retired() noexcept {
    // The swap is advanced first, so a core freed by a finished fade can be taken in the same
    // call.
    advance_modal_swap();
    if (retired.empty()) return std::nullopt;
    solver::ModalModel m = std::move(retired.back());
    retired.pop_back();
    return m;
}

void request_modal_updates(StereoModel& model, const EngineParams& params, std::size_t channel_count,
                           RequestSink& sink) {
    // At most two channels are served; with one channel only the left asks.
    const std::size_t c = std::min<std::size_t>(channel_count, 2);
    std::optional<ModalRequest> sent_for_left;
    for (std::size_t i = 0; i < c; ++i) {
        const ModelSettings wanted = ModelSettings::from_side(channel_side(params, i));
        const std::optional<ModalRequest> req = model.channels[i].request_settings(wanted);
        if (!req) continue;
        // Equal requests mean the same rate and settings. The right channel still set its own
        // requested, so on_modal_compute_done installs the one answer in both.
        if (i == 1 && sent_for_left && *sent_for_left == *req) continue;  // LINK: one computation serves both
        sink.request(*req);
        if (i == 0) sent_for_left = req;
    }
}

void on_modal_compute_done(StereoModel& model, const ModalRequest& request, solver::ModalModel&& result,
                           RetireSink& sink) {
    ChannelModel& left = model.channels[0];
    ChannelModel& right = model.channels[1];
    const bool l = left.matches_request(request);
    const bool r = right.matches_request(request);
    if (l && r) {
        // Both channels are waiting: the left gets a copy and the right the original.
        solver::ModalModel copy = result;  // the one allocation of this path
        if (auto back = left.install_modal(request.settings, std::move(copy))) sink.retire(std::move(*back));
        if (auto back = right.install_modal(request.settings, std::move(result))) sink.retire(std::move(*back));
    } else if (l || r) {
        ChannelModel& ch = l ? left : right;
        if (auto back = ch.install_modal(request.settings, std::move(result))) sink.retire(std::move(*back));
    } else {
        // No channel waits for this core any more, because its settings moved on or the rate
        // changed, so it goes to the sink to be freed.
        sink.retire(std::move(result));
    }
}

void on_modal_compute_failed(StereoModel& model, const ModalRequest& request) noexcept {
    // Each channel checks on its own whether it was waiting for this request.
    for (ChannelModel& ch : model.channels) ch.mark_failed(request);
}

void retire_and_install_modal_models(StereoModel& model, RetireSink& sink) noexcept {
    for (ChannelModel& ch : model.channels) {
        ch.advance_modal_swap();
        // Cores go to the sink in the reverse of the order they were retired.
        while (!ch.retired.empty()) {
            sink.retire(std::move(ch.retired.back()));
            ch.retired.pop_back();
        }
    }
}

}  // namespace vrk_h47
