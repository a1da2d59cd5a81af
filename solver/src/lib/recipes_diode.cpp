// Recipes of the diode, zener and LED-type parts; value texts choose their laws.
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/part_names.hpp"
#include "solver/fnv.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/part_recipes.hpp"

namespace solver {
namespace {

// Value texts are matched by hash, so a diode only gets a special law when its value text equals
// one of these board strings exactly.
constexpr std::uint64_t kDiodeSeriesRs = fnv1a64(board::kValueDiodeSeriesRs);
constexpr std::uint64_t kDiodeTypeA = fnv1a64(board::kValueDiodeTypeA);
constexpr std::uint64_t kDiodeTypeB = fnv1a64(board::kValueDiodeTypeB);
constexpr std::uint64_t kDiodeTypeC = fnv1a64(board::kValueDiodeTypeC);
constexpr std::uint64_t kZener11 = fnv1a64(board::kValueZener11);
constexpr std::uint64_t kLedTypeA = fnv1a64(board::kValueLedTypeA);
constexpr std::uint64_t kLedTypeB = fnv1a64(board::kValueLedTypeB);

// The same exact linear match as recipe::listed, but over a board-supplied span of string views.
bool in_board_list(std::span<const std::string_view> list, std::string_view ref) {
    for (std::string_view name : list) {
        if (name == ref) return true;
    }
    return false;
}

}  // namespace

// Pin 1 is read as the cathode and pin 2 as the anode, and the element receives the anode first.
// The value text selects the law; any unlisted text keeps the default of is 2.5e-9 and n 1.75.
RecipeResult diode_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto cathode = recipe::node(in, comp, "1");
    const auto anode = recipe::node(in, comp, "2");
    if (!cathode || !anode) return {};
    const std::uint64_t type = fnv1a64(comp.value);
    if (type == kDiodeSeriesRs) {
        // The draw depends only on the seed and the reference, so it repeats for the same board.
        // Saturation current becomes is0 scaled by 1 + (2u − 1)·spread; for example, u = 0.75 and
        // a spread of 0.2 give 1.1 × diode_rs_is0.
        const double u = hash_uniform(in.context.mixed_seed, comp.ref);
        const double is = (1.0 + (2.0 * u - 1.0) * in.params.diode_is_spread) * in.context.diode_rs_is0;
        out.elements.push_back(DiodeRs{*anode, *cathode, is, in.context.diode_rs_n, in.params.diode_rs});
        return {};
    }
    double is = 2.5e-9;
    double n = 1.75;
    // The board's ideal-law list is checked before the value type, so a listed diode gets is 1e-14
    // and n 1 whatever its value text says.
    if (in_board_list(board::ideal_law_diodes(), comp.ref)) {
        is = 1e-14;
        n = 1.0;
    } else if (type == kDiodeTypeA || type == kDiodeTypeC) {
        is = 1e-9;
        n = 1.9;
    } else if (type == kDiodeTypeB) {
        is = 2e-6;
        n = 1.3;
    }
    out.elements.push_back(Diode{*anode, *cathode, is, n, std::nullopt});
    return {};
}

RecipeResult zener_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto cathode = recipe::node(in, comp, "1");
    const auto anode = recipe::node(in, comp, "2");
    if (!cathode || !anode) return {};
    // Any value text other than the one named string gets 15.7 V. The voltage goes into the last
    // Diode field, which the other diode recipes leave empty.
    const double vz = fnv1a64(comp.value) == kZener11 ? 11.221 : 15.7;
    out.elements.push_back(Diode{*anode, *cathode, 1e-9, 1.7, vz});
    return {};
}

RecipeResult led_recipe(const RecipeInput& in, const NetlistComponent& comp, Elaboration& out) {
    const auto cathode = recipe::node(in, comp, "1");
    const auto anode = recipe::node(in, comp, "2");
    if (!cathode || !anode) return {};
    const std::uint64_t type = fnv1a64(comp.value);
    // Type A gets 2.7e-16 and type B gets 1.2e-27; any other value text gets 1e-20. The emission
    // coefficient is 2 for every LED.
    const double is = type == kLedTypeA ? 2.7e-16 : (type == kLedTypeB ? 1.2e-27 : 1e-20);
    out.elements.push_back(Diode{*anode, *cathode, is, 2.0, std::nullopt});
    return {};
}

}  // namespace solver
