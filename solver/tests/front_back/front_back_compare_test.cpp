// The stage build and the decimated builds against the whole-circuit build of the same board:
// steady-state level curve of a 1 kHz tone and the monitor voltage, with the table printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_model.hpp"

namespace solver::front_back {
namespace {

constexpr double kRate = 96000.0;
constexpr double kDt = 1.0 / kRate;
const std::vector<double> kLevelsDb{-30.0, -10.0, 0.0, 10.0};  // input peak re 1 V

struct Reading {
    double gain_db = 0.0;  // output peak over input peak, last 100 ms
    double monitor = 0.0;  // monitor voltage at the end
};

using Builder = std::function<std::expected<FrontBackModel, std::string>()>;

std::vector<Reading> level_curve(const Builder& build, const std::function<void(FrontBackModel&)>& setup = {}) {
    std::vector<Reading> out;
    for (double db : kLevelsDb) {
        auto m = build();
        EXPECT_TRUE(m.has_value()) << m.error();
        if (!m) return {};
        if (setup) setup(*m);
        const double amp = std::pow(10.0, db / 20.0);
        const int n = static_cast<int>(0.4 * kRate);
        double peak = 0.0;
        for (int k = 0; k < n; ++k) {
            const auto [o1, o2] = m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * kDt * k));
        EXPECT_TRUE(std::isfinite(o1) && std::isfinite(o2));
            if (k >= n - static_cast<int>(0.1 * kRate)) peak = std::max(peak, std::abs(o1));
        }
        if (const auto* engine = std::get_if<RtModel>(&m->front.engine)) {
            // The whole-circuit engine converges on every sample, the knee included.
            EXPECT_EQ(engine->holds, 0u) << db;
        }
        out.push_back({20.0 * std::log10(peak / amp), m->monitor_voltage()});
    }
    return out;
}

// The comparisons run without op-amp offsets and crossover dead bands, as the ngspice
// comparisons of the whole-circuit build do.
ModelParams plain(ModelParams p) {
    p.opamp_offset = 0.0;
    p.crossover_depth = 0.0;
    return p;
}
ModelParams front_record() { return plain(board::build_assembly_b()); }
ModelParams back_record() { return plain(board::build_assembly_a()); }

std::expected<FrontBackModel, std::string> rt() {
    return FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                    back_record(), kDt);
}
std::expected<FrontBackModel, std::string> blocks() {
    return FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                        back_record(), kDt);
}
Builder decimated(std::uint64_t decim) {
    return [decim] {
        return FrontBackModel::build_decimated(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                               back_record(), kDt, decim);
    };
}

void print(const char* name, const std::vector<Reading>& r) {
    std::printf("%-22s", name);
    for (const Reading& x : r) std::printf("  %+7.2f dB %6.3f V", x.gain_db, x.monitor);
    std::printf("\n");
}

TEST(FrontBackCompare, BuildsAgainstTheWholeCircuitBuild) {
    const auto whole = level_curve(rt);
    const auto stage4 = level_curve(blocks);
    const auto stage2 = level_curve(blocks, [](FrontBackModel& m) { m.stage->set_oversampling(2); });
    const auto dec1 = level_curve(decimated(1));
    const auto dec2 = level_curve(decimated(2));
    const auto dec4 = level_curve(decimated(4));
    ASSERT_EQ(whole.size(), kLevelsDb.size());
    std::printf("input peak re 1 V:    ");
    for (double db : kLevelsDb) std::printf("  %+5.0f dB: gain, monitor", db);
    std::printf("\n");
    print("whole circuit", whole);
    print("stage, 4 sub-steps", stage4);
    print("stage, 2 sub-steps", stage2);
    print("decimated 1", dec1);
    print("decimated 2", dec2);
    print("decimated 4", dec4);
    for (std::size_t i = 0; i < kLevelsDb.size(); ++i) {
        const double db = kLevelsDb[i];
        // Below the knee every build has the same small-signal gain.
        if (db < -25.0) {
            for (const auto* r : {&stage4, &stage2, &dec1, &dec2, &dec4}) EXPECT_NEAR((*r)[i].gain_db, whole[i].gain_db, 0.05);
        }
        // Oversampling the stage 2 or 4 times changes nothing that matters.
        EXPECT_NEAR(stage2[i].gain_db, stage4[i].gain_db, 0.1) << db;
        // Measured gaps (see the printed table): the block builds cannot see the 220 Ω drive
        // load on the detector op-amp (block coupling is one-way), so they miss its clipping
        // behind the op-amp's output resistance; their control voltage runs a few per cent
        // high, which moves the curve most at the knee (−10 dB) where the gain is steepest.
        EXPECT_NEAR(dec2[i].gain_db, dec1[i].gain_db, 1.0) << db;
        EXPECT_NEAR(dec4[i].gain_db, dec1[i].gain_db, 1.0) << db;
        EXPECT_NEAR(stage4[i].gain_db, whole[i].gain_db, 1.0) << db;
        EXPECT_NEAR(dec1[i].gain_db, whole[i].gain_db, 0.8) << db;
        EXPECT_NEAR(stage4[i].monitor, whole[i].monitor, 0.12 * std::abs(whole[i].monitor) + 0.01) << db;
    }
}

}  // namespace
}  // namespace solver::front_back
