// Each band alone at ±12 dB through the whole chain against the equalizer network's own response,
// computed from its linear model (Eigen's LU on the state-space form).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine_fixture.hpp"
#include "solver/board/m11.hpp"
#include "solver/linear_model.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

using testing::db;
using testing::RampedLevels;

// |C (zI − A)⁻¹ B + D| in dB at z = e^{j 2π f / rate}.
double linear_response_db(const solver::LinearModel& lin, double freq, double rate) {
    const auto n = static_cast<Eigen::Index>(lin.n);
    Eigen::MatrixXcd m(n, n);
    Eigen::VectorXcd b(n), c(n);
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * freq / rate);
    for (Eigen::Index r = 0; r < n; ++r) {
        for (Eigen::Index k = 0; k < n; ++k) m(r, k) = -lin.A[static_cast<std::size_t>(r * n + k)];
        m(r, r) += z;
        b(r) = lin.B[static_cast<std::size_t>(r)];
        c(r) = lin.C[static_cast<std::size_t>(r)];
    }
    const Eigen::VectorXcd x = m.partialPivLu().solve(b);
    return db(std::abs(c.dot(x) + lin.D));  // dot conjugates c, which is real
}

class BandResponse : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        rate_ = GetParam();
        model_ = std::make_unique<StereoModel>(testing::default_model(rate_, 2));
        auto cache = ModalCache::create();
        ASSERT_TRUE(cache) << cache.error();
        cache_ = std::make_unique<ModalCache>(std::move(*cache));
    }

    // Puts the core for `s` into the left channel and returns the network's linear model there.
    solver::LinearModel install(const ModelSettings& s) {
        ChannelModel& ch = model_->channels[0];
        const ModalRequest req{ch.model_rate, s};
        auto core = compute_modal_model(*cache_, req);
        EXPECT_TRUE(core) << core.error();
        ch.requested = s;
        NullTaskSink sink;
        on_modal_compute_done(*model_, req, std::move(*core), sink);
        EXPECT_EQ(ch.settings, s);
        model_->reset();
        retire_and_install_modal_models(*model_, sink);
        return *cache_->engine->linearize(cache_->sw_node);
    }

    // Whole-chain gain in dB of a sine at `freq`, left channel only.
    double chain_db(const ModelSettings& s, double freq) {
        model_->reset();
        EngineParams p;
        p.left.bands = s.bands;
        RampedLevels levels(rate_);
        const double amplitude = 0.05;
        const auto n = static_cast<std::size_t>(rate_ * (0.12 + 30.0 / freq));
        const std::vector<float> out =
            testing::run_signal(*model_, p, levels, testing::sine(freq, rate_, amplitude, n), 1, 512);
        const auto window = static_cast<std::size_t>(std::max(rate_ * 15.0 / freq, rate_ * 0.02));
        return db(testing::sine_gain(out, freq, rate_, amplitude, window));
    }

    double rate_ = 0.0;
    std::unique_ptr<StereoModel> model_;
    std::unique_ptr<ModalCache> cache_;
};

// Each band alone at +12 and −12 dB, measured at its centre, against the linear model.
TEST_P(BandResponse, EachBandAloneMatchesTheLinearModel) {
    const double model_rate = model_->channels[0].model_rate;
    double worst = 0.0;
    std::size_t settings = 0;
    for (std::size_t band = 0; band < kBands; ++band) {
        // Debug and sanitizer builds check the lowest, the middle and the highest band.
        if (!testing::kFullLength && band != 0 && band != 15 && band != kBands - 1) continue;
        for (const float gain : {12.0f, -12.0f}) {
            ++settings;
            ModelSettings s;
            s.bands[band] = gain;
            const solver::LinearModel lin = install(s);
            const double f = solver::board::kBandFreqs[band];
            const double want = linear_response_db(lin, f, model_rate);
            const double got = chain_db(s, f);
            EXPECT_NEAR(got, want, 0.2) << "band " << band + 1 << " at " << gain << " dB, " << f << " Hz";
            EXPECT_GT(std::fabs(want), 9.0) << "band " << band + 1;
            worst = std::max(worst, std::fabs(got - want));
        }
    }
    std::printf("%.0f Hz host, 2x: largest deviation from the linear model over %zu settings %.3f dB\n", rate_,
                settings, worst);
}

// One setting in full: the 1 kHz band at +12 dB, measured at all 29 centres.
TEST_P(BandResponse, CentreGainsOfOneSetting) {
    ModelSettings s;
    s.bands[15] = 12.0f;
    const solver::LinearModel lin = install(s);
    std::printf("1 kHz band at +12 dB, %.0f Hz host, 2x: centre, whole chain, linear model\n", rate_);
    for (std::size_t band = 0; band < kBands; ++band) {
        if (!testing::kFullLength && band % 7 != 0) continue;
        const double f = solver::board::kBandFreqs[band];
        const double want = linear_response_db(lin, f, model_->channels[0].model_rate);
        const double got = chain_db(s, f);
        EXPECT_NEAR(got, want, 0.2) << f << " Hz";
        std::printf("  %8.1f Hz %+7.3f dB %+7.3f dB\n", f, got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, BandResponse, ::testing::Values(48000.0, 96000.0),
                         [](const auto& param_info) { return std::to_string(static_cast<int>(param_info.param)); });

}  // namespace
}  // namespace vrk_h47
