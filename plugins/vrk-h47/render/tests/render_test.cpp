// The renderer's measurements against closed forms, its command line, and the program itself
// rendering through the built .clap.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "band_meter.hpp"
#include "render_options.hpp"

namespace vrk_h47::render {
namespace {

// Checks gain_at against two systems whose gain is known exactly at each band centre: a halved,
// delayed copy and a one-pole low-pass.
TEST(BandMeter, GainOfKnownSystems) {
  const double rate = 48000.0;
  const auto x = multitone(rate, 48000, 0.02);
  // The bound is 0.02 × 29 × 0.6 = 0.348.
  EXPECT_LT(peak_of(x), 0.02 * 29 * 0.6);  // the phases keep the crest factor down
  // Half the signal, delayed by 7 samples: −6.02 dB at every centre.
  std::vector<float> y(x.size(), 0.0f);
  for (std::size_t k = 7; k < x.size(); ++k) y[k] = 0.5f * x[k - 7];
  // A one-pole low-pass y[k] = a·y[k−1] + (1 − a)·x[k]: |H| = (1 − a) / |1 − a·e^{−jω}|.
  const double a = 0.9;
  std::vector<float> lp(x.size());
  double s = 0.0;
  // s carries the previous output in double, so the recursion adds no float rounding of its own;
  // only the stored samples are rounded.
  for (std::size_t k = 0; k < x.size(); ++k) lp[k] = static_cast<float>(s = a * s + (1.0 - a) * x[k]);
  for (double f : band_centres()) {
    // Centres at or above 45% of the rate, 21.6 kHz here, are skipped.
    if (f >= 0.45 * rate) continue;
    const auto g = gain_at(x, y, f, rate, 4800, 38400);
    ASSERT_TRUE(g.has_value()) << f;
    EXPECT_NEAR(*g, 0.5, 1e-4) << f;
    const double w = 2.0 * M_PI * f / rate;
    // |1 − a·e^{−jω}| = hypot(1 − a·cos ω, a·sin ω); at 1 kHz, ω ≈ 0.131 gives hypot(0.108, 0.118)
    // ≈ 0.159, so h ≈ 0.63.
    const double h = (1.0 - a) / std::hypot(1.0 - a * std::cos(w), a * std::sin(w));
    const auto gl = gain_at(x, lp, f, rate, 4800, 38400);
    ASSERT_TRUE(gl.has_value());
    // Compared in dB with a 0.02 dB margin, so the check stays relative however deep the roll-off
    // is.
    EXPECT_NEAR(20 * std::log10(*gl), 20 * std::log10(h), 0.02) << f;
  }
  // No content, no gain; above Nyquist, no gain.
  const std::vector<float> silent(48000, 0.0f);
  // Silence gives no result, 30 kHz lies above the 24 kHz Nyquist, and the window arguments 40000
  // to 48000 also give none.
  EXPECT_FALSE(gain_at(silent, silent, 1000.0, rate, 0, 48000).has_value());
  EXPECT_FALSE(gain_at(x, y, 30000.0, rate, 0, 48000).has_value());
  EXPECT_FALSE(gain_at(x, y, 1000.0, rate, 40000, 48000).has_value());
}

TEST(RenderOptions, CommandLines) {
  {
    // Flags, the input and settings may be mixed; settings keep their order, so "os=4x" is the
    // second one.
    const char* args[] = {"in.wav", "l_band_16=6", "os=4x", "-o", "x.wav", "--seconds", "2.5", "--block", "64"};
    auto o = parse_options(args);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->input, "in.wav");
    EXPECT_EQ(o->output, "x.wav");
    EXPECT_EQ(o->seconds, 2.5);
    EXPECT_EQ(o->block, 64u);
    ASSERT_EQ(o->settings.size(), 2u);
    EXPECT_EQ(o->settings[1].first, "os");
    EXPECT_EQ(o->settings[1].second, "4x");
  }
  auto none = parse_options({});
  ASSERT_TRUE(none);
  EXPECT_EQ(default_output(*none), "vrk-h47-render.wav");
  Options named;
  named.input = "dir/song.wav";
  EXPECT_EQ(default_output(named), "dir/song-vrk-h47.wav");
  // Each must fail: a flag with no value, a duration of zero or not finite, a block of zero or
  // above 65536, a setting without an id, a second input, and an unknown flag.
  const std::vector<std::vector<const char*>> bad = {
      {"-o"}, {"--seconds", "0"}, {"--seconds", "nan"}, {"--block", "0"}, {"--block", "99999999"},
      {"=3"}, {"a.wav", "b.wav"}, {"--what"}};
  for (const auto& b : bad) EXPECT_FALSE(parse_options(b).has_value()) << b[0];
}

std::string run(const std::string& args) {
  std::string out;
  // KUV_RENDER names the built program; stderr is merged into the captured text, and the exit
  // status must be zero.
  FILE* p = ::popen((std::string(KUV_RENDER) + " " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  EXPECT_EQ(::pclose(p), 0) << out;
  return out;
}

// The gain column of a band line, e.g. "     1000.0 Hz    +11.80    +0.02".
std::vector<double> gains_of(const std::string& summary, const std::string& centre) {
  std::vector<double> g;
  const auto at = summary.find(centre + " Hz");
  if (at == std::string::npos) return g;
  const auto end = summary.find('\n', at);
  // Takes the text after "<centre> Hz" up to the end of the line; strtod then reads numbers until
  // one fails, so the vector holds one value per numeric column.
  std::string line = summary.substr(at + centre.size() + 3, end - at - centre.size() - 3);
  char* p = line.data();
  for (;;) {
    char* q = nullptr;
    const double v = std::strtod(p, &q);
    if (q == p) break;
    g.push_back(v);
    p = q;
  }
  return g;
}

TEST(RenderProgram, DefaultSignalAndAFileWithSettings) {
  // Naming the directory after the process id keeps runs that overlap apart; it is removed at the
  // end.
  const auto dir = std::filesystem::temp_directory_path() / ("vrk-h47-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "first.wav").string();
  const std::string s = run("--seconds 1.5 -o " + first);
  EXPECT_NE(s.find("peak"), std::string::npos) << s;
  EXPECT_NE(s.find("latency"), std::string::npos);
  EXPECT_NE(s.find("real-time factor"), std::string::npos);
  for (const char* c : {"31.5", "1000.0", "16000.0"}) {
    const auto g = gains_of(s, c);
    ASSERT_EQ(g.size(), 2u) << c << "\n" << s;
    EXPECT_NEAR(g[0], g[1], 0.05) << c;  // LINK, same signal on both sides
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(first.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  // 1.5 s at 48 kHz is 72000 frames.
  EXPECT_EQ(info.frames, 72000);
  sf_close(f);

  // The rendered file rendered again, with the 1 kHz band up on the right side only.
  const std::string second = (dir / "second.wav").string();
  // The first output is rendered again with r_band_16=12; the right side must rise by more than 8
  // dB at 1 kHz while 31.5 Hz stays within 0.5 dB between the sides.
  const std::string t = run(first + " -o " + second + " mode=1 r_band_16=12");
  const auto up = gains_of(t, "1000.0");
  ASSERT_EQ(up.size(), 2u) << t;
  EXPECT_GT(up[1] - up[0], 8.0) << t;
  const auto low = gains_of(t, "31.5");
  ASSERT_EQ(low.size(), 2u);
  EXPECT_NEAR(low[1], low[0], 0.5);

  // Opened directly rather than through run, which expects exit status zero; an unknown id must
  // fail and be named in the output.
  FILE* p = ::popen((std::string(KUV_RENDER) + " l_nothing=1 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  std::string err;
  while (std::fgets(buf, sizeof buf, p) != nullptr) err += buf;
  EXPECT_NE(::pclose(p), 0);
  EXPECT_NE(err.find("unknown parameter: l_nothing"), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vrk_h47::render
