// The transformer constants from a parameter text, and the built-in sets.
#include "trafo/trafo_model.hpp"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>

#include "trafo/embedded_params.hpp"
#include "trafo/param_text.hpp"

namespace trafo {
namespace {

// The keys the core step divides by: turns, shape and pinning, stray capacitance, load, leakage
// inductance and core-loss resistance.
bool divides_by(std::string_view key) {
    for (const std::string_view k : {"n1", "a", "k", "cs", "rl", "llk", "rc"}) {
        if (k == key) return true;
    }
    return false;
}

}  // namespace

std::expected<TrafoModel, std::string> parse_trafo_params(std::string_view text) {
    const TrafoParamMap params = read_param_text(text);
    TrafoModel model;
    double* const fields[16] = {&model.n1, &model.ratio, &model.ae, &model.le, &model.lg, &model.rp,
                                &model.rsec, &model.rl, &model.llk, &model.cs, &model.rc, &model.rs,
                                &model.ms, &model.a, &model.k, &model.c};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string_view key = TRAFO_PARAM_KEYS[i];
        auto value = trafo_param(params, key);
        if (!value) return std::unexpected(std::move(value.error()));
        // Anything not finite poisons the core step, and it divides by some of the values.
        if (!std::isfinite(*value) || (divides_by(key) && !(*value > 0.0))) {
            return std::unexpected("params.txt: neplatná hodnota `" + std::string(key) + "`");
        }
        *fields[i] = *value;
    }
    return model;
}

TrafoModel TrafoModel::embedded(bool use_set_b) {
    auto model = parse_trafo_params(use_set_b ? TRAFO_PARAMS_SET_B : TRAFO_PARAMS_SET_A);
    if (!model) {
        // The built-in texts hold every key; reaching this is a broken build.
        std::fprintf(stderr, "%s\n", model.error().c_str());
        std::abort();
    }
    return *model;
}

}  // namespace trafo
