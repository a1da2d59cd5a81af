// Exchanging the modal core while audio runs: requests in flight, skipping, state transfer and fade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine_fixture.hpp"
#include "solver/modal/modal_step.hpp"
#include "vrk_h47/stereo_model.hpp"
#include "worker_fixture.hpp"

namespace vrk_h47 {
namespace {

using testing::db;
using testing::RampedLevels;
using testing::RecordingSink;
using testing::StereoBuffers;
using testing::SyncWorker;

constexpr double kRate = 48000.0;
constexpr std::size_t kBand1k = 15;  // 1 kHz

StereoModel real_time_model() { return testing::default_model(kRate, 2); }

StereoModel real_time_model(const EngineParams& p) {
    auto m = StereoModel::build(kRate, 2, p);
    EXPECT_TRUE(m) << m.error();
    for (ChannelModel& ch : m->channels) ch.offline = false;
    return std::move(*m);
}

// One block as the plug-in's process call runs it, with the worker answering in between.
struct Host {
    StereoModel& model;
    SyncWorker worker;
    RecordingSink sink;
    RampedLevels levels{kRate};
    ClipIndicators clip;
    std::size_t most_in_flight = 0;

    Host(StereoModel& m, std::size_t delay) : model(m), worker(delay) {}

    void block(const EngineParams& p, std::span<float> left, std::span<float> right) {
        worker.answer(model, sink);
        request_modal_updates(model, p, 2, sink);
        retire_and_install_modal_models(model, sink);
        worker.take(sink);
        most_in_flight = std::max(most_in_flight, worker.in_flight());
        const std::span<float> spans[2] = {left, right};
        model.process_block(p, levels, spans, clip, true);
    }
    bool settled() const {
        for (const ChannelModel& ch : model.channels)
            if (ch.requested || ch.pending || ch.outgoing) return false;
        return worker.in_flight() == 0;
    }
};

// Output of a 1 kHz sine of amplitude 0.1 through `m`, in blocks of 256, with the band at `gain`.
double steady_gain_db(StereoModel& m, float gain) {
    EngineParams p;
    p.left.bands[kBand1k] = gain;
    Host h(m, 0);
    const std::vector<float> in = testing::sine(1000.0, kRate, 0.1, 19200);
    std::vector<float> out = in, right = in;
    for (std::size_t at = 0; at < in.size(); at += 256)
        h.block(p, std::span(out).subspan(at, 256), std::span(right).subspan(at, 256));
    return db(testing::sine_gain(out, 1000.0, kRate, 0.1, 4800));
}

// A band fader moved over 40 blocks (16 in debug builds) while a 1 kHz sine plays: one computation at a time in
// flight, intermediate positions skipped, the final response that of a model built for the
// final settings, and no step in the output larger than the signal's own change.
TEST(ModalExchange, BandMovedWhileAudioRuns) {
    StereoModel m = real_time_model();
    Host h(m, 3);
    EngineParams p;
    const std::size_t moves = testing::kFullLength ? 40 : 16;
    const std::size_t blocks = moves + 80;
    const std::vector<float> in = testing::sine(1000.0, kRate, 0.1, blocks * 256);
    std::vector<float> out = in, right = in;
    std::size_t positions = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b < moves) {
            p.left.bands[kBand1k] = 12.0f * static_cast<float>(b + 1) / static_cast<float>(moves);
            ++positions;
        }
        h.block(p, std::span(out).subspan(b * 256, 256), std::span(right).subspan(b * 256, 256));
    }
    for (int extra = 0; extra < 20 && !h.settled(); ++extra) {
        std::vector<float> l = testing::sine(1000.0, kRate, 0.1, 256), r = l;
        h.block(p, l, r);
    }
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(h.most_in_flight, 1u);  // LINK: one computation serves both channels
    EXPECT_LT(h.worker.computed, positions / 2);
    EXPECT_EQ(m.channels[0].settings, ModelSettings::from_side(p.left));
    EXPECT_EQ(m.channels[1].settings, ModelSettings::from_side(p.left));
    std::printf("band moved through %zu positions: %zu computations\n", positions, h.worker.computed);

    // No click: the largest sample-to-sample change stays within that of the final steady sine.
    const double final_gain = std::pow(10.0, steady_gain_db(m, 12.0f) / 20.0);
    const double own_change = 0.1 * final_gain * 2.0 * std::sin(M_PI * 1000.0 / kRate);
    double biggest = 0.0;
    for (std::size_t k = 1; k < out.size(); ++k)
        biggest = std::max(biggest, static_cast<double>(std::fabs(out[k] - out[k - 1])));
    EXPECT_LE(biggest, own_change * 1.02) << "largest step " << biggest << " against " << own_change;

    // The final response equals a model built directly for the final settings.
    EngineParams final_params;
    final_params.left.bands[kBand1k] = 12.0f;
    StereoModel direct = real_time_model(final_params);
    const double moved = steady_gain_db(m, 12.0f);
    const double built = steady_gain_db(direct, 12.0f);
    EXPECT_NEAR(moved, built, 0.01);
    EXPECT_NEAR(moved, 12.0, 1.0);
    std::printf("final 1 kHz gain after the move %+.4f dB, built directly %+.4f dB\n", moved, built);
}

// The state is carried across an install: right after it the output continues where the old core
// left off (the new core starts from the old physical state and the old one fades out).
TEST(ModalExchange, InstallCarriesTheStateAcross) {
    StereoModel m = real_time_model();
    ChannelModel& ch = m.channels[0];
    RampedLevels levels(kRate);
    ClipIndicators clip;
    EngineParams p;
    std::vector<float> warm = testing::sine(440.0, kRate, 0.2, 4800);
    testing::run_signal(m, p, levels, warm, 1);
    ModalCache cache = *ModalCache::create();
    // The same settings computed again: the new core must continue the old one exactly.
    auto same = compute_modal_model(cache, ModalRequest{ch.model_rate, ch.settings});
    ASSERT_TRUE(same) << same.error();
    solver::ModalModel reference = ch.modal;
    ch.requested = ch.settings;
    ModelSettings other = ch.settings;
    EXPECT_FALSE(ch.install_modal(other, std::move(*same)));
    EXPECT_TRUE(ch.outgoing);
    EXPECT_EQ(ch.fade_left, ch.fade_len);
    EXPECT_FALSE(ch.requested);
    for (int k = 0; k < 200; ++k) {
        const double u = std::sin(0.01 * k);
        const double a = solver::run_modal_sample(ch.modal, u);
        const double b = solver::run_modal_sample(reference, u);
        ASSERT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << k;
    }
}

TEST(ModalExchange, LinkComputesOnceStereoPerSide) {
    StereoModel m = real_time_model();
    RecordingSink sink;
    EngineParams p;
    p.left.bands[3] = 5.0f;
    p.right.bands[3] = -5.0f;
    request_modal_updates(m, p, 2, sink);
    ASSERT_EQ(sink.requests.size(), 1u);
    EXPECT_TRUE(m.channels[0].requested && m.channels[1].requested);

    ModalWorker worker;
    auto result = worker.compute(sink.requests[0]);
    ASSERT_TRUE(result) << result.error();
    on_modal_compute_done(m, sink.requests[0], std::move(*result), sink);
    EXPECT_EQ(m.channels[0].settings.bands[3], 5.0f);
    EXPECT_EQ(m.channels[1].settings.bands[3], 5.0f);
    EXPECT_TRUE(sink.retired.empty());  // the old cores fade out first
    EXPECT_NE(m.channels[0].modal.real_modes.data(), m.channels[1].modal.real_modes.data());

    p.mode = StereoMode::Stereo;
    sink.requests.clear();
    request_modal_updates(m, p, 2, sink);
    ASSERT_EQ(sink.requests.size(), 1u);  // only the right side differs from its core
    EXPECT_EQ(sink.requests[0].settings.bands[3], -5.0f);
    p.left.bands[3] = 1.0f;
    sink.requests.clear();
    request_modal_updates(m, p, 2, sink);
    EXPECT_EQ(sink.requests.size(), 1u);  // left asks, right still waits for its answer
    request_modal_updates(m, p, 1, sink);  // a mono bus asks only for the left channel
    EXPECT_EQ(sink.requests.size(), 1u);
}

TEST(ModalExchange, FailedSettingsAreNotAskedForAgain) {
    StereoModel m = real_time_model();
    RecordingSink sink;
    EngineParams p;
    p.left.bands[0] = 3.0f;
    request_modal_updates(m, p, 2, sink);
    ASSERT_EQ(sink.requests.size(), 1u);
    on_modal_compute_failed(m, sink.requests[0]);
    EXPECT_FALSE(m.channels[0].requested);
    EXPECT_TRUE(m.channels[0].failed);
    sink.requests.clear();
    request_modal_updates(m, p, 2, sink);
    EXPECT_TRUE(sink.requests.empty());
    p.left.bands[0] = 0.0f;  // back to the current core: nothing to ask
    request_modal_updates(m, p, 2, sink);
    EXPECT_TRUE(sink.requests.empty());
    p.left.bands[0] = 4.0f;
    request_modal_updates(m, p, 2, sink);
    EXPECT_EQ(sink.requests.size(), 1u);
    // An answer for settings nobody asks for any more goes straight back to the worker.
    ModalWorker worker;
    ModalRequest stale = sink.requests[0];
    stale.settings.bands[0] = 9.0f;
    auto result = worker.compute(stale);
    ASSERT_TRUE(result);
    on_modal_compute_done(m, stale, std::move(*result), sink);
    EXPECT_EQ(sink.retired.size(), 1u);
    // So does one for another model rate.
    ModalRequest other_rate = sink.requests[0];
    other_rate.rate = 44100.0;
    auto other = worker.compute(other_rate);
    ASSERT_TRUE(other);
    on_modal_compute_done(m, other_rate, std::move(*other), sink);
    EXPECT_EQ(sink.retired.size(), 2u);
    EXPECT_TRUE(m.channels[0].requested);
}

// A core whose state dimension differs, or with a kept mode of magnitude 1 or more, is refused
// like a failed computation; the running core stays.
TEST(ModalExchange, RefusesCoresThatCannotTakeOver) {
    StereoModel m = real_time_model();
    ChannelModel& ch = m.channels[0];
    const ModelSettings wanted = ModelSettings::from_side(SideSnapshot{.bands = {7.0f}});
    const auto before = ch.modal.real_modes.data();

    solver::ModalModel growing = ch.modal;
    ASSERT_FALSE(growing.real_modes.empty());
    growing.real_modes[0].lambda = 1.5;
    EXPECT_FALSE(modes_decay(growing));
    ch.requested = wanted;
    EXPECT_TRUE(ch.install_modal(wanted, std::move(growing)));
    EXPECT_EQ(ch.failed, wanted);
    EXPECT_FALSE(ch.requested);

    solver::ModalModel on_the_circle = ch.modal;
    ASSERT_FALSE(on_the_circle.complex_modes.empty());
    on_the_circle.complex_modes[0].lambda_re = 0.6;
    on_the_circle.complex_modes[0].lambda_im = 0.8;
    EXPECT_FALSE(modes_decay(on_the_circle));
    EXPECT_TRUE(ch.install_modal(wanted, std::move(on_the_circle)));

    solver::ModalModel smaller = ch.modal;
    smaller.n -= 1;
    EXPECT_TRUE(ch.install_modal(wanted, std::move(smaller)));
    EXPECT_EQ(ch.modal.real_modes.data(), before);
    EXPECT_FALSE(ch.outgoing);
    EXPECT_TRUE(modes_decay(ch.modal));
}

// Two installs in quick succession: the second waits as pending until the 15 ms fade of the first
// has ended and is installed at the start of the next block.
TEST(ModalExchange, SecondInstallWaitsForTheFade) {
    StereoModel m = real_time_model();
    ChannelModel& ch = m.channels[0];
    ModalWorker worker;
    ModelSettings a = ch.settings, b = ch.settings;
    a.bands[5] = 2.0f;
    b.bands[5] = 4.0f;
    auto ma = worker.compute({ch.model_rate, a});
    auto mb = worker.compute({ch.model_rate, b});
    ASSERT_TRUE(ma && mb);
    EXPECT_FALSE(ch.install_modal(a, std::move(*ma)));
    EXPECT_FALSE(ch.install_modal(b, std::move(*mb)));
    ASSERT_TRUE(ch.pending);
    EXPECT_EQ(ch.settings, a);

    RampedLevels levels(kRate);
    ClipIndicators clip;
    EngineParams p;
    p.left.bands = a.bands;  // what is wanted does not matter to the exchange itself
    const std::size_t fade_host = static_cast<std::size_t>(ch.fade_len / 2);  // 2× oversampling
    StereoBuffers blk(fade_host - 1);
    m.process_block(p, levels, blk.mono(), clip, true);
    EXPECT_GT(ch.fade_left, 0u);
    m.process_block(p, levels, StereoBuffers(1).mono(), clip, true);
    EXPECT_EQ(ch.fade_left, 0u);
    EXPECT_TRUE(ch.pending);
    m.process_block(p, levels, StereoBuffers(1).mono(), clip, true);  // prologue: retire, install
    EXPECT_FALSE(ch.pending);
    EXPECT_EQ(ch.settings, b);
    EXPECT_EQ(ch.retired.size(), 1u);
    RecordingSink sink;
    retire_and_install_modal_models(m, sink);
    EXPECT_EQ(sink.retired.size(), 1u);
    EXPECT_TRUE(ch.retired.empty());
}

// The retired list never grows: a ninth model is freed in place.
TEST(ModalExchange, FullRetiredListDropsInPlace) {
    StereoModel m = real_time_model();
    ChannelModel& ch = m.channels[0];
    for (std::size_t k = 0; k < kRetiredSlots + 3; ++k) ch.retire(solver::ModalModel(ch.modal));
    EXPECT_EQ(ch.retired.size(), kRetiredSlots);
    EXPECT_EQ(ch.retired.capacity(), kRetiredSlots);
    EXPECT_TRUE(ch.take_retired());
    EXPECT_EQ(ch.retired.size(), kRetiredSlots - 1);
}

// Offline, a change is computed and installed inside the block; the retired cores are freed there.
TEST(ModalExchange, OfflineComputesInPlace) {
    StereoModel m = real_time_model();
    for (ChannelModel& ch : m.channels) ch.offline = true;
    EngineParams p;
    p.left.bands[20] = -6.0f;
    RampedLevels levels(kRate);
    ClipIndicators clip;
    StereoBuffers b(64);
    m.process_block(p, levels, b.all(), clip, true);
    EXPECT_EQ(m.channels[0].settings.bands[20], -6.0f);
    EXPECT_EQ(m.channels[1].settings.bands[20], -6.0f);
    EXPECT_FALSE(m.channels[0].requested);
    StereoBuffers rest(2000);
    m.process_block(p, levels, rest.all(), clip, true);
    m.process_block(p, levels, b.all(), clip, true);
    EXPECT_FALSE(m.channels[0].outgoing);
    EXPECT_TRUE(m.channels[0].retired.empty());
}

TEST(ModalCompute, WorkerKeepsItsEngineAndUpdatesItInPlace) {
    ModalWorker worker;
    EXPECT_FALSE(worker.has_cache());
    ModelSettings s;
    auto first = worker.compute({96000.0, s});
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(worker.has_cache());
    s.bands[0] = 12.0f;
    s.eq_on = false;
    auto second = worker.compute({96000.0, s});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->n, first->n);
    EXPECT_TRUE(modes_decay(*second));
    ModalCache cache = *ModalCache::create();
    auto nan_rate = compute_modal_model(cache, {std::numeric_limits<double>::quiet_NaN(), s});
    EXPECT_FALSE(nan_rate);
    EXPECT_FALSE(cache.engine);
}

}  // namespace
}  // namespace vrk_h47
