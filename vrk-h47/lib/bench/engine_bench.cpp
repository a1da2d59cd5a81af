// Speed of the two-channel engine: the whole stereo chain as a real-time factor, the worst block
// during level automation, one modal computation, and each stage of the chain on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "solver/modal/modal_step.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

constexpr std::size_t kBlock = 512;

// Levels that stay where they are, or follow targets set from outside without smoothing.
class PlainLevels final : public LevelSmoothers {
public:
    float next(Side s) noexcept override { return value[static_cast<std::size_t>(s)]; }
    float current(Side s) const noexcept override { return value[static_cast<std::size_t>(s)]; }
    std::array<float, 2> value{kDefaultLevel, kDefaultLevel};
};

StereoModel real_time_model(double rate, std::uint8_t factor) {
    auto m = StereoModel::build(rate, factor, EngineParams{});
    if (!m) std::abort();
    for (ChannelModel& ch : m->channels) ch.offline = false;
    return std::move(*m);
}

void fill_block(std::vector<float>& buf, double rate, std::size_t& pos) {
    for (float& x : buf) {
        const double t = static_cast<double>(pos++) / rate;
        x = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 440.0 * t) + 0.05 * std::sin(2.0 * M_PI * 3700.0 * t));
    }
}

// The stereo chain: seconds of audio per second of one core ("rt_factor").
void BM_StereoChain(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const auto factor = static_cast<std::uint8_t>(state.range(1));
    EngineParams p;
    p.xfmr = state.range(2) != 0;
    StereoModel m = real_time_model(rate, factor);
    PlainLevels levels;
    ClipIndicators clip;
    std::vector<float> l(kBlock), r(kBlock);
    const std::span<float> spans[2] = {l, r};
    std::size_t pos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_block(l, rate, pos);
        std::copy(l.begin(), l.end(), r.begin());
        state.ResumeTiming();
        m.process_block(p, levels, spans, clip, true);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(kBlock) / rate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(factor == 1 ? "OFF" : factor == 2 ? "2x" : "4x") + (p.xfmr ? " xfmr on" : " xfmr off"));
}
BENCHMARK(BM_StereoChain)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);

// Blocks of 256 at 48 kHz, 2×, transformer on, while both levels move on every block: the
// slowest single block (the level-pot rebuilds land in it) against the mean.
void BM_WorstBlockDuringLevelAutomation(benchmark::State& state) {
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 256;
    EngineParams p;
    p.xfmr = true;
    p.mode = StereoMode::Stereo;
    StereoModel m = real_time_model(rate, 2);
    PlainLevels levels;
    ClipIndicators clip;
    std::vector<float> l(block), r(block);
    const std::span<float> spans[2] = {l, r};
    std::size_t pos = 0;
    double worst = 0.0, total = 0.0;
    std::size_t count = 0;
    for (auto _ : state) {
        const double t = static_cast<double>(pos) / rate;
        levels.value[0] = static_cast<float>(0.55 + 0.3 * std::sin(2.0 * M_PI * 0.5 * t));
        levels.value[1] = static_cast<float>(0.5 + 0.3 * std::cos(2.0 * M_PI * 0.7 * t));
        fill_block(l, rate, pos);
        std::copy(l.begin(), l.end(), r.begin());
        const auto t0 = std::chrono::steady_clock::now();
        m.process_block(p, levels, spans, clip, true);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, s);
        total += s;
        ++count;
    }
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["mean_block_us"] = total / static_cast<double>(count) * 1e6;
    state.counters["block_budget_us"] = static_cast<double>(block) / rate * 1e6;
}
BENCHMARK(BM_WorstBlockDuringLevelAutomation)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Levels that follow slow sines sample by sample, as a host's smoothed automation does: every
// level check of the chain (one per 32 samples) finds both levels moved.
class SweptLevels final : public LevelSmoothers {
public:
    explicit SweptLevels(double rate) : rate_(rate) {}
    float next(Side s) noexcept override {
        const std::size_t i = static_cast<std::size_t>(s);
        value_[i] = at(i, pos_[i]++);
        return value_[i];
    }
    float current(Side s) const noexcept override { return value_[static_cast<std::size_t>(s)]; }

private:
    float at(std::size_t side, std::size_t pos) const noexcept {
        const double t = static_cast<double>(pos) / rate_;
        return static_cast<float>(side == 0 ? 0.55 + 0.3 * std::sin(2.0 * M_PI * 0.5 * t)
                                            : 0.5 + 0.3 * std::cos(2.0 * M_PI * 0.7 * t));
    }
    double rate_;
    std::array<std::size_t, 2> pos_{};
    std::array<float, 2> value_{kDefaultLevel, kDefaultLevel};
};

// Blocks of 256 at 48 kHz, 2×, transformer on, STEREO, for 10 s of audio: the median and the
// slowest block with both levels still (arg 0) and with both moving sample by sample (arg 1),
// so that every block holds sixteen level-pot moves.
void BM_BlockTimeLevelStillOrMoving(benchmark::State& state) {
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 256;
    const bool moving = state.range(0) != 0;
    EngineParams p;
    p.xfmr = true;
    p.mode = StereoMode::Stereo;
    StereoModel m = real_time_model(rate, 2);
    PlainLevels still;
    SweptLevels swept(rate);
    LevelSmoothers& levels = moving ? static_cast<LevelSmoothers&>(swept) : still;
    ClipIndicators clip;
    std::vector<float> l(block), r(block);
    const std::span<float> spans[2] = {l, r};
    std::size_t pos = 0;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        fill_block(l, rate, pos);
        std::copy(l.begin(), l.end(), r.begin());
        const auto t0 = std::chrono::steady_clock::now();
        m.process_block(p, levels, spans, clip, true);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_block_us"] = times[times.size() / 2] * 1e6;
    state.counters["worst_block_us"] = times.back() * 1e6;
    state.counters["block_budget_us"] = static_cast<double>(block) / rate * 1e6;
    state.SetLabel(moving ? "levels moving" : "levels still");
}
BENCHMARK(BM_BlockTimeLevelStillOrMoving)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(1875);

// One level-pot move: the output stage's blocks rebuilt in place on the audio thread.
void BM_LevelPotRebuild(benchmark::State& state) {
    StereoModel m = real_time_model(48000.0, 2);
    ChannelModel& ch = m.channels[0];
    bool up = false;
    for (auto _ : state) {
        up = !up;
        ch.set_level_pot(up ? 0.6 : 0.5);
        benchmark::DoNotOptimize(ch.last_level);
    }
}
BENCHMARK(BM_LevelPotRebuild)->Unit(benchmark::kMicrosecond);

// One modal computation on the worker: the kept engine updated in place for new band settings.
void BM_ModalComputation(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    ModalWorker worker;
    ModelSettings s;
    if (!worker.compute({rate, s})) std::abort();
    std::size_t k = 0;
    for (auto _ : state) {
        s.bands[k % kBands] = static_cast<float>(k % 25) - 12.0f;
        ++k;
        auto result = worker.compute({rate, s});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ModalComputation)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);

// The whole model build of one side's engine, for comparison (a fresh network engine per call).
void BM_ModelBuild(benchmark::State& state) {
    for (auto _ : state) {
        auto m = StereoModel::build(48000.0, 2, EngineParams{});
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ModelBuild)->Unit(benchmark::kMillisecond);

// --- the stages one by one, 48 kHz host, 2×, one channel, on signals recorded from the chain ---

struct Recorded {
    std::vector<float> host;       // host-rate input
    std::vector<float> fast;       // its up-sampled model-rate samples
    std::vector<double> en;        // input-stage output deviation (modal core input)
    std::vector<double> eq;        // modal core output (output-stage input)
    std::vector<float> processed;  // down-sampled chain output (transformer input)
};

const Recorded& recorded() {
    static const Recorded rec = [] {
        Recorded r;
        constexpr double rate = 48000.0;
        StereoModel m = real_time_model(rate, 2);
        ChannelModel& ch = m.channels[0];
        std::size_t pos = 0;
        r.host.resize(48000);
        fill_block(r.host, rate, pos);
        for (const float x : r.host) {
            std::array<float, 4> s{};
            const std::size_t n = ch.resampler.upsample(x, s);
            for (std::size_t k = 0; k < n; ++k) {
                r.fast.push_back(s[k]);
                const double v = static_cast<double>(s[k]) * kInputScale;
                ch.input_stage.step(0.5 * v, -0.5 * v);
                const double u = ch.input_stage.x[ch.en_node] - ch.en_offset;
                r.en.push_back(u);
                const double y = solver::run_modal_sample(ch.modal, u);
                r.eq.push_back(y);
                ch.output_stage.step(y, 0.0);
                s[k] = static_cast<float>(
                    (ch.output_stage.x[ch.out_pos_node] - ch.output_stage.x[ch.out_neg_node] - ch.out_offset) /
                    kInputScale);
            }
            r.processed.push_back(ch.resampler.downsample(s));
        }
        return r;
    }();
    return rec;
}

// Every stage benchmark reports the time per host second of one channel ("per_host_second").
void report(benchmark::State& state) {
    state.counters["per_host_second"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Stage_InputEngine(benchmark::State& state) {
    const Recorded& r = recorded();
    StereoModel m = real_time_model(48000.0, 2);
    ChannelModel& ch = m.channels[0];
    for (auto _ : state) {
        for (const float s : r.fast) {
            const double v = static_cast<double>(s) * kInputScale;
            ch.input_stage.step(0.5 * v, -0.5 * v);
        }
        benchmark::DoNotOptimize(ch.input_stage.x.data());
    }
    report(state);
}
void BM_Stage_ModalCore(benchmark::State& state) {
    const Recorded& r = recorded();
    StereoModel m = real_time_model(48000.0, 2);
    ChannelModel& ch = m.channels[0];
    for (auto _ : state) {
        double acc = 0.0;
        for (const double u : r.en) acc += solver::run_modal_sample(ch.modal, u);
        benchmark::DoNotOptimize(acc);
    }
    report(state);
}
void BM_Stage_OutputEngine(benchmark::State& state) {
    const Recorded& r = recorded();
    StereoModel m = real_time_model(48000.0, 2);
    ChannelModel& ch = m.channels[0];
    for (auto _ : state) {
        for (const double y : r.eq) ch.output_stage.step(y, 0.0);
        benchmark::DoNotOptimize(ch.output_stage.x.data());
    }
    report(state);
}
void BM_Stage_Resamplers(benchmark::State& state) {
    const Recorded& r = recorded();
    vrk::HalfBandResampler rs = vrk::HalfBandResampler::for_ratio(2, 1);
    for (auto _ : state) {
        float acc = 0.0f;
        for (const float x : r.host) {
            std::array<float, 4> s{};
            rs.upsample(x, s);
            acc += rs.downsample(s);
        }
        benchmark::DoNotOptimize(acc);
    }
    report(state);
}
void BM_Stage_Transformer(benchmark::State& state) {
    const Recorded& r = recorded();
    vrk::TransformerStage stage(48000.0, kInputScale);
    stage.set_drive_target(vrk::saturation_drive_target(2));
    for (auto _ : state) {
        float acc = 0.0f;
        for (const float p : r.processed) acc += stage.process(p, true);
        benchmark::DoNotOptimize(acc);
    }
    report(state);
}
// Both channels' transformer stages as the stereo chain runs them (steps taken as pairs),
// reported per channel like the others.
void BM_Stage_TransformerPair(benchmark::State& state) {
    const Recorded& r = recorded();
    vrk::TransformerStage left(48000.0, kInputScale);
    vrk::TransformerStage right(48000.0, kInputScale);
    for (vrk::TransformerStage* s : {&left, &right}) s->set_drive_target(vrk::saturation_drive_target(2));
    for (auto _ : state) {
        float acc = 0.0f;
        for (const float p : r.processed) {
            const auto out = vrk::TransformerStage::process_pair(left, p, right, -0.5f * p, true);
            acc += out[0] + out[1];
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["per_host_second"] = benchmark::Counter(
        2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stage_InputEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_ModalCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_OutputEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Resamplers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_Transformer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stage_TransformerPair)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrk_h47
