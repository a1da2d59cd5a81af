// The built .clap under a host that misbehaves the way real hosts do, a random-automation soak
// with the worker, state saves and loads and oversampling changes (KUV_SOAK_SECONDS, 3 s by
// default; 600 for the long run), and the audio thread's longest call while state loads change
// the oversampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
clap_id pid(const char* s) { return pfw::stable_param_id(s); }

struct SoakTest : ::testing::Test {
  std::unique_ptr<pfw_host::ClapModule> module;
  void SetUp() override {
    auto m = pfw_host::ClapModule::open(KUV_CLAP_MODULE);
    ASSERT_TRUE(m) << m.error();
    module = std::move(*m);
  }
  std::unique_ptr<pfw_host::HostInstance> make() {
    const auto* f = module->plugin_factory();
    auto inst = pfw_host::HostInstance::create(*module, f->get_plugin_descriptor(f, 0)->id);
    EXPECT_TRUE(inst) << inst.error();
    return inst ? std::move(*inst) : nullptr;
  }
};

// Processes `blocks` stereo blocks of a sine; true when every output sample is finite and the
// output is not silent.
bool plays(pfw_host::HostInstance& h, std::uint32_t frames = 64, int blocks = 8) {
  std::vector<float> l(frames), r(frames);
  bool finite = true;
  double energy = 0.0;
  for (int b = 0; b < blocks; ++b) {
    for (std::uint32_t k = 0; k < frames; ++k) l[k] = r[k] = 0.3f * std::sin(0.05f * static_cast<float>(k + b * frames));
    h.process({l.data(), r.data()}, {l.data(), r.data()}, frames);
    for (std::uint32_t k = 0; k < frames; ++k) {
      finite = finite && std::isfinite(l[k]) && std::isfinite(r[k]);
      energy += static_cast<double>(l[k]) * l[k];
    }
  }
  return finite && energy > 0.0;
}

TEST_F(SoakTest, HostMisuse) {
  auto h = make();
  // Process before activation: refused, nothing breaks.
  std::vector<float> l(64, 0.1f), r(64, 0.1f);
  EXPECT_EQ(h->process({l.data(), r.data()}, {l.data(), r.data()}, 64), CLAP_PROCESS_ERROR);
  // Rates that are no rates.
  for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(h->activate(rate, 1, 64)) << rate;
  }
  // A maximum block length of 0, then blocks anyway, through an oversampling crossfade.
  ASSERT_TRUE(h->activate(48000.0, 0, 0));
  h->start_processing();
  EXPECT_TRUE(plays(*h));
  const auto* render = h->extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->set(h->plugin(), CLAP_RENDER_OFFLINE));  // re-initialised while active
  h->process({l.data(), r.data()}, {l.data(), r.data()}, 64, {{0, pid("os"), 2.0}});
  EXPECT_TRUE(plays(*h, 2048, 4));  // the crossfade cannot hold on for want of scratch room
  // Activate twice without deactivating.
  EXPECT_TRUE(h->activate(48000.0, 1, 256));
  EXPECT_TRUE(h->activate(44100.0, 1, 256));
  EXPECT_TRUE(plays(*h));
  // A rate of 1e9.
  h->stop_processing();
  h->deactivate();
  EXPECT_TRUE(h->activate(1e9, 1, 128));
  h->start_processing();
  EXPECT_TRUE(plays(*h, 128));
  // Deactivate during a crossfade, reactivate: plays.
  h->stop_processing();
  h->deactivate();
  EXPECT_TRUE(h->activate(48000.0, 1, 512));
  h->start_processing();
  h->process({l.data(), r.data()}, {l.data(), r.data()}, 64, {{0, pid("os"), 0.0}});  // offline: swap now
  h->stop_processing();
  h->deactivate();
  EXPECT_TRUE(h->activate(48000.0, 1, 512));
  h->start_processing();
  EXPECT_TRUE(plays(*h));
  // Destroy while the worker builds a model (real time, oversampling changed).
  EXPECT_TRUE(render->set(h->plugin(), CLAP_RENDER_REALTIME));
  h->process({l.data(), r.data()}, {l.data(), r.data()}, 64, {{0, pid("os"), 2.0}});
  h.reset();
  SUCCEED();
}

double soak_seconds() {
  if (const char* s = std::getenv("KUV_SOAK_SECONDS")) {
    const double v = std::atof(s);
    if (v > 0.0) return v;
  }
  return 3.0;
}

TEST_F(SoakTest, RandomAutomationWithWorkerStateAndOversampling) {
  auto h = make();
  const double seconds = soak_seconds();
  std::mt19937 rng(2026);
  const double rates[] = {44100.0, 48000.0, 96000.0};
  double rate = 48000.0;
  ASSERT_TRUE(h->activate(rate, 1, 512));
  h->start_processing();
  std::uint32_t known_latency = h->latency();
  std::vector<std::string> states;
  const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
  std::uint64_t blocks = 0, loads = 0, saves = 0, restarts = 0, bad_samples = 0, refused_activations = 0;
  int restarts_seen = 0;
  const char* globals[] = {"power", "mode", "os", "xfmr", "xsat"};

  while (clock_type::now() < until) {
    std::atomic<bool> stop{false};
    std::thread audio([&, seed = rng()] {
      std::mt19937 r(seed);
      std::uniform_int_distribution<std::uint32_t> len(1, 512);
      std::uniform_real_distribution<float> sig(-1.0f, 1.0f);
      std::vector<float> l(512), rr(512);
      while (!stop.load()) {
        const std::uint32_t n = len(r);
        const int kind = static_cast<int>(r() % 10);
        for (std::uint32_t k = 0; k < n; ++k) {
          l[k] = kind == 0 ? 0.0f : 0.5f * sig(r);
          rr[k] = kind == 1 ? -0.0f : 0.5f * sig(r);
        }
        if (kind == 2) l[n / 2] = std::numeric_limits<float>::quiet_NaN();
        std::vector<pfw_host::ParamEvent> ev;
        const int events = static_cast<int>(r() % 4);
        for (int e = 0; e < events; ++e) {
          const std::uint32_t at = static_cast<std::uint32_t>(r() % n);
          const int what = static_cast<int>(r() % 100);
          char id[16];
          if (what < 60) {
            std::snprintf(id, sizeof id, "%s_band_%u", r() % 2 ? "l" : "r", static_cast<unsigned>(1 + r() % 29));
            ev.push_back({at, pid(id), -12.0 + 24.0 * static_cast<double>(r() % 1000) / 999.0});
          } else if (what < 85) {
            ev.push_back({at, pid(r() % 2 ? "l_level" : "r_level"), static_cast<double>(r() % 1000) / 999.0});
          } else if (what < 90) {
            ev.push_back({at, pid(r() % 2 ? "l_eq_on" : "r_eq_on"), static_cast<double>(r() % 2)});
          } else if (what < 98) {
            const char* g = globals[r() % 5];
            const double max = g[0] == 'x' && g[1] == 's' ? 4.0 : g[0] == 'o' ? 2.0 : 1.0;
            ev.push_back({at, pid(g), static_cast<double>(r() % static_cast<unsigned>(max + 1))});
          }
        }
        std::sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        h->process({l.data(), rr.data()}, {l.data(), rr.data()}, n, ev);
        for (std::uint32_t k = 0; k < n; ++k) bad_samples += !std::isfinite(l[k]) || !std::isfinite(rr[k]);
        ++blocks;
      }
    });
    // Main thread: saves and loads while the audio runs.
    const auto round_end = clock_type::now() + std::chrono::milliseconds(400);
    while (clock_type::now() < round_end) {
      if (rng() % 3 != 0 || states.empty()) {
        if (auto s = h->save_state()) {
          states.push_back(std::move(*s));
          if (states.size() > 6) states.erase(states.begin());
          ++saves;
        }
      } else {
        EXPECT_TRUE(h->load_state(states[rng() % states.size()]));
        ++loads;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 40));
    }
    stop = true;
    audio.join();
    // The latency the host knows never changes while the plug-in is active.
    EXPECT_EQ(h->latency(), known_latency);
    if (h->log().restart_requests != restarts_seen) {
      restarts_seen = h->log().restart_requests;
      h->stop_processing();
      h->deactivate();
      if (rng() % 4 == 0) rate = rates[rng() % 3];
      if (!h->activate(rate, 1, 512)) {
        // Some extreme band settings give the board no stable model at this rate and
        // oversampling (logged); flat bands always build.
        ++refused_activations;
        std::vector<pfw_host::ParamEvent> flat;
        for (const char* side : {"l", "r"}) {
          for (int b = 1; b <= 29; ++b) {
            char id[16];
            std::snprintf(id, sizeof id, "%s_band_%d", side, b);
            flat.push_back({0, pid(id), 0.0});
          }
        }
        h->flush(flat);
        ASSERT_TRUE(h->activate(rate, 1, 512));
      }
      h->start_processing();
      known_latency = h->latency();
      ++restarts;
    }
  }
  std::printf("soak %.0f s: %llu blocks, %llu saves, %llu loads, %llu restarts for a new latency, %llu activations "
              "refused for want of a stable model\n",
              seconds, static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(saves),
              static_cast<unsigned long long>(loads), static_cast<unsigned long long>(restarts),
              static_cast<unsigned long long>(refused_activations));
  EXPECT_EQ(bad_samples, 0u);
  // Every band setting has a stable model: the flat-band retry above is only a way to go on.
  EXPECT_EQ(refused_activations, 0u);
  EXPECT_GT(blocks, 0u);
  EXPECT_TRUE(plays(*h));
}

// State loads that change the oversampling (2x <-> 4x) while another thread processes blocks
// of 256 samples: the model is built on the worker and crossfaded in, so the audio thread never
// waits for a build. The figures are printed, not asserted; the structure is asserted in
// state_load_test.cpp.
TEST_F(SoakTest, StateLoadsThatChangeTheOversamplingKeepTheAudioThreadRunning) {
#ifndef NDEBUG
  GTEST_SKIP() << "a measurement: optimised builds only";
#endif
  auto h = make();
  auto other = make();
  other->flush({{0, pid("os"), 2.0}});
  const auto four = other->save_state();
  other->flush({{0, pid("os"), 1.0}});
  const auto two = other->save_state();
  ASSERT_TRUE(four && two);
  ASSERT_TRUE(h->activate(48000.0, 1, 256));
  h->start_processing();
  const std::uint32_t known_latency = h->latency();

  std::atomic<bool> stop{false};
  std::mutex m;
  std::vector<double> calls_ms;
  calls_ms.reserve(1 << 20);
  std::thread audio([&] {
    std::vector<float> l(256, 0.1f), r(256, 0.1f);
    while (!stop.load()) {
      const auto t0 = clock_type::now();
      h->process({l.data(), r.data()}, {l.data(), r.data()}, 256);
      const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
      {
        std::lock_guard lock(m);
        calls_ms.push_back(ms);
      }
      // About the pace of a host: the worker's build shares the machine with this thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<double> loads_ms;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = clock_type::now();
    EXPECT_TRUE(h->load_state(i % 2 == 0 ? *four : *two));
    loads_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  audio.join();
  // Each swap to 4x (the last load asks for it) asks the host for a restart to take the new
  // latency, as for automation; the host's latency stays until it restarts.
  std::vector<float> l(256, 0.1f), r(256, 0.1f);
  const auto give_up = clock_type::now() + std::chrono::seconds(120);
  while (h->log().restart_requests == 0 && clock_type::now() < give_up) {
    h->process({l.data(), r.data()}, {l.data(), r.data()}, 256);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(h->log().restart_requests, 1);
  EXPECT_EQ(h->latency(), known_latency);

  std::lock_guard lock(m);
  ASSERT_FALSE(calls_ms.empty());
  std::vector<double> sorted = calls_ms;
  std::sort(sorted.begin(), sorted.end());
  const auto over_budget = std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 256.0 / 48.0; });
  std::printf("State loads that change the oversampling (48 kHz, 2x <-> 4x), model built on the worker:\n");
  std::printf("  load calls: longest %.2f ms, shortest %.2f ms\n", *std::max_element(loads_ms.begin(), loads_ms.end()),
              *std::min_element(loads_ms.begin(), loads_ms.end()));
  std::printf("  audio thread, %zu process calls of 256 samples (5.3 ms of audio): median %.3f ms, 99.9th %.3f ms, "
              "longest %.3f ms, %td over 5.3 ms\n",
              sorted.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 999 / 1000], sorted.back(), over_budget);
}

}  // namespace
