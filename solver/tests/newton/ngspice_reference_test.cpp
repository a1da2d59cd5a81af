// DC operating points against ngspice on small circuits whose device laws the two share.
//
// Making the two models the same:
// - this solver adds 1e-9 S from every node to ground; each deck adds the same 1 GΩ resistors and
//   turns ngspice's own junction gmin down to 1e-15 S (its currents stay below a picovolt's worth);
// - this solver's thermal voltage is 0.02585 V; ngspice's follows its temperature (27 °C) and its
//   physical constants, so every emission coefficient in a deck is scaled by 0.02585 / Vt(ngspice),
//   with Vt(ngspice) measured by a diode deck first;
// - voltage supplies here are Norton sources (R then Isrc): the decks use the Thevenin equivalent.
// Where the laws coincide, the node voltages agree within 1e-6 V. They cannot coincide
// - in the JFET near pinch-off: this solver smooths the overdrive (softplus over 1.5 thermal voltages),
//   SPICE's square law has a hard corner; the follower here sits 20 smoothing widths above it, where
//   the difference is below 1e-10 V;
// - in reverse breakdown: the Diode's vz branch is a mirrored exponential, SPICE's BV model is not;
//   no fixture uses it;
// - beyond 40 nVt of junction drive, where this solver continues the exponential as a straight line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "solver/dc_start.hpp"

namespace solver {
namespace {

constexpr double kVt = 0.02585;

bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Runs a deck (devices only, nodes named n1, n2, …) and returns the printed node voltages by name ("v(n1)").
std::map<std::string, double> run_ngspice(const std::string& name, const std::string& devices, std::size_t nodes) {
    std::string deck = name + "\n" + devices;
    for (std::size_t k = 1; k <= nodes; ++k) deck += "RGMIN" + std::to_string(k) + " n" + std::to_string(k) + " 0 1e9\n";
    deck += ".options gmin=1e-15 reltol=1e-10 vntol=1e-12 abstol=1e-16 itl1=500\n.control\nset numdgt=14\nop\nprint";
    for (std::size_t k = 1; k <= nodes; ++k) deck += " v(n" + std::to_string(k) + ")";
    deck += "\n.endc\n.end\n";
    const auto dir = std::filesystem::temp_directory_path();
    const auto path = dir / ("kuv_dc_" + name + "_" + std::to_string(::getpid()) + ".cir");
    std::ofstream(path) << deck;
    const std::string cmd = "ngspice -b '" + path.string() + "' 2>&1";
    std::map<std::string, double> out;
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::istringstream in(line);
            std::string key, eq;
            double value = 0;
            if (in >> key >> eq >> value && eq == "=") out[key] = value;
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return out;
}

// ngspice's thermal voltage: a 1 mA current into a diode of 1e-14 A and N = 1.
double ngspice_vt() {
    const auto v = run_ngspice("vt", "I1 0 n1 1e-3\nD1 n1 0 dref\n.model dref D(IS=1e-14 N=1)\n", 1);
    const auto it = v.find("v(n1)");
    if (it == v.end()) return std::nan("");
    return it->second / std::log(1e-3 / 1e-14 + 1.0);
}

struct Fixture {
    const char* name;
    std::size_t n;
    std::vector<Element> elements;
    // Devices of the deck; `ns` scales emission coefficients to this solver's thermal voltage.
    std::string (*deck)(double ns);
};

// A supply of `volts` on node `node` behind 0.1 Ω, as this solver's elaboration makes it.
void supply(std::vector<Element>& e, Node node, double volts) {
    e.push_back(R{node, 0, 10.0});
    e.push_back(Isrc{node, 0, volts / 0.1});
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    {
        // ±15 V supplies and a three-resistor divider between them.
        std::vector<Element> e;
        supply(e, 1, 15.0);
        supply(e, 2, -15.0);
        e.push_back(R{1, 3, 1.0 / 10e3});
        e.push_back(R{3, 2, 1.0 / 4.7e3});
        e.push_back(R{3, 0, 1.0 / 22e3});
        f.push_back({"divider", 3, e, [](double) -> std::string {
                         return "V1 s1 0 15\nRS1 s1 n1 0.1\nV2 s2 0 -15\nRS2 s2 n2 0.1\n"
                                "R1 n1 n3 10k\nR2 n3 n2 4.7k\nR3 n3 0 22k\n";
                     }});
    }
    {
        // 5 V through 1 kΩ into a small-signal diode.
        std::vector<Element> e;
        supply(e, 1, 5.0);
        e.push_back(R{1, 2, 1e-3});
        e.push_back(Diode{2, 0, 2.52e-9, 1.752, std::nullopt});
        f.push_back({"diode", 2, e, [](double ns) {
                         return "V1 s1 0 5\nRS1 s1 n1 0.1\nR1 n1 n2 1k\nD1 n2 0 dmod\n"
                                ".model dmod D(IS=2.52e-9 N=" + num(1.752 * ns) + ")\n";
                     }});
    }
    {
        // 15 V through 47 Ω into a rectifier diode with 0.66 Ω series resistance (closed form here,
        // an inner node in ngspice).
        std::vector<Element> e;
        supply(e, 1, 15.0);
        e.push_back(R{1, 2, 1.0 / 47.0});
        e.push_back(DiodeRs{2, 0, 4.1e-9, 1.93, 0.66});
        f.push_back({"diode_rs", 2, e, [](double ns) {
                         return "V1 s1 0 15\nRS1 s1 n1 0.1\nR1 n1 n2 47\nD1 n2 0 dmod\n"
                                ".model dmod D(IS=4.1e-9 N=" + num(1.93 * ns) + " RS=0.66)\n";
                     }});
    }
    {
        // Common-emitter NPN: 100k/22k base divider, 4.7k collector, 1k emitter.
        std::vector<Element> e;
        supply(e, 1, 15.0);
        e.push_back(R{1, 2, 1.0 / 100e3});
        e.push_back(R{2, 0, 1.0 / 22e3});
        e.push_back(R{1, 3, 1.0 / 4.7e3});
        e.push_back(R{4, 0, 1.0 / 1e3});
        e.push_back(Bjt{3, 2, 4, 1.8e-14, 1.0, 300.0, 7.5, true, 0.0, 0.0, 0.0, std::nullopt});
        f.push_back({"npn_ce", 4, e, [](double ns) {
                         return "V1 s1 0 15\nRS1 s1 n1 0.1\nRB1 n1 n2 100k\nRB2 n2 0 22k\nRC n1 n3 4.7k\n"
                                "RE n4 0 1k\nQ1 n3 n2 n4 qmod\n.model qmod NPN(IS=1.8e-14 NF=" + num(ns) +
                                " NR=" + num(ns) + " BF=300 BR=7.5)\n";
                     }});
    }
    {
        // PNP bias: emitter 2.2k from +15 V, base divider 22k/100k, collector 4.7k to ground.
        std::vector<Element> e;
        supply(e, 1, 15.0);
        e.push_back(R{1, 2, 1.0 / 22e3});
        e.push_back(R{2, 0, 1.0 / 100e3});
        e.push_back(R{1, 3, 1.0 / 2.2e3});
        e.push_back(R{4, 0, 1.0 / 4.7e3});
        e.push_back(Bjt{4, 2, 3, 2.0e-14, 1.1, 250.0, 5.0, false, 0.0, 0.0, 0.0, std::nullopt});
        f.push_back({"pnp_bias", 4, e, [](double ns) {
                         return "V1 s1 0 15\nRS1 s1 n1 0.1\nRB1 n1 n2 22k\nRB2 n2 0 100k\nRE n1 n3 2.2k\n"
                                "RC n4 0 4.7k\nQ1 n4 n2 n3 qmod\n.model qmod PNP(IS=2e-14 NF=" + num(1.1 * ns) +
                                " NR=" + num(1.1 * ns) + " BF=250 BR=5)\n";
                     }});
    }
    for (double vin : {0.5, 10.0}) {
        // Inverting stage (10k in, 22k feedback) around the one-stage op-amp law, biased at 1.5 V;
        // the 10 V input drives it into its tanh saturation. ngspice's B source carries the same law.
        std::vector<Element> e;
        supply(e, 5, 15.0);
        e.push_back(R{5, 4, 1.0 / 90e3});
        e.push_back(R{4, 0, 1.0 / 10e3});
        e.push_back(R{1, 0, 1.0 / 100.0});
        e.push_back(Isrc{1, 0, vin / 100.0});
        e.push_back(R{1, 2, 1.0 / 10e3});
        e.push_back(R{2, 3, 1.0 / 22e3});
        e.push_back(OpAmp{4, 2, 3, 45000.0, 13.0, 0.01});
        if (vin < 1.0) {
            f.push_back({"opamp_inverting", 5, e, [](double) -> std::string {
                             return "V1 s5 0 15\nRS5 s5 n5 0.1\nR54 n5 n4 90k\nR4 n4 0 10k\n"
                                    "VIN sin 0 0.5\nRIN sin n1 100\nR1 n1 n2 10k\nR2 n2 n3 22k\n"
                                    "B1 oi 0 V=13*tanh(45000*(v(n4)-v(n2))/13)\nRO oi n3 100\n";
                         }});
        } else {
            f.push_back({"opamp_saturated", 5, e, [](double) -> std::string {
                             return "V1 s5 0 15\nRS5 s5 n5 0.1\nR54 n5 n4 90k\nR4 n4 0 10k\n"
                                    "VIN sin 0 10\nRIN sin n1 100\nR1 n1 n2 10k\nR2 n2 n3 22k\n"
                                    "B1 oi 0 V=13*tanh(45000*(v(n4)-v(n2))/13)\nRO oi n3 100\n";
                         }});
        }
    }
    {
        // JFET source follower (law set A): drain at +15 V, gate at 1 V from a divider, 4.7k source load.
        std::vector<Element> e;
        supply(e, 1, 15.0);
        e.push_back(R{1, 2, 1.0 / 140e3});
        e.push_back(R{2, 0, 1.0 / 10e3});
        e.push_back(R{3, 0, 1.0 / 4.7e3});
        e.push_back(Njfet{1, 2, 3, 0.001, -2.5, 0.02, 1.5 * 0.025852, 0.0, 0.0});
        f.push_back({"jfet_follower", 3, e, [](double) -> std::string {
                         return "V1 s1 0 15\nRS1 s1 n1 0.1\nRG1 n1 n2 140k\nRG2 n2 0 10k\nRS n3 0 4.7k\n"
                                "J1 n1 n2 n3 jmod\n.model jmod NJF(VTO=-2.5 BETA=0.001 LAMBDA=0.02)\n";
                     }});
    }
    return f;
}

class NgspiceReference : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NgspiceReference, NodeVoltagesAgree) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
    const Fixture fx = fixtures()[GetParam()];
    const double vt = ngspice_vt();
    ASSERT_TRUE(std::isfinite(vt));
    ASSERT_NEAR(vt, kVt, 1e-4);  // 27 °C: about 0.025865 V

    MnaSystem sys;
    sys.n = fx.n;
    sys.elements = fx.elements;
    const auto ours = dc_operating_point(sys, std::nullopt);
    ASSERT_TRUE(ours) << ours.error();

    const auto ref = run_ngspice(fx.name, fx.deck(kVt / vt), fx.n);
    for (std::size_t k = 1; k <= fx.n; ++k) {
        const auto it = ref.find("v(n" + std::to_string(k) + ")");
        ASSERT_NE(it, ref.end()) << fx.name << " node " << k;
        EXPECT_NEAR((*ours)[k - 1], it->second, 1e-6) << fx.name << " node " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NgspiceReference, ::testing::Range<std::size_t>(0, fixtures().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(fixtures()[param.param].name);
                         });

}  // namespace
}  // namespace solver
