// Test tooling: an elaborated circuit written element by element as an ngspice transient deck.
//
// The deck carries the same device laws as the solver: resistors, capacitors, Norton
// supplies, series-resistance diodes (SPICE diodes with IS, N, RS at the temperature whose
// thermal voltage is 0.02585 V) and two-stage op-amps as behavioural current sources
// (transconductance with current limit, soft clamp of the inner node, output stage with its
// dead band). Like the solver it puts 1 GΩ from every node to ground. The engine inputs
// become sine current sources into the input nets' 100 Ω resistors. The blocks' loads are
// resistors; one with a target reads it through a unity buffer, as a block reads another
// block's node without loading it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elaborate.hpp"

namespace solver::rt_fast::test {

inline bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

inline std::string spice_number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

struct SpiceSine {
    double amplitude = 0.0;  // engine input x; inputs 0 and 1 get x/2 and −x/2 [V]
    double frequency = 0.0;  // [Hz]
};

// The deck's devices for circuit and record (transient form), without analysis lines.
inline std::expected<std::string, std::string> spice_devices(const Circuit& circuit, const ModelParams& params,
                                                             std::span<const BlockDesc> blocks,
                                                             const SpiceSine& sine) {
    const auto elab = elaborate(circuit, params, true);
    if (!elab) return std::unexpected(elab.error());
    const auto n = [](Node k) { return k == 0 ? std::string("0") : "n" + std::to_string(k); };
    std::ostringstream d;
    std::size_t id = 0;
    for (const Element& e : elab->elements) {
        ++id;
        const std::string tag = std::to_string(id);
        if (const auto* r = std::get_if<R>(&e)) {
            d << "R" << tag << " " << n(r->a) << " " << n(r->b) << " " << spice_number(1.0 / r->g) << "\n";
        } else if (const auto* s = std::get_if<Isrc>(&e)) {
            d << "I" << tag << " " << n(s->b) << " " << n(s->a) << " " << spice_number(s->i) << "\n";
        } else if (const auto* dd = std::get_if<DiodeRs>(&e)) {
            d << "D" << tag << " " << n(dd->a) << " " << n(dd->k) << " dm" << tag << "\n.model dm" << tag
              << " D(IS=" << spice_number(dd->is_) << " N=" << spice_number(dd->n) << " RS=" << spice_number(dd->rs)
              << ")\n";
        } else if (const auto* op = std::get_if<OpAmp2>(&e)) {
            const std::string gm = spice_number(op->gm), il = spice_number(op->ilim), vm = spice_number(op->vmax);
            const std::string x = "V(" + n(op->x) + ")";
            d << "BI" << tag << " 0 " << n(op->x) << " I=max(min(" << gm << "*(V(" << n(op->p) << ")-V(" << n(op->m)
              << ")+" << spice_number(op->voff) << ")," << il << "),-" << il << ")\n";
            const std::string bound = spice_number(1.0 + op->vmax);
            d << "BC" << tag << " " << n(op->x) << " 0 I=" << gm << "*(max(" << x << "-" << bound << ",0)+min(" << x
              << "+" << bound << ",0))\n";
            const std::string c = "max(min(" + x + "," + vm + "),-" + vm + ")";
            const std::string e_o = "(V(" + n(op->o) + ")-" + c + ")";
            d << "BO" << tag << " " << n(op->o) << " 0 I=" << spice_number(op->gout) << "*(" << e_o << "-"
              << spice_number(op->vdb * op->kdb) << "*tanh(" << e_o << "/" << spice_number(op->vdb) << "))\n";
        } else {
            return std::unexpected("spice: element without a SPICE form: " + element_text(e));
        }
    }
    for (const CapacitorEntry& c : elab->capacitors) {
        d << "C" << ++id << " " << n(c.a) << " " << n(c.b) << " " << spice_number(c.c) << "\n";
    }
    for (const BlockDesc& b : blocks) {
        for (const BlockLoad& l : b.loads) {
            const std::string from = n(circuit.nodes.at(std::string(l.name)));
            std::string to = "0";
            if (!l.target.empty()) {
                to = "buf" + std::to_string(++id);
                d << "E" << to << " " << to << " 0 " << n(circuit.nodes.at(std::string(l.target))) << " 0 1\n";
            }
            d << "RL" << ++id << " " << from << " " << to << " " << spice_number(l.value) << "\n";
        }
    }
    for (Node k = 1; k < circuit.node_count; ++k) d << "RG" << k << " " << n(k) << " 0 1e9\n";
    const double g_in = 1.0 / params.input_resistance;
    const Node in1 = circuit.nodes.at(params.input1_net);
    const Node in2 = circuit.nodes.at(params.input2_net);
    d << "IA 0 " << n(in1) << " SIN(0 " << spice_number(0.5 * sine.amplitude * g_in) << " "
      << spice_number(sine.frequency) << ")\n";
    d << "IB 0 " << n(in2) << " SIN(0 " << spice_number(-0.5 * sine.amplitude * g_in) << " "
      << spice_number(sine.frequency) << ")\n";
    return d.str();
}

// Runs a transient of `seconds` and returns node `out` sampled every `step` seconds from 0.
inline std::expected<std::vector<double>, std::string> spice_transient(const Circuit& circuit,
                                                                       const ModelParams& params,
                                                                       std::span<const BlockDesc> blocks,
                                                                       const SpiceSine& sine, Node out, double step,
                                                                       double seconds, double max_step) {
    auto devices = spice_devices(circuit, params, blocks, sine);
    if (!devices) return std::unexpected(devices.error());
    std::random_device seed;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kuv-rt-fast-spice-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(dir);
    const auto data = dir / "out.txt";
    std::ostringstream deck;
    deck << "fast board transient\n"
         << *devices << ".options gmin=1e-15 reltol=1e-4 vntol=1e-7 abstol=1e-12 temp=26.8269 tnom=26.8269\n"
         << ".control\nset noaskquit\ntran " << spice_number(step) << " " << spice_number(seconds) << " 0 "
         << spice_number(max_step) << "\nlinearize v(n" << out << ")\nwrdata " << data.string() << " v(n" << out
         << ")\nquit\n.endc\n.end\n";
    const auto deck_path = dir / "deck.cir";
    std::ofstream(deck_path) << deck.str();
    const std::string command = "ngspice -b " + deck_path.string() + " > " + (dir / "log.txt").string() + " 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    std::ifstream in(data);
    std::vector<double> y;
    double t = 0.0, v = 0.0;
    while (in >> t >> v) y.push_back(v);
    if (y.empty()) {
        std::ifstream log(dir / "log.txt");
        std::ostringstream text;
        text << log.rdbuf();
        std::filesystem::remove_all(dir);
        return std::unexpected("ngspice wrote no result; its output:\n" + text.str().substr(0, 4000));
    }
    std::filesystem::remove_all(dir);
    return y;
}

}  // namespace solver::rt_fast::test
