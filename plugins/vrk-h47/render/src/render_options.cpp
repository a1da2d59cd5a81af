/*
 * Turns the renderer's argument list into an Options value or one error message, and picks an
 * output path when none is given. parse_options reads the arguments once, from left to right. A
 * flag that takes a value pulls in the next argument through a shared helper, and numbers must be
 * fully consumed and in range. An argument containing '=' becomes a setting, kept in order, and
 * the first plain argument becomes the input. The first error ends the walk, so a caller gets
 * either a complete Options or a single message.
 */
#include "render_options.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vrk_h47::render {

std::string usage() {
  return "usage: vrk-h47-render [--clap FILE] [-o OUT.wav] [--seconds S] [--block N] [IN.wav] [id=value ...]\n"
         "  without IN.wav the default test signal is rendered (one sine at every band centre)\n"
         "  id=value sets a parameter before activation, e.g. l_band_16=6 os=2 xfmr=1 l_level=0.7\n";
}

std::expected<Options, std::string> parse_options(std::span<const char* const> args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A null entry is read as an empty view, which matches no branch below and ends up rejected as
    // an unexpected argument.
    const std::string_view a = args[i] == nullptr ? std::string_view{} : std::string_view(args[i]);
    // next moves i past the value it returns, so the outer loop does not read that value again; a
    // missing or null value gives an error that names the flag.
    auto next = [&]() -> std::expected<std::string_view, std::string> {
      if (i + 1 >= args.size() || args[i + 1] == nullptr) return std::unexpected(std::string(a) + " needs a value");
      return std::string_view(args[++i]);
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--clap" || a == "-o") {
      auto v = next();
      if (!v) return std::unexpected(v.error());
      (a == "-o" ? o.output : o.clap) = std::string(*v);
    } else if (a == "--seconds") {
      auto v = next();
      if (!v) return std::unexpected(v.error());
      double s = 0.0;
      const auto r = std::from_chars(v->data(), v->data() + v->size(), s);
      // from_chars must use every character, so "2.5s" is refused; "nan" parses but fails
      // isfinite; the value must be above 0 and at most 3600.
      if (r.ec != std::errc{} || r.ptr != v->data() + v->size() || !std::isfinite(s) || s <= 0.0 || s > 3600.0) {
        return std::unexpected("--seconds takes a duration above 0 and up to 3600");
      }
      o.seconds = s;
    } else if (a == "--block") {
      auto v = next();
      if (!v) return std::unexpected(v.error());
      std::uint32_t n = 0;
      const auto r = std::from_chars(v->data(), v->data() + v->size(), n);
      // Parsing into an unsigned refuses a leading '-'; "99999999" still parses but fails the
      // 65536 cap.
      if (r.ec != std::errc{} || r.ptr != v->data() + v->size() || n == 0 || n > 65536) {
        return std::unexpected("--block takes a block length from 1 to 65536");
      }
      o.block = n;
    } else if (const auto eq = a.find('='); eq != std::string_view::npos && !a.starts_with('-')) {
      if (eq == 0) return std::unexpected("a setting needs an id before '=': " + std::string(a));
      o.settings.emplace_back(std::string(a.substr(0, eq)), std::string(a.substr(eq + 1)));
    } else if (!a.empty() && !a.starts_with('-') && o.input.empty()) {
      o.input = std::string(a);
    } else {
      return std::unexpected("unexpected argument: " + std::string(a));
    }
  }
  return o;
}

std::string default_output(const Options& o) {
  if (!o.output.empty()) return o.output;
  if (o.input.empty()) return "vrk-h47-render.wav";
  std::string stem = o.input;
  // The suffix is cut only when something comes before it: "dir/song.wav" gives
  // "dir/song-vrk-h47.wav", but a bare ".wav" gives ".wav-vrk-h47.wav".
  if (stem.size() > 4 && (stem.ends_with(".wav") || stem.ends_with(".WAV"))) stem.resize(stem.size() - 4);
  return stem + "-vrk-h47.wav";
}

}  // namespace vrk_h47::render
