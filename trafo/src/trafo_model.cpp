// The transformer constants from a parameter text, and the built-in sets.
#include "trafo/trafo_model.hpp"

#include <cstdio>
#include <cstdlib>

#include "trafo/embedded_params.hpp"
#include "trafo/param_text.hpp"

namespace trafo {

std::expected<TrafoModel, std::string> parse_trafo_params(std::string_view text) {
    const TrafoParamMap params = read_param_text(text);
    TrafoModel model;
    double* const fields[16] = {&model.n1, &model.ratio, &model.ae, &model.le, &model.lg, &model.rp,
                                &model.rsec, &model.rl, &model.llk, &model.cs, &model.rc, &model.rs,
                                &model.ms, &model.a, &model.k, &model.c};
    for (std::size_t i = 0; i < 16; ++i) {
        auto value = trafo_param(params, TRAFO_PARAM_KEYS[i]);
        if (!value) return std::unexpected(std::move(value.error()));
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
