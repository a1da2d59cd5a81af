// Building the two-channel model: model rates, the latency table against the measured delay, LINK builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine_fixture.hpp"
#include "vrk_h47/model_rate.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

using testing::RampedLevels;

struct RateRow {
    double host_rate;
    std::uint8_t factor;
    double model_rate;
    vrk::HalfBandResampler::Variant resampler;
    std::uint32_t latency;
};

using V = vrk::HalfBandResampler::Variant;
const RateRow kRows[] = {
    {31999.0, 2, 96000.0, V::None, 0},    {32000.0, 1, 64000.0, V::Up2, 60},   {44100.0, 1, 44100.0, V::None, 30},
    {44100.0, 2, 88200.0, V::Up2, 60},    {48000.0, 4, 192000.0, V::Up4, 66},  {88200.0, 1, 44100.0, V::Down2, 91},
    {96000.0, 2, 96000.0, V::None, 30},   {96000.0, 4, 192000.0, V::Up2, 60},  {176400.0, 1, 44100.0, V::Down4, 147},
    {192000.0, 2, 96000.0, V::Down2, 61}, {192000.0, 4, 192000.0, V::None, 0},
};

TEST(ModelRate, FollowsTheHostRateAndFactor) {
    for (const RateRow& r : kRows) {
        const ModelRate m = ModelRate::for_host(r.host_rate, r.factor);
        EXPECT_EQ(m.rate, r.model_rate) << r.host_rate << " × " << int{r.factor};
        EXPECT_EQ(m.disabled, r.host_rate < 32000.0);
    }
    EXPECT_EQ(ModelRate::for_host(48000.0, 0).rate, 48000.0);  // factor 0 behaves as 1
    EXPECT_EQ(ModelRate::for_host(22050.0, 1).rate, 96000.0);
    EXPECT_TRUE(ModelRate::for_host(std::nan(""), 1).disabled);
    EXPECT_EQ(model_oversampling(32000.0, 1), 2u);
    EXPECT_EQ(model_oversampling(44100.0, 1), 1u);
}

// Position of the largest output magnitude after an impulse at sample `at`, minus `at`.
long impulse_delay(StereoModel& m, const EngineParams& p, double rate) {
    const std::size_t at = 2000;
    std::vector<float> in(at + 600, 0.0f);
    in[at] = 0.25f;
    RampedLevels levels(rate);
    const std::vector<float> out = testing::run_signal(m, p, levels, in, 2, 128);
    std::size_t peak = 0;
    for (std::size_t k = 1; k < out.size(); ++k)
        if (std::fabs(out[k]) > std::fabs(out[peak])) peak = k;
    return static_cast<long>(peak) - static_cast<long>(at);
}

// Every row of the latency table: the reported latency is the delay an impulse takes through the
// whole chain with the transformer off and through the dry path with the power off. With the
// transformer on, the core's own magnetic low-pass may move the peak one sample later at host rates
// from 88.2 kHz (a physical delay of the model, not a latency of the chain).
TEST(StereoModelBuild, ReportedLatencyIsTheMeasuredImpulseDelay) {
    for (const RateRow& r : kRows) {
        // Debug and sanitizer builds check the rows of each resampler kind only.
        if (!testing::kFullLength && r.host_rate != 31999.0 && r.host_rate != 44100.0 && r.host_rate != 176400.0 &&
            !(r.host_rate == 48000.0 && r.factor == 4))
            continue;
        SCOPED_TRACE(::testing::Message() << r.host_rate << " Hz × " << int{r.factor});
        auto m = std::make_unique<StereoModel>(testing::default_model(r.host_rate, r.factor));
        EXPECT_EQ(m->latency(), r.latency);
        if (r.host_rate < 32000.0) {
            EXPECT_TRUE(m->channels[0].disabled);
            continue;
        }
        EXPECT_EQ(m->channels[0].resampler.variant(), r.resampler);
        EXPECT_EQ(m->channels[0].model_rate, r.model_rate);
        const long want = static_cast<long>(r.latency);
        EngineParams p;
        p.xsat = 0;
        m->reset();
        const long plain = impulse_delay(*m, p, r.host_rate);
        EXPECT_EQ(plain, want) << "transformer off";
        p.xfmr = true;
        m->reset();
        const long xfmr = impulse_delay(*m, p, r.host_rate);
        EXPECT_GE(xfmr, want) << "transformer on";
        EXPECT_LE(xfmr, want + (r.host_rate >= 88200.0 ? 1 : 0)) << "transformer on";
        EngineParams off;
        off.power = false;
        m->reset();
        const long dry = impulse_delay(*m, off, r.host_rate);
        EXPECT_EQ(dry, want) << "power off";
        std::printf("%8.0f Hz × %d: model %6.0f Hz, latency %3u; measured delay %3ld (transformer off), %3ld (on), "
                    "%3ld (power off)\n",
                    r.host_rate, int{r.factor}, r.model_rate, r.latency, plain, xfmr, dry);
    }
}

// In LINK the right channel is built from the left side; in STEREO from its own side.
TEST(StereoModelBuild, RightChannelFollowsTheStereoMode) {
    EngineParams p;
    p.right.bands[10] = 6.0f;
    p.right.level = 0.8f;
    p.right.eq_on = false;
    auto linked = StereoModel::build(48000.0, 1, p);
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(linked->channels[1].settings, ModelSettings::from_side(p.left));
    EXPECT_DOUBLE_EQ(linked->channels[1].last_level, static_cast<double>(kDefaultLevel));

    p.mode = StereoMode::Stereo;
    auto stereo = StereoModel::build(48000.0, 1, p);
    ASSERT_TRUE(stereo) << stereo.error();
    EXPECT_EQ(stereo->channels[1].settings, ModelSettings::from_side(p.right));
    EXPECT_DOUBLE_EQ(stereo->channels[1].last_level, static_cast<double>(0.8f));
    EXPECT_EQ(stereo->channels[0].settings, ModelSettings::from_side(p.left));
}

// What a build fills in besides the engines.
TEST(StereoModelBuild, FieldsOfAFreshModel) {
    auto m = StereoModel::build(96000.0, 2, EngineParams{});
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->level_interval, 64u);
    EXPECT_TRUE(std::isnan(m->link_ramp));
    EXPECT_TRUE(std::isnan(m->power_ramp));
    EXPECT_DOUBLE_EQ(m->link_step, 1.0 / 4800.0);
    EXPECT_FLOAT_EQ(m->power_step, static_cast<float>(1.0 / 960.0));
    const ChannelModel& ch = m->channels[0];
    EXPECT_EQ(ch.fade_len, 1440u);
    EXPECT_EQ(ch.retired.capacity(), kRetiredSlots);
    EXPECT_EQ(ch.phys_state.size(), ch.modal.n);
    EXPECT_EQ(ch.dry_delay.size(), std::size_t{ch.latency()} + 1);
    EXPECT_TRUE(ch.offline);
    EXPECT_FALSE(ch.requested || ch.failed || ch.pending || ch.outgoing);
    // The offsets are the engines' own operating point: silence in gives silence out.
    EXPECT_TRUE(ch.modal_cache.engine.has_value());
    EXPECT_EQ(ch.modal_cache.rate, 96000.0);
    EXPECT_EQ(testing::default_model(192000.0, 2).level_interval, 128u);
    EXPECT_EQ(testing::default_model(44100.0, 1).level_interval, 32u);
}

// Settings capture keeps NaN and out-of-range band values away from the fader law.
TEST(ModelSettingsCapture, HoldsBandsToTheirRange) {
    SideSnapshot s;
    s.bands[0] = std::nanf("");
    s.bands[1] = 40.0f;
    s.bands[2] = -1e30f;
    s.bands[3] = -0.0f;
    s.bands[4] = 3.5f;
    s.eq_on = false;
    const ModelSettings m = ModelSettings::from_side(s);
    EXPECT_EQ(m.bands[0], 0.0f);
    EXPECT_EQ(m.bands[1], 12.0f);
    EXPECT_EQ(m.bands[2], -12.0f);
    EXPECT_EQ(m.bands[4], 3.5f);
    EXPECT_FALSE(m.eq_on);
    ModelSettings zero = m;
    zero.bands[3] = 0.0f;
    EXPECT_EQ(zero, m);  // −0.0 equals +0.0
    ModelSettings nan = m;
    nan.bands[5] = std::nanf("");
    EXPECT_FALSE(nan == nan);  // a NaN equals nothing
    ModelSettings off = m;
    off.eq_on = true;
    EXPECT_FALSE(off == m);
    EXPECT_FALSE((ModalRequest{48000.0, m} == ModalRequest{96000.0, m}));
}

TEST(EngineParamsSnapshot, OversamplingAndSideChoice) {
    EXPECT_EQ(oversampling_factor(-3), 1);
    EXPECT_EQ(oversampling_factor(0), 1);
    EXPECT_EQ(oversampling_factor(1), 2);
    EXPECT_EQ(oversampling_factor(2), 4);
    EXPECT_EQ(oversampling_factor(9), 4);
    EngineParams p;
    EXPECT_EQ(&channel_side(p, 1), &p.left);
    p.mode = StereoMode::Stereo;
    EXPECT_EQ(&channel_side(p, 0), &p.left);
    EXPECT_EQ(&channel_side(p, 1), &p.right);
}

}  // namespace
}  // namespace vrk_h47
