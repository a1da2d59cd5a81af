// DC gain, gain-bandwidth, slew rate and offsets of the two-stage op-amp elements, read from their fields.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "all_classes_fixture.hpp"
#include "reference_hash.hpp"
#include "solver/board/part_names.hpp"
#include "solver/elaborate.hpp"

namespace solver {
namespace {

using namespace solver::board;

// The figures of one unit: the OpAmp2, the conductance and the capacitor on its x node.
struct Figures {
    double dc_gain;  // gm / g
    double gbw;      // gm / (2π C) [Hz]
    double slew;     // ilim / C [V/s]
    // A copy of the op-amp element, so tests can read voff, ilim and vmax directly.
    OpAmp2 element;
};

// The figures need the OpAmp2 driving output, an R from its x node to node 0 placed directly after
// it, and a capacitor from x to node 0; a missing or misplaced R ends the search with nullopt,
// while a missing capacitor lets the search go on to later elements.
std::optional<Figures> figures_of(const Elaboration& e, Node output) {
    for (std::size_t i = 0; i < e.elements.size(); ++i) {
        const auto* amp = std::get_if<OpAmp2>(&e.elements[i]);
        if (!amp || amp->o != output) continue;
        const auto* load = i + 1 < e.elements.size() ? std::get_if<R>(&e.elements[i + 1]) : nullptr;
        if (!load || load->a != amp->x || load->b != 0) return std::nullopt;
        for (const CapacitorEntry& c : e.capacitors) {
            if (c.a == amp->x && c.b == 0) {
                // A slew of 3e-5 A over 1e-11 F is 3e6 V/s, the value expected for A1.
                return Figures{amp->gm / load->g, amp->gm / (2.0 * std::numbers::pi * c.c), amp->ilim / c.c, *amp};
            }
        }
    }
    return std::nullopt;
}

// Tolerance is 1e-12 of the wanted value, so a zero want demands exact equality.
void expect_rel(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, std::abs(want) * 1e-12) << what;
}

// Every typed op-amp part, plus a module and a compensated one, on one board.
testing::FixtureBoard typed_board() {
    // Each unit's output pin shares a net with its minus pin and its plus pin sits on I, so every
    // unit is a follower; A6's pins 1 and 8 carry CC and the module's pin 12 carries CM to ground.
    testing::FixtureBoard b;
    b.comp("A1", "", kPartOpAmpT1, {{"3", "I"}, {"2", "O1"}, {"6", "O1"}})
        .comp("A2", "", kPartOpAmpT2, {{"3", "I"}, {"2", "O2"}, {"6", "O2"}})
        .comp("A3", "", kPartOpAmpT3D, {{"5", "I"}, {"6", "O3"}, {"7", "O3"}})
        .comp("A4", "", kPartOpAmpT3C, {{"3", "I"}, {"2", "O4"}, {"1", "O4"}})
        .comp("A5", "", kPartOpAmpT4, {{"3", "I"}, {"2", "O5"}, {"6", "O5"}})
        .comp("A6", "", kPartOpAmpT5, {{"3", "I"}, {"2", "O6"}, {"6", "O6"}, {"1", "CA"}, {"8", "CB"}})
        .comp("CC", "33p", kPartCapacitor, {{"1", "CA"}, {"2", "CB"}})
        .comp("A7", "", kPartOpAmpModule, {{"5", "I"}, {"4", "O7"}, {"10", "O7"}, {"12", "M12"}})
        .comp("CM", "220p", kPartCapacitor, {{"1", "M12"}, {"2", "GND"}})
        .comp("A8", "", kPartOpAmpQuad,
              {{"3", "I"}, {"2", "O8"}, {"1", "O8"}, {"12", "I"}, {"13", "O9"}, {"14", "O9"}});
    return b;
}

struct Expected {
    const char* out_net;
    const char* ref;
    const char* out_pin;
    double a0;      // DC gain at full gain ramp
    double gbw;     // [Hz]
    double slew;    // [V/s]
    double offset;  // [V] largest input offset
};

TEST(OpAmpFigures, TypedModuleAndGeneric) {
    const Circuit circuit = typed_board().circuit();
    // At 200000 typed and module parts keep their full gain; lower settings scale them by r, e.g.
    // 3000 gives r = 0.015 and A1's gain 45000 * 0.015 = 675, while the generic quad takes gain
    // directly.
    for (double gain : {200000.0, 45000.0, 3000.0}) {
        ModelParams p;
        p.two_stage_opamps = true;
        p.opamp_gain = gain;
        p.opamp_gbw = 3.1e6;
        p.opamp_slew = 1.3e7;
        p.seed = 5;
        const double r = std::min(gain / 200000.0, 1.0);
        const double cc = 1e-12 * 33.0;
        const double cm = 1e-12 * 220.0;
        // Only A8's two units follow opamp_gbw and opamp_slew; A6 and A7 take C from their
        // external capacitor, e.g. A6's gain-bandwidth 3e-5 / 33e-12 ≈ 9.09e5 Hz.
        const Expected cases[] = {
            {"O1", "A1", "6", 45000.0 * r, 5e6, 3e-5 / 1e-11, 0.002},
            {"O2", "A2", "6", 300000.0 * r, 5e6, 1.2e-4 / 1e-11, 0.003},
            {"O3", "A3", "7", 160000.0 * r, 1e6, 2.4e-5 / 3e-11, 0.001},
            {"O4", "A4", "1", 160000.0 * r, 1e6, 2.4e-5 / 3e-11, 0.001},
            {"O5", "A5", "6", 200000.0 * r, 1e6, 1.5e-5 / 3e-11, 0.001},
            {"O6", "A6", "6", 130000.0 * r, 3e-5 / cc, 1.5e-5 / cc, 0.001},
            {"O7", "A7", "10", 45000.0 * r, 0.003 / cm, 0.0015 / cm, 0.002},
            {"O8", "A8", "1", gain, 3.1e6, 1.3e7, 0.005},
            {"O9", "A8", "14", gain, 3.1e6, 1.3e7, 0.005},
        };
        const auto e = elaborate(circuit, p, true);
        ASSERT_TRUE(e) << e.error();
        for (const Expected& x : cases) {
            const std::string what = std::string(x.ref) + " at gain " + std::to_string(gain);
            const auto f = figures_of(*e, circuit.nodes.at(x.out_net));
            ASSERT_TRUE(f) << what;
            expect_rel(f->dc_gain, x.a0, what + " DC gain");
            expect_rel(f->gbw, x.gbw, what + " gain-bandwidth");
            expect_rel(f->slew, x.slew, what + " slew");
            // The offset is redrawn with seed 5 under the key ref + ".vio" + output pin, such as
            // A8.vio14 for the second quad unit, and 2u - 1 maps the draw onto [-offset, offset).
            const double u = testing::reference_uniform(testing::reference_mixed(5),
                                                        std::string(x.ref) + ".vio" + x.out_pin);
            EXPECT_EQ(f->element.voff, (2.0 * u - 1.0) * x.offset) << what << " offset";
        }
    }
}

// Checks the generic op-amp on OUT2 and the module on OUT5 at all_classes_params, with the offset
// draw for U2 keyed U2.vio1 under the mix of 0.
TEST(OpAmpFigures, AllClassesBoardAtTheBoardsSettings) {
    const Circuit circuit = testing::all_classes_board().circuit();
    const ModelParams p = testing::all_classes_params();
    const auto e = elaborate(circuit, p, true);
    ASSERT_TRUE(e) << e.error();
    const auto generic = figures_of(*e, circuit.nodes.at("OUT2"));
    ASSERT_TRUE(generic);
    expect_rel(generic->dc_gain, 200000.0, "generic DC gain");
    expect_rel(generic->gbw, 2.5e6, "generic gain-bandwidth");
    expect_rel(generic->slew, 1.3e7, "generic slew");
    const double u = testing::reference_uniform(testing::reference_mixed(0), "U2.vio1");
    EXPECT_EQ(generic->element.voff, (2.0 * u - 1.0) * 0.005);
    const auto module = figures_of(*e, circuit.nodes.at("OUT5"));
    ASSERT_TRUE(module);
    // The module's capacitor here gives 0.003 / 1e-10 = 3e7 Hz and a slew of 1.5e7 V/s.
    expect_rel(module->gbw, 0.003 / 1e-10, "module gain-bandwidth");
    expect_rel(module->slew, 0.0015 / 1e-10, "module slew");
}

// Listing a part in unlimited_opamps replaces its ilim with 1000 and vmax with 1e6, for a typed
// part, the module and both quad units alike; A1, not listed, keeps 3e-5 and 13.
TEST(OpAmpFigures, UnlimitedOpAmpsLoseLimitAndSwing) {
    const Circuit circuit = typed_board().circuit();
    ModelParams p;
    p.two_stage_opamps = true;
    p.unlimited_opamps = {"A2", "A7", "A8"};
    const auto e = elaborate(circuit, p, true);
    ASSERT_TRUE(e) << e.error();
    for (const char* net : {"O2", "O7", "O8", "O9"}) {
        const auto f = figures_of(*e, circuit.nodes.at(net));
        ASSERT_TRUE(f) << net;
        EXPECT_EQ(f->element.ilim, 1000.0) << net;
        EXPECT_EQ(f->element.vmax, 1e6) << net;
    }
    const auto limited = figures_of(*e, circuit.nodes.at("O1"));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->element.ilim, 3e-5);
    EXPECT_EQ(limited->element.vmax, 13.0);
}

}  // namespace
}  // namespace solver
