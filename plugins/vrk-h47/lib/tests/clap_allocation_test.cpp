// Allocations and frees on the audio thread, counted with a per-thread hook on the global
// operator new/delete, while a host drives the built .clap in STEREO with band and level
// automation and the plug-in's worker answers. Neither band nor level automation may allocate
// or free anything there.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"

namespace {

// These counters are per thread, so allocations on the plug-in's worker thread never reach the
// tally; only the thread that sets t_counting is counted.
thread_local bool t_counting = false;
thread_local std::uint64_t t_allocations = 0;
thread_local std::uint64_t t_frees = 0;

void* allocate(std::size_t size) {
  if (t_counting) ++t_allocations;
  // malloc(0) may legally return null, so a zero size is raised to one; after that, null can only
  // mean the allocation failed.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (t_counting) ++t_allocations;
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
  // size 10 with alignment 64 becomes 64, and size 0 becomes one full alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
  throw std::bad_alloc();
}
void release(void* p) noexcept {
  // Freeing null is allowed and is not counted.
  if (p != nullptr && t_counting) ++t_frees;
  std::free(p);
}

}  // namespace

// Every global new and delete form is replaced, so each allocation and free in the process passes
// through the counters above.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow forms turn bad_alloc into a null return, as their contract requires.
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

#ifdef NDEBUG
// Length of each counted phase: 4 s at 48 kHz in blocks of 256 gives 750 blocks; the 1 s setting
// gives 187.
constexpr double kPhaseSeconds = 4.0;
#else
constexpr double kPhaseSeconds = 1.0;  // sanitizer and debug builds
#endif
constexpr std::uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

// A fixed event list: no allocation while the plug-in reads it.
struct Events {
  // Eight slots are enough, because a block adds at most two band events and two level events.
  std::array<clap_event_param_value_t, 8> items{};
  std::uint32_t count = 0;
  void add(std::uint32_t time, const char* id, double value) {
    auto& e = items[count++];
    e = clap_event_param_value_t{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = pfw::stable_param_id(id);
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
  }
  static std::uint32_t size(const clap_input_events_t* l) { return static_cast<const Events*>(l->ctx)->count; }
  static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i) {
    return &static_cast<const Events*>(l->ctx)->items[i].header;
  }
  // Output events are accepted and discarded.
  static bool push(const clap_output_events_t*, const clap_event_header_t*) { return true; }
};

struct Tally {
  std::uint64_t calls = 0, allocations = 0, frees = 0;
};

TEST(ClapAllocations, StereoBandAndLevelAutomation) {
  auto module = pfw_host::ClapModule::open(KUV_CLAP_MODULE);
  ASSERT_TRUE(module) << module.error();
  const auto* f = (*module)->plugin_factory();
  auto inst = pfw_host::HostInstance::create(**module, f->get_plugin_descriptor(f, 0)->id);
  ASSERT_TRUE(inst) << inst.error();
  auto& host = **inst;
  // Before activation, mode is set to plain 1, which is "Stereo", and the output transformer is
  // turned on.
  host.flush({{0, pfw::stable_param_id("mode"), 1.0}, {0, pfw::stable_param_id("xfmr"), 1.0}});
  ASSERT_TRUE(host.activate(kRate, 1, kBlock));
  ASSERT_TRUE(host.start_processing());

  std::vector<float> l(kBlock), r(kBlock);
  std::array<float*, 2> ptrs{l.data(), r.data()};
  // Two channels and in-place processing: the same buffer serves as input and output, so its
  // samples are rewritten before every block.
  clap_audio_buffer_t buf{ptrs.data(), nullptr, 2, 0, 0};
  Events events;
  const clap_input_events_t in{&events, &Events::size, &Events::get};
  const clap_output_events_t out{nullptr, &Events::push};
  clap_process_t p{};
  p.frames_count = kBlock;
  p.audio_inputs = &buf;
  p.audio_outputs = &buf;
  p.audio_inputs_count = 1;
  p.audio_outputs_count = 1;
  p.in_events = &in;
  p.out_events = &out;

  // A fixed seed makes the band and gain sequence the same on every run.
  std::mt19937 rng(13);
  // Band numbers run from 1 to 29, matching the ids band_1 to band_29; the 16-byte id buffer holds
  // the longest of them, "r_band_29".
  std::uniform_int_distribution<int> band(1, 29);
  std::uniform_real_distribution<double> gain(-12.0, 12.0);
  char id[16];
  std::uint64_t sample = 0;
  const auto blocks = static_cast<std::uint64_t>(kPhaseSeconds * kRate / kBlock);
  // Phases: 0 warm-up, 1 bands only, 2 bands and levels, 3 bands only again.
  std::array<Tally, 4> tally;
  for (int phase = 0; phase < 4; ++phase) {
    const std::uint64_t n = phase == 0 ? 40 : blocks;
    for (std::uint64_t b = 0; b < n; ++b) {
      events.count = 0;
      // Every twelfth block, one left band changes at frame 0 and one right band at frame 128.
      if (b % 12 == 0) {
        std::snprintf(id, sizeof id, "l_band_%d", band(rng));
        events.add(0, id, gain(rng));
        std::snprintf(id, sizeof id, "r_band_%d", band(rng));
        events.add(kBlock / 2, id, gain(rng));
      }
      if (phase == 2 && b % 2 == 0) {
        const double t = static_cast<double>(sample) / kRate;
        // Each level swings by 0.3 around its centre, between 0.25 and 0.85 for the left and 0.2
        // and 0.8 for the right, so it stays inside the 0 to 1 parameter range.
        events.add(kBlock / 4, "l_level", 0.55 + 0.3 * std::sin(2.0 * M_PI * 0.5 * t));
        events.add(kBlock / 4, "r_level", 0.5 + 0.3 * std::sin(2.0 * M_PI * 0.9 * t));
      }
      for (std::uint32_t k = 0; k < kBlock; ++k, ++sample) {
        l[k] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(sample) / kRate));
        r[k] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 1234.0 * static_cast<double>(sample) / kRate));
      }
      p.steady_time = static_cast<std::int64_t>(sample);
      // Only the process call lies inside the counting window; building events and test signals
      // happens outside it.
      t_allocations = t_frees = 0;
      t_counting = true;
      const auto status = host.plugin()->process(host.plugin(), &p);
      t_counting = false;
      ASSERT_EQ(status, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
      auto& t = tally[static_cast<std::size_t>(phase)];
      ++t.calls;
      t.allocations += t_allocations;
      t.frees += t_frees;
      // The worker needs time for its computations, as it would have in real time.
      if (b % 12 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (phase == 2) {
      // The level smoothers settle before the next phase is counted.
      for (int k = 0; k < 20; ++k) host.process({l.data(), r.data()}, {l.data(), r.data()}, kBlock);
    }
  }
  const char* names[] = {"warm-up", "bands", "bands and levels", "bands again"};
  std::printf("Audio thread through the .clap, STEREO, 48 kHz, blocks of %u, transformer on:\n", kBlock);
  for (std::size_t i = 0; i < tally.size(); ++i) {
    std::printf("  %-17s %6llu calls, %6llu allocations, %6llu frees\n", names[i],
                static_cast<unsigned long long>(tally[i].calls), static_cast<unsigned long long>(tally[i].allocations),
                static_cast<unsigned long long>(tally[i].frees));
  }
  // The warm-up phase, tally[0], is printed but not checked; only phases 1 to 3 must allocate and
  // free nothing.
  EXPECT_EQ(tally[1].allocations, 0u);
  EXPECT_EQ(tally[1].frees, 0u);
  EXPECT_EQ(tally[3].allocations, 0u);
  EXPECT_EQ(tally[3].frees, 0u);
  EXPECT_EQ(tally[2].allocations, 0u);
  EXPECT_EQ(tally[2].frees, 0u);
  host.stop_processing();
}

}  // namespace
