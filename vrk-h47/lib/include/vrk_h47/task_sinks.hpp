// How the audio thread hands work to the background worker.
//
// The plug-in implements both interfaces by queuing a compute or a drop task on
// its worker with one non-blocking attempt (a refused drop task frees its model
// on the calling thread). Offline, `NullTaskSink` is used: requests are computed
// in place and nothing is queued.
#pragma once

#include "solver/modal/modal_model.hpp"
#include "vrk_h47/model_settings.hpp"

namespace vrk_h47 {

// Takes a request for a modal model and queues its computation.
class RequestSink {
public:
    virtual ~RequestSink() = default;
    virtual void request(const ModalRequest& request) noexcept = 0;
};

// Takes a modal model that is no longer used and queues it to be freed on the worker.
class RetireSink {
public:
    virtual ~RetireSink() = default;
    virtual void retire(solver::ModalModel&& model) noexcept = 0;
};

// Ignores requests; a model given to it is freed at once, on the calling thread.
class NullTaskSink final : public RequestSink, public RetireSink {
public:
    void request(const ModalRequest&) noexcept override {}
    void retire(solver::ModalModel&& model) noexcept override { solver::ModalModel dropped = std::move(model); }
};

}  // namespace vrk_h47
