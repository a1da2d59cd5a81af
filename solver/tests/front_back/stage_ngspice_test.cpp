// The stage's diode network against an ngspice transient of the same five nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "solver/front_back/stage_laws.hpp"
#include "solver/front_back/stage_model.hpp"

namespace solver::front_back {
namespace {

// `command -v` exits with zero only when ngspice is on the path.
bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

std::string num(double v) {
    char buf[40];
    // 17 significant digits are enough to carry every double to ngspice unchanged.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Runs a deck's text and returns the rows ngspice's wrdata wrote (time, value, time, value…).
std::vector<std::vector<double>> run(const std::string& name, const std::string& deck, const std::string& saves) {
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps concurrent test runs from writing each other's files.
    const std::string stem = "kuv_stage_" + name + "_" + std::to_string(::getpid());
    const auto cir = dir / (stem + ".cir");
    const auto data = dir / (stem + ".txt");
    // linearize resamples the transient onto the .tran step. With a single scale, each row holds
    // the time followed by one column per saved vector.
    std::ofstream(cir) << deck << ".control\nrun\nlinearize\nset wr_singlescale\nwrdata " << data.string() << " "
                       << saves << "\n.endc\n.end\n";
    const std::string cmd = "ngspice -b '" + cir.string() + "' >/dev/null 2>&1";
    std::vector<std::vector<double>> rows;
    // Batch mode without .print lines ends with status 1: the data file tells.
    if (std::system(cmd.c_str()) >= 0) {
        std::ifstream in(data);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<double> row;
            double v = 0.0;
            while (words >> v) row.push_back(v);
            // Blank lines are skipped, so each row is one time point.
            if (!row.empty()) rows.push_back(std::move(row));
        }
    }
    // The files are removed whatever the outcome.
    std::filesystem::remove(cir);
    std::filesystem::remove(data);
    return rows;
}

// ngspice's thermal voltage, from a diode of N = 1 carrying 1 mA.
double ngspice_vt() {
    // A diode with N = 1 at 1 mA gives V = Vt·ln(I/Is + 1), which is solved here for Vt.
    const auto rows = run("vt", "vt\nI1 0 n1 DC 1e-3\nD1 n1 0 dref\n.model dref D(IS=1e-14 N=1)\n.tran 1u 2u\n", "v(n1)");
    if (rows.empty() || rows.back().size() < 2) return std::nan("");
    return rows.back()[1] / std::log(1e-3 / 1e-14 + 1.0);
}

std::string pwl(const std::vector<double>& t, const std::vector<double>& v) {
    std::string s = "PWL(";
    // Writes each time followed by its value, separated by spaces.
    for (std::size_t k = 0; k < t.size(); ++k) s += (k ? " " : "") + num(t[k]) + " " + num(v[k]);
    return s + ")";
}

TEST(StageNgspice, DiodeNetworkFollowsTheSameTransient) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice not installed";
    const double vt = ngspice_vt();
    ASSERT_TRUE(std::isfinite(vt));
    const double h = 1.0 / 192000.0;
    // 1920 steps of 1/192000 s make 10 ms.
    const int steps = 1920;  // 10 ms
    std::vector<double> t(steps + 1), u(steps + 1), b(steps + 1);
    for (int k = 0; k <= steps; ++k) {
        t[k] = k * h;
        // The sources ramp up over 2 ms, so the transient does not begin with a jump.
        const double env = std::min(1.0, t[k] / 2e-3);
        u[k] = env * (4.0 * std::sin(2 * std::numbers::pi * 1000 * t[k]) + 1.5 * std::sin(2 * std::numbers::pi * 170 * t[k]));
        b[k] = env * 0.8 * std::sin(2 * std::numbers::pi * 300 * t[k]);
    }
    std::string deck = "stage network\n";
    deck += "VU u 0 " + pwl(t, u) + "\nVB b 0 " + pwl(t, b) + "\n";
    deck += "ROUT u drive 220\nD1 drive shunt dst\nD2 drive c1 dst\nD3 drive c5 dst\nD4 shunt c1 dst\n";
    deck += "C1 c1 0 1u\nR1 c1 0 1meg\nC5 c5 0 5u\nR5 c5 0 90k\nRSH shunt out 1.8k\nC01 out 0 0.1u\nRB b out 470k\n";
    // Setting N to kStageNvt/vt makes ngspice's N·Vt equal the stage's nVt, whatever temperature
    // ngspice assumes.
    deck += ".model dst D(IS=4.1e-9 N=" + num(kStageNvt / vt) + ")\n";
    deck += ".options reltol=1e-7 abstol=1e-14 vntol=1e-10 gmin=1e-16\n";
    // The internal step is capped at h/16, and uic starts every node from 0 V.
    deck += ".tran " + num(h) + " " + num(steps * h) + " 0 " + num(h / 16) + " uic\n";
    const auto rows = run("net", deck, "v(drive) v(c1) v(c5) v(shunt) v(out)");
    // The run must give one row per sample, including t = 0.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps + 1));

    auto made = StageModel::create(h, ModelParams{});
    ASSERT_TRUE(made.has_value());
    StageModel s = *made;
    // With the exact reverse law, the stage matches ngspice's diodes.
    s.fast = false;
    s.v_drive = 0.0;  // the deck starts from all nodes at 0 V
    double worst = 0.0;
    double swing = 0.0;
    for (int k = 1; k <= steps; ++k) {
        // Row k of the ngspice output matches the state after k steps.
        s.network_step(u[k], 220.0, b[k], h);
        const double mine[5] = {s.v_drive, s.v_c1, s.v_c5, s.v_shunt, s.v_out};
        for (int n = 0; n < 5; ++n) {
            // The columns follow the order of the saves, after the time column.
            worst = std::max(worst, std::abs(mine[n] - rows[k][1 + n]));
            swing = std::max(swing, std::abs(rows[k][1 + n]));
        }
    }
    std::printf("largest node difference %.3g V over a swing of %.3g V\n", worst, swing);
    // The node voltages must agree to within 1 mV over the whole run.
    EXPECT_LT(worst, 1e-3);
    EXPECT_GT(swing, 1.0);  // the diodes did conduct
    EXPECT_EQ(s.failures, 0u);
}

}  // namespace
}  // namespace solver::front_back
