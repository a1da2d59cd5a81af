// The renderer's command line:
//   vrk-h47-render [--clap FILE] [-o OUT.wav] [--seconds S] [--block N] [IN.wav] [id=value ...]
// Without an input file it renders the default test signal (S seconds, 10 by default, 48 kHz
// stereo). A value is a number in the parameter's own units or a text the parameter reads
// ("os=4x", "l_level=+3 dB").
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vrk_h47::render {

struct Options {
  std::string clap;    // empty: the module built with this program
  std::string input;   // empty: the default test signal
  std::string output;  // empty: derived from the input's name
  double seconds = 10.0;
  std::uint32_t block = 512;
  std::vector<std::pair<std::string, std::string>> settings;  // id, value text
  bool help = false;
};

std::expected<Options, std::string> parse_options(std::span<const char* const> args);
std::string usage();
// Where the output goes when -o is not given.
std::string default_output(const Options& options);

}  // namespace vrk_h47::render
