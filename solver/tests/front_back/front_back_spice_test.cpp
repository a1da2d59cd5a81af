// The whole-circuit build of the front/back board against one ngspice deck of both netlists,
// joined by controlled sources behind the same resistances as the model's couplings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

// A zero exit status from the shell's `command -v` lookup means ngspice is on the search path;
// every deck test checks this first and skips instead of failing without it.
bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

// The comparisons run without op-amp offsets and dead bands (the deck's op-amps have neither).
ModelParams plain(ModelParams p) {
    // Takes the record by value and returns the changed copy, so the assembly records themselves
    // stay as built.
    p.opamp_offset = 0.0;
    p.crossover_depth = 0.0;
    return p;
}

// The back deck's lines with every element and node renamed apart from the front's; its
// op-amp sub-circuit definition is the front's and is left out.
std::string renamed_back(const std::string& text) {
    // Only words that match one of these whole-word forms get a "b" prefix, so "n12" becomes
    // "bn12" and "x_u1" becomes "bx_u1". Ground "0", values and the "opamp" model name match none
    // of them and stay as they are, so both halves share ground and the one sub-circuit.
    static const std::regex node(R"(^(n\d+|src\d+|x_\S+|e_\S+)$)");
    std::istringstream lines(text);
    std::string line, out;
    bool in_subckt = false;
    while (std::getline(lines, line)) {
        // The flag is set before `skip` is computed and cleared after it, so both the .subckt and
        // .ends lines are dropped along with the body.
        if (line.starts_with(".subckt")) in_subckt = true;
        const bool skip = in_subckt || line.empty() || line[0] == '*' || line[0] == '.';
        if (line.starts_with(".ends")) in_subckt = false;
        if (skip) continue;
        std::istringstream words(line);
        std::string word, joined;
        bool first = true;
        while (words >> word) {
            // The first word is the element name: "R5" becomes "R5_b", which keeps its leading
            // letter, so SPICE still reads the element's type. Later words are nodes only if the
            // pattern matches.
            if (first) word += "_b";
            else if (std::regex_match(word, node)) word = "b" + word;
            // Words are joined with single spaces, so the original spacing is not kept.
            joined += (first ? "" : " ") + word;
            first = false;
        }
        out += joined + "\n";
    }
    return out;
}

// Replaces the line that starts with `name ` by `with`.
void replace_line(std::string& text, const std::string& name, const std::string& with) {
    // The leading newline limits matches to the start of a line, and the trailing space keeps
    // "RTERM1" from matching "RTERM10". A name on the text's very first line cannot be found.
    const auto at = text.find("\n" + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    const auto end = text.find('\n', at + 1);
    // The replaced span runs from just after the newline up to the next newline, so the line keeps
    // its own line break.
    text.replace(at + 1, end - at - 1, with);
}

// Returns word `index` of the line starting with `name `, where 0 is the element name and 1 its
// first node.
std::string field(const std::string& text, const std::string& name, int index) {
    const auto at = text.find("\n" + name + " ");
    std::istringstream words(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    std::string w;
    for (int i = 0; i <= index; ++i) words >> w;
    return w;
}

// Each node field holds a name as it appears in the joined text: back nodes carry their "b"
// prefix, front nodes don't.
struct JoinedDeck {
    std::string text;
    std::string out_node;      // back output 1
    std::string monitor_node;  // front monitor net
    std::string control_node;  // the stage's output net
};

// Both netlists in one deck; the front's input carries `waveform` (SPICE form) besides AC 1.
std::expected<JoinedDeck, std::string> joined_deck(const ModelParams& front_p, const ModelParams& back_p,
                                                   const std::string& waveform) {
    auto front_net = parse_netlist(board::fb_front_netlist());
    auto back_net = parse_netlist(board::fb_back_netlist());
    if (!front_net || !back_net) return std::unexpected("netlist");
    // Only the front's input source carries AC 1 and the waveform; the back's input source is
    // replaced below by a copy of the front output.
    auto front_deck = SpiceDeck::build(*front_net, front_p, {}, AcSource{1.0, 0.0, waveform}, AcSource{});
    auto back_deck = SpiceDeck::build(*back_net, back_p, {}, AcSource{}, AcSource{});
    if (!front_deck) return std::unexpected(front_deck.error());
    if (!back_deck) return std::unexpected(back_deck.error());
    std::string deck = front_deck->text();
    // The leading newline lets replace_line and field find the back's first line too.
    std::string back = "\n" + renamed_back(back_deck->text());
    // Couplings: the back's feedback net into the front's feedback termination, the front's
    // output into the back's input and the front's tap into the back's termination.
    const std::string fbk = front_deck->node(board::fb_front_feedback_net());
    // The front's termination now ends at node efb through 100 Ω, and EFB drives efb at unity gain
    // from the back's renamed net 1.
    replace_line(deck, "RTERM1", "RTERM1 " + fbk + " efb 100");
    deck += "EFB efb 0 b" + back_deck->node(board::front_back_net_1_name()) + " 0 1\n";
    // Node 1 of RIN1_b is the node the back's input source drove. A unity-gain controlled source
    // EIN_b takes that source's place and copies the front output onto it.
    const std::string src = field(back, "RIN1_b", 1);
    replace_line(back, "VIN1_b", "EIN_b " + src + " 0 " + front_deck->node(board::fb_front_out_net()) + " 0 1");
    const std::string tap = "b" + back_deck->node(board::fb_back_tap_net());
    replace_line(back, "RTERM1_b", "RTERM1_b " + tap + " etap 100");
    back += "ETAP etap 0 " + front_deck->node(board::fb_front_tap_net()) + " 0 1\n";
    // `out_node` gets the "b" prefix because it lies in the renamed back half.
    return JoinedDeck{deck + back, "b" + back_deck->node(board::front_back_net_2_name()),
                      front_deck->node(board::fb_monitor_net()), front_deck->node(board::fb_stage_output_net())};
}

// Runs a deck with a control block and returns ngspice's standard output.
std::string run_deck(const std::string& deck, const std::string& control) {
    // The process id in the file name keeps parallel test processes from overwriting each other's
    // deck.
    const auto cir = std::filesystem::temp_directory_path() / ("kuv_fb_" + std::to_string(::getpid()) + ".cir");
    // The temporary stream is flushed and closed at the end of this statement, before ngspice
    // opens the file.
    std::ofstream(cir) << deck << ".control\n" << control << "\n.endc\n.end\n";
    std::string out;
    // Batch mode with stderr merged in, so ngspice's errors appear in the text that failing tests
    // print. If popen fails, `out` stays empty and `measured` later yields NaN.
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
    // The name must start the text or a line, and the capture keeps only number characters. For "g
    // = -3.5e+00" it returns -3.5; with no match it returns NaN.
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
    // One AC point at 1 kHz. With the input at AC magnitude 1, vdb of the output is the gain in dB
    // directly.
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
    // At 192 kHz a 1 kHz period is 192 samples, so this settles for 40 periods and then fits over
    // 20 whole ones.
    const int settle = 192 * 40, periods = 20;
    for (int k = 0; k < settle + 192 * periods; ++k) {
        const double y = m->step(amp * std::sin(w * k)).first;
        if (k >= settle) {
            sc += y * std::cos(w * k);
            ss += y * std::sin(w * k);
        }
    }
    const double n = 192.0 * periods;
    // Over whole periods, y = A·sin(wk+φ) gives 2·ss/n = A·cosφ and 2·sc/n = A·sinφ, so the hypot
    // is A. An output amplitude of 0.02 V for the 0.01 V input gives about 6.02 dB.
    const double model_db = 20.0 * std::log10(std::hypot(2.0 * sc / n, 2.0 * ss / n) / amp);
    std::printf("1 kHz gain: whole-circuit build %.4f dB, ngspice %.4f dB\n", model_db, spice_db);
    EXPECT_NEAR(model_db, spice_db, 0.1);
}

// The deck's linear op-amp macro replaced by the solver's two-stage law: transconductance
// limited by the slew current, soft clamp of the inner node, output clamped at 13 V behind 100 Ω.
std::string with_nonlinear_opamps(std::string deck, const ModelParams& p) {
    // With the 0.01 S transconductance, this cap puts the unity-gain frequency at gbw (gm/2πC =
    // gbw). The current limit ilim charges it at exactly the slew rate.
    const double cap = 0.01 / (2.0 * std::numbers::pi * p.opamp_gbw);
    const double ilim = p.opamp_slew * cap;
    char macro[600];
    // RX = gain/0.01 sets the DC gain gm·RX to opamp_gain. BC adds a 0.01 S leak once the inner
    // node passes ±14 V.
    std::snprintf(macro, sizeof macro,
                  ".subckt opamp p m o\n"
                  "B1 0 x I = max(min(0.01*(v(p)-v(m)), %.17g), -%.17g)\n"
                  "RX x 0 %.17g\nCX x 0 %.17g\n"
                  "BC x 0 I = v(x) > 14 ? 0.01*(v(x)-14) : (v(x) < -14 ? 0.01*(v(x)+14) : 0)\n"
                  "BO e 0 V = max(min(v(x), 13), -13)\nRO e o 100\n.ends\n",
                  ilim, ilim, p.opamp_gain / 0.01, cap);
    const auto a = deck.find(".subckt opamp p m o");
    const auto b = deck.find(".ends", a);
    // The replaced span runs through ".ends" (5 characters) plus its newline. renamed_back dropped
    // the back's copy, so this one definition serves both halves.
    deck.replace(a, b + 6 - a, macro);
    return deck;
}

TEST(FrontBackSpice, LevelCurveOfTheWholeCircuitBuild) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice not installed";
    const ModelParams front_p = plain(board::build_assembly_b());
    const ModelParams back_p = plain(board::build_assembly_a());
    const double rate = 192000.0, dt = 1.0 / rate;
    // One level in deep compression over 0.3 s by default; KUV_LONG_TESTS=1 runs four levels over 0.4 s (about a minute).
    const bool long_run = std::getenv("KUV_LONG_TESTS") != nullptr;
    const double seconds = long_run ? 0.4 : 0.3;
    // A short run compares one level only: +10 dB, in deep compression.
    const std::vector<double> levels = long_run ? std::vector{-30.0, -10.0, 0.0, 10.0} : std::vector{10.0};
    std::printf("input    ngspice     whole circuit\n");
    for (double db : levels) {
        const double amp = std::pow(10.0, db / 20.0);
        // std::to_string writes six decimals, so -30 dB becomes "0.031623".
        auto deck = joined_deck(front_p, back_p, "sin(0 " + std::to_string(amp) + " 1000)");
        ASSERT_TRUE(deck.has_value()) << deck.error();
        const std::string text = with_nonlinear_opamps(deck->text, front_p);
        char control[400];
        // The transient uses a step and maximum step of dt. pk is the positive peak of output 1
        // over the last 0.1 s, and mon is the monitor voltage at the end.
        std::snprintf(control, sizeof control,
                      "tran %.17g %.17g 0 %.17g\nmeas tran pk max v(%s) from=%.17g to=%.17g\n"
                      "meas tran mon find v(%s) at=%.17g",
                      dt, seconds, dt, deck->out_node.c_str(), seconds - 0.1, seconds, deck->monitor_node.c_str(),
                      seconds);
        const std::string out = run_deck(text, control);
        const double spice_pk = measured(out, "pk");
        ASSERT_TRUE(std::isfinite(spice_pk)) << out.substr(0, 3000);

        auto m = FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_p, back_p, dt);
        ASSERT_TRUE(m.has_value()) << m.error();
        const int n = static_cast<int>(seconds * rate);
        double pk = 0.0;
        for (int k = 0; k < n; ++k) {
            const double y = m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * dt * k)).first;
            // Same window as the deck, the last 0.1·rate = 19200 samples, and like `max` it takes
            // the positive peak only.
            if (k >= n - static_cast<int>(0.1 * rate)) pk = std::max(pk, y);
        }
        const double spice_db = 20.0 * std::log10(spice_pk / amp), model_db = 20.0 * std::log10(pk / amp);
        // The monitor voltages are printed for comparison only; just the output levels are
        // checked.
        std::printf("%+4.0f dB  %+7.2f dB %.3f V  %+7.2f dB %.3f V\n", db, spice_db, measured(out, "mon"), model_db,
                    m->monitor_voltage());
        EXPECT_NEAR(model_db, spice_db, 0.5) << db;
    }
}

// Attack: time after the input steps up until the control voltage has covered 63 % of its rise;
// release: time after it steps down until it has fallen back by 63 % of that rise.
struct Timing {
    // NaN remains when the threshold is never crossed.
    double attack = NAN, release = NAN;
};

constexpr double kStepUp = 0.1, kStepDown = 0.3, kEnd = 0.8;

double input_at(double t) {
    // The level steps from 0.1 to 1 at kStepUp and back at kStepDown, a 20 dB step each way.
    const double amp = (t >= kStepUp && t < kStepDown) ? 1.0 : 0.1;
    return amp * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
}

Timing timing(const std::vector<double>& cv, double dt) {
    // Indices past the end are clamped to the last sample.
    const auto at = [&](double t) { return cv[std::min(cv.size() - 1, static_cast<std::size_t>(t / dt))]; };
    // The values at the two step times serve as the settled levels. For v0 = 1 and v1 = 3, attack
    // ends at 2.26 and release at 1.74.
    const double v0 = at(kStepUp), v1 = at(kStepDown);
    Timing r;
    // The `isnan` test ends the scan at the first crossing.
    for (std::size_t k = static_cast<std::size_t>(kStepUp / dt); k < cv.size() && std::isnan(r.attack); ++k) {
        if (cv[k] >= v0 + 0.63 * (v1 - v0)) r.attack = static_cast<double>(k) * dt - kStepUp;
    }
    for (std::size_t k = static_cast<std::size_t>(kStepDown / dt); k < cv.size() && std::isnan(r.release); ++k) {
        if (cv[k] <= v1 - 0.63 * (v1 - v0)) r.release = static_cast<double>(k) * dt - kStepDown;
    }
    return r;
}

TEST(FrontBackSpice, AttackAndReleaseOfTheWholeCircuitBuild) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice not installed";
    if (std::getenv("KUV_LONG_TESTS") == nullptr) GTEST_SKIP() << "set KUV_LONG_TESTS=1 (about a minute)";
    const ModelParams front_p = plain(board::build_assembly_b());
    const ModelParams back_p = plain(board::build_assembly_a());
    const double rate = 192000.0, dt = 1.0 / rate;
    auto deck = joined_deck(front_p, back_p, "");
    ASSERT_TRUE(deck.has_value()) << deck.error();
    std::string text = with_nonlinear_opamps(deck->text, front_p);
    // Node 1 of VIN1 is the front input. The behavioral source BIN1 takes VIN1's place and
    // produces the same stepped tone as input_at.
    const std::string src = field(text, "VIN1", 1);
    char source[200];
    std::snprintf(source, sizeof source, "BIN1 %s 0 V = (time >= %g && time < %g ? 1 : 0.1)*sin(2*pi*1000*time)",
                  src.c_str(), kStepUp, kStepDown);
    replace_line(text, "VIN1", source);
    const auto data = std::filesystem::temp_directory_path() / ("kuv_fb_cv_" + std::to_string(::getpid()) + ".txt");
    char control[400];
    // linearize resamples the control node onto the uniform step, so rows line up with model
    // samples. wr_singlescale writes a single time column, so each row holds one time and one
    // value.
    std::snprintf(control, sizeof control, "tran %.17g %g 0 %.17g\nlinearize v(%s)\nset wr_singlescale\nwrdata %s v(%s)",
                  dt, kEnd, dt, deck->control_node.c_str(), data.c_str(), deck->control_node.c_str());
    run_deck(text, control);
    std::vector<double> spice_cv;
    {
        std::ifstream in(data);
        double t = 0.0, v = 0.0;
        while (in >> t >> v) spice_cv.push_back(v);
    }
    std::filesystem::remove(data);
    // Fewer than 90 % of the expected samples means the run or its data file failed.
    ASSERT_GT(spice_cv.size(), static_cast<std::size_t>(0.9 * kEnd * rate));

    auto m = FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_p, back_p, dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    std::vector<double> cv;
    for (int k = 0; k < static_cast<int>(kEnd * rate); ++k) {
        m->step(input_at(k * dt));
        // stage_output records the same control voltage the deck writes for the stage's output
        // net.
        cv.push_back(m->stage_output());
    }
    const Timing spice = timing(spice_cv, dt), model = timing(cv, dt);
    std::printf("attack: ngspice %.3g ms, whole circuit %.3g ms; release: ngspice %.3g ms, whole circuit %.3g ms\n",
                spice.attack * 1e3, model.attack * 1e3, spice.release * 1e3, model.release * 1e3);
    // Each model time must be within 10 % of the ngspice time.
    EXPECT_NEAR(model.attack, spice.attack, 0.1 * spice.attack);
    EXPECT_NEAR(model.release, spice.release, 0.1 * spice.release);
}

}  // namespace
}  // namespace solver::front_back
