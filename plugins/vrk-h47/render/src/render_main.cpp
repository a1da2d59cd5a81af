// Renders audio through the built .clap with the project's own host: a WAV file (or the default
// test signal) in, a WAV file out, and one summary: peak, RMS, latency, real-time factor and the
// gain at the 29 band centres.
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "band_meter.hpp"
#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"
#include "render_options.hpp"

namespace {

using vrk_h47::render::Options;
using Planar = std::vector<std::vector<float>>;

// Planar samples; frames() reads channel 0 only, so all channels must be the same length.
struct Audio {
  Planar channels;
  double rate = 48000.0;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads the whole file as floats and deinterleaves it; only 1 or 2 channels with at least one
// frame and a positive rate are accepted.
std::expected<Audio, std::string> read_wav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  // With no handle, sf_strerror reports why the open failed.
  if (f == nullptr) return std::unexpected(path + ": " + sf_strerror(nullptr));
  if (info.channels < 1 || info.channels > 2 || info.frames <= 0 || info.samplerate <= 0) {
    sf_close(f);
    return std::unexpected(path + ": only mono or stereo files with samples can be rendered");
  }
  const auto frames = static_cast<std::size_t>(info.frames);
  const auto ch = static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved(frames * ch);
  const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
  sf_close(f);
  if (got <= 0) return std::unexpected(path + ": no samples could be read");
  Audio a;
  a.rate = info.samplerate;
  // Sized by the frames actually read, so a short read shortens every channel.
  a.channels.assign(ch, std::vector<float>(static_cast<std::size_t>(got)));
  for (std::size_t k = 0; k < static_cast<std::size_t>(got); ++k)
    for (std::size_t c = 0; c < ch; ++c) a.channels[c][k] = interleaved[k * ch + c];
  return a;
}

std::expected<void, std::string> write_wav(const std::string& path, const Audio& a) {
  SF_INFO info{};
  // The WAV rate is an integer, so a fractional rate is rounded.
  info.samplerate = static_cast<int>(std::lround(a.rate));
  info.channels = static_cast<int>(a.channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return std::unexpected(path + ": " + sf_strerror(nullptr));
  const std::size_t ch = a.channels.size();
  std::vector<float> interleaved(a.frames() * ch);
  for (std::size_t k = 0; k < a.frames(); ++k)
    for (std::size_t c = 0; c < ch; ++c) interleaved[k * ch + c] = a.channels[c][k];
  const sf_count_t put = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(a.frames()));
  const int closed = sf_close(f);
  // The close result counts too, since closing can still fail to write.
  if (put != static_cast<sf_count_t>(a.frames()) || closed != 0) return std::unexpected(path + ": writing failed");
  return {};
}

// Floored at 1e-12, so silence prints −240 dB instead of −inf.
double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// Turns each id=value setting into an event at offset 0. The id must already have a value in the
// instance. The value is read first as a plain number that has to use all of the text and be
// finite; otherwise the plug-in's own text parser gets it.
std::expected<std::vector<pfw_host::ParamEvent>, std::string> settings_events(pfw_host::HostInstance& inst,
                                                                           const Options& o) {
  std::vector<pfw_host::ParamEvent> events;
  for (const auto& [id_text, value_text] : o.settings) {
    const clap_id id = pfw::stable_param_id(id_text);
    if (!inst.value(id)) return std::unexpected("unknown parameter: " + id_text);
    double v = 0.0;
    const auto r = std::from_chars(value_text.data(), value_text.data() + value_text.size(), v);
    if (r.ec != std::errc{} || r.ptr != value_text.data() + value_text.size() || !std::isfinite(v)) {
      const auto parsed = inst.text_value(id, value_text.c_str());
      if (!parsed) return std::unexpected("cannot read the value of " + id_text + ": " + value_text);
      v = *parsed;
    }
    events.push_back({0, id, v});
  }
  return events;
}

int run(const Options& o) {
  Audio in;
  if (o.input.empty()) {
    // The default signal uses the Audio default of 48000 Hz, seconds × rate frames, 0.02 per sine,
    // identical on both channels.
    const auto frames = static_cast<std::size_t>(std::lround(o.seconds * in.rate));
    const auto tone = vrk_h47::render::multitone(in.rate, frames, 0.02);
    in.channels = {tone, tone};
  } else {
    auto read = read_wav(o.input);
    if (!read) {
      std::fprintf(stderr, "%s\n", read.error().c_str());
      return 1;
    }
    in = std::move(*read);
  }

  auto module = pfw_host::ClapModule::open(o.clap.empty() ? std::string(KUV_CLAP_MODULE) : o.clap);
  if (!module) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    return 1;
  }
  const auto* factory = (*module)->plugin_factory();
  // Only the first plug-in the factory lists is rendered.
  const auto* desc = factory != nullptr ? factory->get_plugin_descriptor(factory, 0) : nullptr;
  if (desc == nullptr) {
    std::fprintf(stderr, "the module offers no plug-in\n");
    return 1;
  }
  auto inst = pfw_host::HostInstance::create(**module, desc->id);
  if (!inst) {
    std::fprintf(stderr, "%s\n", inst.error().c_str());
    return 1;
  }
  auto events = settings_events(**inst, o);
  if (!events) {
    std::fprintf(stderr, "%s\n", events.error().c_str());
    return 1;
  }
  (*inst)->flush(*events);  // before activation: the model is built for these settings
  // The offline mode is asked for only when the extension exists; its result is ignored, and
  // without it the plug-in runs as for real time.
  if (const auto* render = (*inst)->extension<clap_plugin_render_t>(CLAP_EXT_RENDER)) {
    render->set((*inst)->plugin(), CLAP_RENDER_OFFLINE);
  }
  if (!(*inst)->activate(in.rate, 1, o.block) || !(*inst)->start_processing()) {
    std::fprintf(stderr, "the plug-in refused to start at %.0f Hz\n", in.rate);
    return 1;
  }
  // Read after activation, since activation sets up the model the latency depends on.
  const std::uint32_t latency = (*inst)->latency();

  // The input followed by `latency` zeros; the output drops its first `latency` samples.
  const std::size_t frames = in.frames();
  // E.g. 48000 frames and latency 66 give 48066 processed frames; with blocks of 256 the last
  // block holds 194.
  const std::size_t total = frames + latency;
  Planar work(in.channels.size(), std::vector<float>(total, 0.0f));
  for (std::size_t c = 0; c < work.size(); ++c) std::copy(in.channels[c].begin(), in.channels[c].end(), work[c].begin());
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto last_progress = start;
  bool progress_shown = false;
  double busy = 0.0;
  // Processed in place: the same pointers serve as input and output.
  for (std::size_t at = 0; at < total; at += o.block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(o.block, total - at));
    std::vector<float*> ptrs;
    for (auto& c : work) ptrs.push_back(c.data() + at);
    const auto t0 = clock::now();
    (*inst)->process(ptrs, ptrs, n);
    // Only the time inside process counts, not progress printing or file I/O.
    busy += std::chrono::duration<double>(clock::now() - t0).count();
    const auto now = clock::now();
    // Progress appears only after the first second and then at most every 500 ms.
    if (now - start > std::chrono::seconds(1) && now - last_progress > std::chrono::milliseconds(500)) {
      std::fprintf(stderr, "\rrendering %3.0f%% (%.1f of %.1f s)", 100.0 * static_cast<double>(at + n) / static_cast<double>(total),
                   static_cast<double>(at + n) / in.rate, static_cast<double>(total) / in.rate);
      last_progress = now;
      progress_shown = true;
    }
  }
  // The 30 spaces overwrite what is left of a longer progress line.
  if (progress_shown) std::fprintf(stderr, "\rrendering 100%%%30s\n", "");
  (*inst)->stop_processing();
  (*inst)->deactivate();

  Audio out;
  out.rate = in.rate;
  // Dropping the first latency samples leaves exactly frames samples per channel, aligned with the
  // input for gain_at.
  for (auto& c : work) out.channels.emplace_back(c.begin() + latency, c.begin() + static_cast<std::ptrdiff_t>(total));
  const std::string out_path = vrk_h47::render::default_output(o);
  if (auto w = write_wav(out_path, out); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }

  // The summary.
  const double seconds = static_cast<double>(frames) / in.rate;
  std::printf("KUV VRK-H47 render: %s -> %s\n", o.input.empty() ? "default test signal" : o.input.c_str(), out_path.c_str());
  std::printf("  %.0f Hz, %zu channel%s, %.3f s, blocks of %u\n", in.rate, in.channels.size(),
              in.channels.size() == 1 ? "" : "s", seconds, o.block);
  if (!o.settings.empty()) {
    std::printf("  settings:");
    for (const auto& [id, v] : o.settings) std::printf(" %s=%s", id.c_str(), v.c_str());
    std::printf("\n");
  }
  double peak = 0.0, sum_sq = 0.0;
  for (const auto& c : out.channels) {
    peak = std::max(peak, vrk_h47::render::peak_of(c));
    const double r = vrk_h47::render::rms_of(c);
    sum_sq += r * r;
  }
  // The RMS figure is the square root of the mean of the channels' mean squares.
  std::printf("  peak %.2f dBFS, RMS %.2f dBFS\n", db(peak), db(std::sqrt(sum_sq / static_cast<double>(out.channels.size()))));
  std::printf("  latency %u samples (%.2f ms), compensated in the output\n", latency, 1000.0 * latency / in.rate);
  // Audio seconds over processing seconds: 10 s processed in 0.5 s prints 20.0x.
  std::printf("  real-time factor %.1fx (%.3f s of processing)\n", busy > 0.0 ? seconds / busy : 0.0, busy);
  // Skips the fade-in and the settling at the start and the fade-out at the end: for 10 s at 48
  // kHz, from is 24000, tail is 2400 and count is 453600.
  const std::size_t from = std::min<std::size_t>(frames / 4, static_cast<std::size_t>(0.5 * in.rate));
  const std::size_t tail = std::min<std::size_t>(frames / 4, static_cast<std::size_t>(0.05 * in.rate));
  const std::size_t count = frames > from + tail ? frames - from - tail : 0;
  std::printf("  gain at the band centres (dB%s):\n", out.channels.size() == 2 ? ", left / right" : "");
  for (double f : vrk_h47::render::band_centres()) {
    std::printf("    %7.1f Hz", f);
    for (std::size_t c = 0; c < out.channels.size(); ++c) {
      // Output channel c is measured against input channel c; a dash marks a band gain_at cannot
      // tell.
      const auto g = vrk_h47::render::gain_at(in.channels[c], out.channels[c], f, in.rate, from, count);
      if (g) {
        std::printf("  %+7.2f", db(*g));
      } else {
        std::printf("  %7s", "-");
      }
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The program name is skipped; argc of 0 gives an empty span.
    auto o = vrk_h47::render::parse_options(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (!o) {
      std::fprintf(stderr, "%s\n%s", o.error().c_str(), vrk_h47::render::usage().c_str());
      // Exit code 2 for bad options, 1 for a failed render, 0 on success.
      return 2;
    }
    if (o->help) {
      std::printf("%s", vrk_h47::render::usage().c_str());
      return 0;
    }
    return run(*o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render failed: %s\n", e.what());
    return 1;
  }
}
