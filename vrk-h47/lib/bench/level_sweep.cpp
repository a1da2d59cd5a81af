// Level sweep of the stereo chain: for each test signal and input level, the real-time factor,
// the output's peak and RMS and the block engines' Newton work per model sample.
//
//   vrk_h47_level_sweep [rate=48000] [os=1] [xfmr=0] [seconds=0.5] [cap=20]
//
// Both channels get the same signal; blocks of 256 samples, default settings otherwise. A row
// stops after `cap` seconds of CPU time and reports what it processed by then.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

// Both levels stay at kDefaultLevel for every row, because nothing here writes `value`, so each
// block finds the level pot unchanged.
class PlainLevels final : public LevelSmoothers {
public:
    float next(Side s) noexcept override { return value[static_cast<std::size_t>(s)]; }
    float current(Side s) const noexcept override { return value[static_cast<std::size_t>(s)]; }
    std::array<float, 2> value{kDefaultLevel, kDefaultLevel};
};

// CPU time of this thread: steadier than the wall clock on a busy machine.
double thread_seconds() {
    timespec ts{};
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, so time spent preempted by other
    // processes is left out of both the `cap` check and the real-time factor.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Signal {
    const char* name;
    std::function<double(std::size_t, double)> shape;  // sample index, rate → value in −1 … 1
};

double sine(std::size_t i, double rate, double f) {
    return std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
}

std::vector<Signal> signals() {
    return {
        {"sine 60 Hz", [](std::size_t i, double r) { return sine(i, r, 60.0); }},
        {"sine 1 kHz", [](std::size_t i, double r) { return sine(i, r, 1000.0); }},
        {"sine 15 kHz", [](std::size_t i, double r) { return sine(i, r, 15000.0); }},
        {"square 100 Hz", [](std::size_t i, double r) { return sine(i, r, 100.0) >= 0.0 ? 1.0 : -1.0; }},
        {"Nyquist", [](std::size_t i, double) { return (i & 1U) != 0 ? -1.0 : 1.0; }},
        {"white noise", [](std::size_t i, double) {
             std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ULL;  // one step of splitmix64
             z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
             z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
             z ^= z >> 31;
             // The top 53 bits of z, times 2^-52, span 0 to just under 2; subtracting 1 gives the
             // −1 … 1 range that `shape` promises.
             return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
         }},
    };
}

// Sums the `ws.work` counters of every block of both channels' input and output stages; run_row
// takes the difference before and after a row, so work from the build is not counted.
std::uint64_t newton_work(const StereoModel& m) {
    std::uint64_t w = 0;
    for (const ChannelModel& ch : m.channels) {
        for (const auto* e : {&ch.input_stage, &ch.output_stage}) {
            for (const auto& b : e->blocks) w += b.ws.work;
        }
    }
    return w;
}

struct Row {
    double rt_factor = 0.0;
    double peak_db = 0.0;
    double rms_db = 0.0;
    double work_per_sample = 0.0;
    double seconds_done = 0.0;
};

// `m` is taken by value, and main passes a fresh build for every row, so no engine state carries
// over from one row into the next.
Row run_row(StereoModel m, const EngineParams& p, const Signal& sig, double amplitude, double seconds, double cap) {
    PlainLevels levels;
    ClipIndicators clip;
    constexpr std::size_t kBlock = 256;
    std::vector<float> l(kBlock), r(kBlock);
    const std::span<float> spans[2] = {l, r};
    // Whole blocks are processed, so `done` can overshoot: 0.5 s at 48 kHz is 24000 samples, which
    // takes 94 blocks, or 24064 samples.
    const auto total = static_cast<std::size_t>(seconds * m.host_rate);
    const std::uint64_t work0 = newton_work(m);
    double busy = 0.0;
    double peak = 0.0;
    double sum2 = 0.0;
    std::size_t done = 0;
    while (done < total && busy < cap) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            l[k] = static_cast<float>(amplitude * sig.shape(done + k, m.host_rate));
        }
        std::copy(l.begin(), l.end(), r.begin());
        const double t0 = thread_seconds();
        m.process_block(p, levels, spans, clip, true);
        busy += thread_seconds() - t0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            // process_block writes its output back into `l` and `r`, and only the left side is
            // measured; both sides got the same input.
            const double y = l[k];
            peak = std::max(peak, std::fabs(y));
            sum2 += y * y;
        }
        done += kBlock;
    }
    Row row;
    row.seconds_done = static_cast<double>(done) / m.host_rate;
    row.rt_factor = row.seconds_done / busy;
    // The floors keep log10 away from zero: silence reads as −600 dB.
    row.peak_db = 20.0 * std::log10(std::max(peak, 1e-30));
    row.rms_db = 10.0 * std::log10(std::max(sum2 / static_cast<double>(done), 1e-60));
    // The count covers both channels at the model rate. For example, 24064 host samples with a 96
    // kHz model rate at 48 kHz give 24064 × 2 × 2 = 96256.
    const double model_samples = static_cast<double>(done) * m.channels[0].model_rate / m.host_rate * 2.0;
    row.work_per_sample = static_cast<double>(newton_work(m) - work0) / model_samples;
    return row;
}

double arg(int argc, char** argv, std::string_view key, double fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        // The key must be followed directly by '=', so "rate=96000" matches "rate" while "ratex=1"
        // does not. atof returns 0 for text it cannot read.
        if (a.size() > key.size() && a.substr(0, key.size()) == key && a[key.size()] == '=') {
            return std::atof(std::string(a.substr(key.size() + 1)).c_str());
        }
    }
    return fallback;
}

}  // namespace
}  // namespace vrk_h47

int main(int argc, char** argv) {
    using namespace vrk_h47;
    const double rate = arg(argc, argv, "rate", 48000.0);
    const auto os = static_cast<std::int32_t>(arg(argc, argv, "os", 1.0));
    const double seconds = arg(argc, argv, "seconds", 0.5);
    const double cap = arg(argc, argv, "cap", 20.0);
    EngineParams p;
    p.os = os;
    p.xfmr = arg(argc, argv, "xfmr", 0.0) != 0.0;
    // Each call builds a new model and exits on failure. Clearing `offline` puts the channels on
    // the real-time path, where request_settings returns a request instead of computing at once.
    const auto build = [&]() {
        auto m = StereoModel::build(rate, oversampling_factor(os), p);
        if (!m) {
            std::fprintf(stderr, "%s\n", m.error().c_str());
            std::exit(1);
        }
        for (ChannelModel& ch : m->channels) ch.offline = false;
        return std::move(*m);
    };
    std::vector<double> levels_db = {-20, 0, 20, 40, 60, 66, 72, 84, 100, 120, 140};
    // Each "levels=" argument clears the list, so the last one wins. strtok skips empty tokens,
    // and it edits the copy `list`, not argv.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a.substr(0, 7) != "levels=") continue;
        levels_db.clear();
        std::string list(a.substr(7));
        for (char* tok = std::strtok(list.data(), ","); tok != nullptr; tok = std::strtok(nullptr, ",")) {
            levels_db.push_back(std::atof(tok));
        }
    }
    std::printf("%.0f Hz, oversampling %d×, transformer %s, %.2f s per row\n", rate, oversampling_factor(os),
                p.xfmr ? "on" : "off", seconds);
    std::printf("| signal | input dBFS | real-time factor | output peak dBFS | output RMS dBFS | Newton work per model sample |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Signal& sig : signals()) {
        for (const double db : levels_db) {
            // Converts dB to amplitude: +20 dB gives 10, and +60 dB gives 1000. The chain holds
            // inputs above kInputBound (+20 dBFS).
            const Row row = run_row(build(), p, sig, std::pow(10.0, db / 20.0), seconds, cap);
            // The 1e-9 tolerance keeps rounding in seconds_done from flagging a complete row as
            // cut short.
            std::printf("| %s | %+g | %.2f%s | %+.2f | %+.2f | %.2f |\n", sig.name, db, row.rt_factor,
                        row.seconds_done + 1e-9 < seconds ? " (cut short)" : "", row.peak_db, row.rms_db,
                        row.work_per_sample);
            std::fflush(stdout);
        }
    }
    return 0;
}
