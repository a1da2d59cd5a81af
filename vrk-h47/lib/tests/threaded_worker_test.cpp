// The engine with its worker on a thread of its own and an editor thread taking the clip slots:
// models and results change hands only through queued messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "engine_fixture.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

// A locked queue: enough for a test; the plug-in's own queues are lock-free.
template <typename T>
class LockedQueue {
public:
    void push(T v) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(v));
        }
        ready_.notify_one();
    }
    std::optional<T> try_pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }
    T pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

struct Stop {};
using Task = std::variant<ModalRequest, solver::ModalModel, Stop>;
struct Done {
    ModalRequest request;
    std::optional<solver::ModalModel> model;  // none: the computation failed
};

class QueueSinks final : public RequestSink, public RetireSink {
public:
    explicit QueueSinks(LockedQueue<Task>& q) : tasks_(q) {}
    void request(const ModalRequest& r) noexcept override { tasks_.push(r); }
    void retire(solver::ModalModel&& m) noexcept override { tasks_.push(std::move(m)); }

private:
    LockedQueue<Task>& tasks_;
};

TEST(ThreadedWorker, BandChangesReachTheSoundThroughAWorkerThread) {
    constexpr double rate = 48000.0;
    StereoModel m = testing::default_model(rate, 2);
    LockedQueue<Task> tasks;
    LockedQueue<Done> answers;
    std::atomic<std::size_t> computed{0};
    std::atomic<std::size_t> dropped{0};
    std::thread worker([&] {
        ModalWorker w;
        for (;;) {
            Task t = tasks.pop();
            if (std::holds_alternative<Stop>(t)) return;
            if (auto* r = std::get_if<ModalRequest>(&t)) {
                ModalResult result = w.compute(*r);
                ++computed;
                answers.push(Done{*r, result ? std::optional(std::move(*result)) : std::nullopt});
            } else {
                ++dropped;  // the retired model is freed here
            }
        }
    });
    ClipIndicators clip;
    std::atomic<bool> running{true};
    std::atomic<int> clips_seen{0};
    std::thread editor([&] {
        while (running.load()) {
            if (clip.take(0) >= 1.0f) ++clips_seen;
            std::this_thread::yield();
        }
    });

    QueueSinks sinks(tasks);
    testing::RampedLevels levels(rate);
    EngineParams p;
    p.mode = StereoMode::Stereo;
    std::vector<float> l(256), r(256);
    const std::span<float> spans[2] = {l, r};
    const std::size_t blocks = testing::kFullLength ? 400 : 80;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b % 10 == 0 && b < blocks / 2) {
            p.left.bands[b % kBands] = 6.0f;
            p.right.bands[(b + 3) % kBands] = -6.0f;
        }
        while (auto a = answers.try_pop()) {
            if (a->model)
                on_modal_compute_done(m, a->request, std::move(*a->model), sinks);
            else
                on_modal_compute_failed(m, a->request);
        }
        request_modal_updates(m, p, 2, sinks);
        retire_and_install_modal_models(m, sinks);
        const float amp = b % 50 == 0 ? 1.0f : 0.1f;  // now and then a block that clips
        for (std::size_t k = 0; k < l.size(); ++k) l[k] = r[k] = amp * ((k / 24) % 2 ? 1.0f : -1.0f);
        m.process_block(p, levels, spans, clip, true);
    }
    // Let the last answers arrive and their fades run out: on a loaded machine the worker may
    // still be on the first request when the blocks above are done, so keep processing quiet
    // blocks until both sides sound the final settings (bounded, in case they never do).
    std::ranges::fill(l, 0.0f);
    std::ranges::fill(r, 0.0f);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        bool settled = true;
        for (std::size_t i = 0; i < 2; ++i) {
            const ChannelModel& ch = m.channels[i];
            settled &= ch.settings == ModelSettings::from_side(channel_side(p, i)) && !ch.requested &&
                       !ch.pending && !ch.outgoing;
        }
        if (settled) break;
        bool answered = false;
        while (auto a = answers.try_pop()) {
            answered = true;
            if (a->model) on_modal_compute_done(m, a->request, std::move(*a->model), sinks);
            else on_modal_compute_failed(m, a->request);
        }
        request_modal_updates(m, p, 2, sinks);
        retire_and_install_modal_models(m, sinks);
        m.process_block(p, levels, spans, clip, true);
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    running = false;
    editor.join();
    tasks.push(Stop{});
    worker.join();
    while (auto a = answers.try_pop()) {}

    EXPECT_EQ(m.channels[0].settings, ModelSettings::from_side(p.left));
    EXPECT_EQ(m.channels[1].settings, ModelSettings::from_side(p.right));
    EXPECT_GT(computed.load(), 2u);
    EXPECT_GT(dropped.load(), 0u);
    EXPECT_GT(clips_seen.load() + static_cast<int>(clip.take(0) >= 1.0f), 0);
}

}  // namespace
}  // namespace vrk_h47
