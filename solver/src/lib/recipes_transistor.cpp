// Recipes of bipolar transistors, N-channel JFETs and the P-channel transistor array.
#include <array>
#include <limits>

#include "solver/part_recipes.hpp"

namespace solver {
namespace {

// Per-row parameters copied into each Bjt: is, nf, bf and the npn polarity flag.
struct BjtType {
    double is;
    double nf;
    double bf;
    bool npn;
};

// Type rows 1 … 10 of the transistor table.
constexpr std::array<BjtType, 10> kBjtRows{{
    {1.1e-11, 1.33, 162.0, true},
    {1e-14, 1.0, 300.0, true},
    {1e-14, 1.0, 300.0, true},
    {8e-13, 1.18, 315.0, true},
    {1e-14, 1.0, 60.0, true},
    {1e-14, 1.0, 100.0, true},
    {1.25e-12, 1.25, 290.0, false},
    {1.25e-12, 1.25, 290.0, false},
    {1e-14, 1.0, 100.0, false},
    {1e-14, 1.0, 100.0, false},
}};

}  // namespace

RecipeResult bjt_recipe(const RecipeInput& in, const PartInfo& part, const NetlistComponent& comp, Elaboration& out) {
    const auto c = recipe::node(in, comp, "1");
    const auto b = recipe::node(in, comp, "2");
    const auto e = recipe::node(in, comp, "3");
    // Uses pins 1, 2 and 3 in that order. A row of 0 or above 10 skips the part silently, just
    // like an unresolved pin.
    if (!c || !b || !e || part.bjt_row < 1 || part.bjt_row > kBjtRows.size()) return {};
    const BjtType& type = kBjtRows[part.bjt_row - 1u];
    Bjt bjt{*c, *b, *e, type.is, type.nf, type.bf, 5.0, type.npn, in.context.two_q, 0.0, 0.0, std::nullopt};
    if (recipe::listed(in.params.followers, comp.ref)) {
        // Frozen later at a linearisation point taken from the DC solution.
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A NaN pair marks followers only; every other transistor keeps lin empty.
        bjt.lin = std::pair{nan, nan};
    }
    out.elements.push_back(bjt);
    if (in.params.noise_on) {
        if (const auto amp2 = recipe::flicker_amp2(in.params, comp.ref)) {
            Noise1f flicker;
            // The flicker source is placed between pins 2 and 3. It is added only with noise on
            // and a flicker_noise entry for this reference.
            flicker.a = *b;
            flicker.b = *e;
            flicker.amp2 = *amp2;
            out.elements.push_back(flicker);
        }
    }
    return {};
}

RecipeResult njfet_recipe(const RecipeInput& in, PartClass set, const NetlistComponent& comp, Elaboration& out) {
    const auto d = recipe::node(in, comp, "1");
    const auto g = recipe::node(in, comp, "2");
    const auto s = recipe::node(in, comp, "3");
    if (!d || !g || !s) return {};
    const ModelParams& p = in.params;
    // Both sets take beta, vp and lambda from params. Set A takes its next value from the context,
    // while set B uses the fixed 0.038778.
    if (set == PartClass::NjfetA) {
        out.elements.push_back(Njfet{*d, *g, *s, p.jfet_a_beta, p.jfet_a_vp, p.jfet_a_lambda, in.context.jfet_a_ns,
                                     in.context.four_kt, 0.0});
    } else {
        out.elements.push_back(Njfet{*d, *g, *s, p.jfet_b_beta, p.jfet_b_vp, p.jfet_b_lambda, 0.038778,
                                     in.context.four_kt, 0.0});
    }
    return {};
}

RecipeResult pmos_array_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    // Pin 7 is the shared third terminal of all six transistors; without it the whole array is
    // skipped.
    const auto source = recipe::node(in, comp, "7");
    if (!source) return {};
    // Six transistors: gate k, drain 15 − k; one with an unresolved pin is skipped alone.
    for (int k = 1; k <= 6; ++k) {
        const auto gate = recipe::node(in, comp, std::to_string(k));
        const auto drain = recipe::node(in, comp, std::to_string(15 - k));
        if (!gate || !drain) continue;
        // Every transistor gets the same fixed 4.2e-4, −1.0 and 0.01, with the drain pin first and
        // the gate pin second.
        out.elements.push_back(Pmos{*drain, *gate, *source, 4.2e-4, -1.0, 0.01});
    }
    return {};
}

}  // namespace solver
