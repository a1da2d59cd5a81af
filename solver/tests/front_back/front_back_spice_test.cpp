// The whole-circuit build of the front/back board against one ngspice deck of both netlists,
// joined by controlled sources behind the same resistances as the model's couplings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <expected>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_model.hpp"
#include "solver/netlist.hpp"
#include "spice_deck.hpp"

namespace solver::front_back {
namespace {

using board::test_tools::AcSource;
using board::test_tools::SpiceDeck;

bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

// The comparisons run without op-amp offsets and dead bands (the deck's op-amps have neither).
ModelParams plain(ModelParams p) {
    p.opamp_offset = 0.0;
    p.crossover_depth = 0.0;
    return p;
}

// The back deck's lines with every element and node renamed apart from the front's; its
// op-amp sub-circuit definition is the front's and is left out.
std::string renamed_back(const std::string& text) {
    static const std::regex node(R"(^(n\d+|src\d+|x_\S+|e_\S+)$)");
    std::istringstream lines(text);
    std::string line, out;
    bool in_subckt = false;
    while (std::getline(lines, line)) {
        if (line.starts_with(".subckt")) in_subckt = true;
        const bool skip = in_subckt || line.empty() || line[0] == '*' || line[0] == '.';
        if (line.starts_with(".ends")) in_subckt = false;
        if (skip) continue;
        std::istringstream words(line);
        std::string word, joined;
        bool first = true;
        while (words >> word) {
            if (first) word += "_b";
            else if (std::regex_match(word, node)) word = "b" + word;
            joined += (first ? "" : " ") + word;
            first = false;
        }
        out += joined + "\n";
    }
    return out;
}

// Replaces the line that starts with `name ` by `with`.
void replace_line(std::string& text, const std::string& name, const std::string& with) {
    const auto at = text.find("\n" + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    const auto end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, with);
}

std::string field(const std::string& text, const std::string& name, int index) {
    const auto at = text.find("\n" + name + " ");
    std::istringstream words(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    std::string w;
    for (int i = 0; i <= index; ++i) words >> w;
    return w;
}

struct JoinedDeck {
    std::string text;
    std::string out_node;      // back output 1
    std::string monitor_node;  // front monitor net
};

// Both netlists in one deck; the front's input carries `waveform` (SPICE form) besides AC 1.
std::expected<JoinedDeck, std::string> joined_deck(const ModelParams& front_p, const ModelParams& back_p,
                                                   const std::string& waveform) {
    auto front_net = parse_netlist(board::fb_front_netlist());
    auto back_net = parse_netlist(board::fb_back_netlist());
    if (!front_net || !back_net) return std::unexpected("netlist");
    auto front_deck = SpiceDeck::build(*front_net, front_p, {}, AcSource{1.0, 0.0, waveform}, AcSource{});
    auto back_deck = SpiceDeck::build(*back_net, back_p, {}, AcSource{}, AcSource{});
    if (!front_deck) return std::unexpected(front_deck.error());
    if (!back_deck) return std::unexpected(back_deck.error());
    std::string deck = front_deck->text();
    std::string back = "\n" + renamed_back(back_deck->text());
    // Couplings: the back's feedback net into the front's feedback termination, the front's
    // output into the back's input and the front's tap into the back's termination.
    const std::string fbk = front_deck->node(board::fb_front_feedback_net());
    replace_line(deck, "RTERM1", "RTERM1 " + fbk + " efb 100");
    deck += "EFB efb 0 b" + back_deck->node(board::front_back_net_1_name()) + " 0 1\n";
    const std::string src = field(back, "RIN1_b", 1);
    replace_line(back, "VIN1_b", "EIN_b " + src + " 0 " + front_deck->node(board::fb_front_out_net()) + " 0 1");
    const std::string tap = "b" + back_deck->node(board::fb_back_tap_net());
    replace_line(back, "RTERM1_b", "RTERM1_b " + tap + " etap 100");
    back += "ETAP etap 0 " + front_deck->node(board::fb_front_tap_net()) + " 0 1\n";
    return JoinedDeck{deck + back, "b" + back_deck->node(board::front_back_net_2_name()),
                      front_deck->node(board::fb_monitor_net())};
}

// Runs a deck with a control block and returns ngspice's standard output.
std::string run_deck(const std::string& deck, const std::string& control) {
    const auto cir = std::filesystem::temp_directory_path() / ("kuv_fb_" + std::to_string(::getpid()) + ".cir");
    std::ofstream(cir) << deck << ".control\n" << control << "\n.endc\n.end\n";
    std::string out;
    if (FILE* pipe = ::popen(("ngspice -b '" + cir.string() + "' 2>&1").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) out += line;
        ::pclose(pipe);
    }
    std::filesystem::remove(cir);
    return out;
}

// The value ngspice printed for a measurement ("name = value ...").
double measured(const std::string& out, const std::string& name) {
    const std::regex re("(^|\n)" + name + R"(\s*=\s*([-+0-9.eE]+))");
    std::smatch m;
    return std::regex_search(out, m, re) ? std::stod(m[2]) : NAN;
}

TEST(FrontBackSpice, SmallSignalGainOfTheWholeCircuitBuild) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice not installed";
    const ModelParams front_p = plain(board::build_assembly_b());
    const ModelParams back_p = plain(board::build_assembly_a());
    auto deck = joined_deck(front_p, back_p, "");
    ASSERT_TRUE(deck.has_value()) << deck.error();
    const std::string out = run_deck(deck->text, "ac lin 1 1000 1000\nlet g = vdb(" + deck->out_node +
                                                   ")\nprint g");
    const double spice_db = measured(out, "g");
    ASSERT_TRUE(std::isfinite(spice_db)) << out.substr(0, 2000);

    // The model at 192 kHz: a 10 mV tone, amplitude by a least-squares fit over whole periods.
    const double rate = 192000.0, dt = 1.0 / rate;
    auto m = FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_p, back_p, dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    const double amp = 0.01, w = 2.0 * std::numbers::pi * 1000.0 * dt;
    double sc = 0.0, ss = 0.0;
    const int settle = 192 * 40, periods = 20;
    for (int k = 0; k < settle + 192 * periods; ++k) {
        const double y = m->step(amp * std::sin(w * k)).first;
        if (k >= settle) {
            sc += y * std::cos(w * k);
            ss += y * std::sin(w * k);
        }
    }
    const double n = 192.0 * periods;
    const double model_db = 20.0 * std::log10(std::hypot(2.0 * sc / n, 2.0 * ss / n) / amp);
    std::printf("1 kHz gain: whole-circuit build %.4f dB, ngspice %.4f dB\n", model_db, spice_db);
    EXPECT_NEAR(model_db, spice_db, 0.1);
}

}  // namespace
}  // namespace solver::front_back
