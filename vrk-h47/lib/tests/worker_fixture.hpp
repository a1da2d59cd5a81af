// A stand-in for the plug-in's worker: sinks that record what the audio thread hands over, and a
// synchronous worker that answers requests after a chosen number of blocks.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "vrk_h47/modal_cache.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47::testing {

// Records requests and retired models. Room is reserved up front, so that handing work over
// allocates nothing on the audio side.
class RecordingSink final : public RequestSink, public RetireSink {
public:
    RecordingSink() {
        requests.reserve(4096);
        retired.reserve(4096);
    }
    void request(const ModalRequest& r) noexcept override { requests.push_back(r); }
    void retire(solver::ModalModel&& m) noexcept override { retired.push_back(std::move(m)); }

    std::vector<ModalRequest> requests;
    std::vector<solver::ModalModel> retired;
};

// Runs the requests of a RecordingSink with its own ModalWorker, each answered `delay` calls of
// `answer` after it was queued.
class SyncWorker {
public:
    explicit SyncWorker(std::size_t delay) : delay_(delay) {}

    // Queues what the sink collected since the last call.
    void take(RecordingSink& sink) {
        for (const ModalRequest& r : sink.requests) queued_.push_back({r, 0});
        sink.requests.clear();
        sink.retired.clear();  // freed "on the worker"
    }
    // Answers the requests that have waited long enough, in order.
    void answer(StereoModel& model, RetireSink& retire) {
        for (Task& t : queued_) ++t.age;
        while (!queued_.empty() && queued_.front().age > delay_) {
            const ModalRequest r = queued_.front().request;
            queued_.pop_front();
            ++computed;
            ModalResult result = worker.compute(r);
            if (result)
                on_modal_compute_done(model, r, std::move(*result), retire);
            else
                on_modal_compute_failed(model, r);
        }
    }
    std::size_t in_flight() const noexcept { return queued_.size(); }

    ModalWorker worker;
    std::size_t computed = 0;

private:
    struct Task {
        ModalRequest request;
        std::size_t age;
    };
    std::size_t delay_;
    std::deque<Task> queued_;
};

}  // namespace vrk_h47::testing
