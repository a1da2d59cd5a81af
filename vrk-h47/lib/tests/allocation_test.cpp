// Allocations on the audio thread over seconds of band, level and mode automation: none, apart
// from the copy of a modal result shared by both channels in LINK (counted and printed). Level
// moves refresh the output stage in place and must allocate nothing at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "engine_fixture.hpp"
#include "test_support/allocation_counter.hpp"
#include "vrk_h47/stereo_model.hpp"
#include "worker_fixture.hpp"

namespace vrk_h47 {
namespace {

using testing::kFullLength;
using kuv::testing::allocation_count;

// Ten seconds; sanitizer and debug builds run one unless KUV_LONG_TESTS is set.
double automation_seconds() {
#ifdef NDEBUG
    // Release builds always run the full ten seconds.
    return 10.0;
#else
    return std::getenv("KUV_LONG_TESTS") != nullptr ? 10.0 : 1.0;
#endif
}

// Counts the calls in one category and sums the allocations measured across them.
struct Tally {
    std::uint64_t calls = 0;
    std::uint64_t allocations = 0;
    void add(std::uint64_t a) {
        ++calls;
        allocations += a;
    }
};

TEST(AudioThreadAllocations, NoneDuringAutomationButTheLinkCopies) {
    const double seconds = automation_seconds();
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 256;
    // 6 blocks of 256 at 48 kHz put each result about 32 ms after its request.
    constexpr std::size_t worker_delay = 6;  // blocks a computation takes on the worker
    auto built = StereoModel::build(rate, 2, EngineParams{});
    ASSERT_TRUE(built) << built.error();
    StereoModel& m = *built;
    // With both channels online, process_block skips its own request pass through a NullTaskSink,
    // so every request goes through the sink and queue below.
    for (ChannelModel& ch : m.channels) ch.offline = false;

    testing::RecordingSink sink;
    testing::RampedLevels levels(rate);
    ModalWorker worker;
    ClipIndicators clip;
    struct Task {
        ModalRequest request;
        std::size_t due;
    };
    std::deque<Task> queue;
    std::vector<float> left(block), right(block);
    const std::span<float> spans[2] = {left, right};

    Tally quiet_blocks, pot_blocks, link_copies, single_installs, requests, retires, failures;
    EngineParams p;
    p.xfmr = true;
    // At 48 kHz and 256 samples: 1875 blocks for ten seconds, 187 for one (187.5 truncated).
    const auto blocks = static_cast<std::size_t>(seconds * rate / block);
    for (std::size_t b = 0; b < blocks; ++b) {
        const double t = static_cast<double>(b * block) / rate;
        // Automation: a band every quarter second, the levels continuously, the mode five times.
        if (b % (kFullLength ? 47 : 12) == 0) {
            p.left.bands[b % kBands] = static_cast<float>(std::fmod(static_cast<double>(b), 24.0) - 12.0);
            p.right.bands[(b + 7) % kBands] = -3.0f;
        }
        // The run is split into fifths: Link, Stereo, Link, Stereo, Link.
        p.mode = static_cast<int>(t / (seconds / 5.0)) % 2 == 0 ? StereoMode::Link : StereoMode::Stereo;
        // Targets change every 4 blocks, faster than the 30 ms walk of RampedLevels, so the levels
        // keep moving.
        if (b % 4 == 0) {
            levels.set(Side::Left, static_cast<float>(0.55 + 0.25 * std::sin(2.0 * M_PI * 0.3 * t)));
            levels.set(Side::Right, static_cast<float>(0.5 + 0.3 * std::sin(2.0 * M_PI * 0.7 * t)));
        }
        for (std::size_t k = 0; k < block; ++k) {
            // A 997 Hz sine at amplitude 0.2, identical on both channels, with phase continuous
            // across blocks through t.
            left[k] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 997.0 * (t + static_cast<double>(k) / rate)));
            right[k] = left[k];
        }

        // The worker: computations run outside the measured calls.
        while (!queue.empty() && queue.front().due <= b) {
            const ModalRequest r = queue.front().request;
            queue.pop_front();
            ModalResult result = worker.compute(r);
            // Taken before delivery, so the tally reflects the channels' state when the result
            // arrives.
            const bool both = m.channels[0].matches_request(r) && m.channels[1].matches_request(r);
            const std::uint64_t a0 = allocation_count();
            if (result)
                on_modal_compute_done(m, r, std::move(*result), sink);
            else
                on_modal_compute_failed(m, r);
            const std::uint64_t a = allocation_count() - a0;
            (result ? (both ? link_copies : single_installs) : failures).add(a);
        }

        std::uint64_t a0 = allocation_count();
        request_modal_updates(m, p, 2, sink);
        requests.add(allocation_count() - a0);
        a0 = allocation_count();
        retire_and_install_modal_models(m, sink);
        retires.add(allocation_count() - a0);

        // A pot counts as moved only when last_level changes; set_level_pot changes it only after
        // a successful refresh of at least kLevelStep.
        const double before[2] = {m.channels[0].last_level, m.channels[1].last_level};
        a0 = allocation_count();
        m.process_block(p, levels, spans, clip, true);
        const std::uint64_t a = allocation_count() - a0;
        const bool pot_moved = before[0] != m.channels[0].last_level || before[1] != m.channels[1].last_level;
        (pot_moved ? pot_blocks : quiet_blocks).add(a);

        // Requests wait worker_delay blocks. The sink is cleared so the same requests are not
        // queued twice.
        for (const ModalRequest& r : sink.requests) queue.push_back({r, b + worker_delay});
        sink.requests.clear();
        // Dropping retired models here keeps their release outside every measured call.
        sink.retired.clear();  // dropped "on the worker"
    }

    std::printf("%.0f s of automation, %zu blocks of %zu at 48 kHz, 2x, transformer on:\n", seconds, blocks, block);
    std::printf("  level-pot moves:           %6llu blocks, %7llu allocations\n",
                static_cast<unsigned long long>(pot_blocks.calls), static_cast<unsigned long long>(pot_blocks.allocations));
    std::printf("  LINK copies of a result:   %6llu installs, %6llu allocations\n",
                static_cast<unsigned long long>(link_copies.calls), static_cast<unsigned long long>(link_copies.allocations));
    std::printf("  other blocks:              %6llu blocks, %7llu allocations\n",
                static_cast<unsigned long long>(quiet_blocks.calls), static_cast<unsigned long long>(quiet_blocks.allocations));
    std::printf("  single-channel installs:   %6llu, requests %llu calls, retiring %llu calls, failures %llu: "
                "%llu allocations\n",
                static_cast<unsigned long long>(single_installs.calls), static_cast<unsigned long long>(requests.calls),
                static_cast<unsigned long long>(retires.calls), static_cast<unsigned long long>(failures.calls),
                static_cast<unsigned long long>(single_installs.allocations + requests.allocations +
                                                retires.allocations + failures.allocations));
    // The lower bounds make sure pot moves, Link copies and single installs all happen, so the
    // zero counts below cannot pass on a run where nothing happened.
    EXPECT_GT(pot_blocks.calls, 10u);
    EXPECT_EQ(pot_blocks.allocations, 0u);
    EXPECT_GT(link_copies.calls, 1u);
    EXPECT_GT(single_installs.calls, 1u);
    EXPECT_EQ(quiet_blocks.allocations, 0u);
    EXPECT_EQ(single_installs.allocations, 0u);
    EXPECT_EQ(requests.allocations, 0u);
    EXPECT_EQ(retires.allocations, 0u);
    EXPECT_EQ(failures.allocations, 0u);
    // A result's copy is a handful of vectors, not a computation.
    EXPECT_LE(link_copies.allocations, link_copies.calls * 12);
}

}  // namespace
}  // namespace vrk_h47
