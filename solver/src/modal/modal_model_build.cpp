// Building a modal model from a linear model: decompose, check, project, prune.
#include <algorithm>
#include <cmath>
#include <optional>

#include "solver/modal/eigen_decompose.hpp"
#include "solver/modal/invert_matrix.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/number_text.hpp"

namespace solver {
namespace {

// Largest |A·V − V·Λ| and largest |A·V| over all entries (NaN entries skipped);
// a pair's 2×2 block is (re, im; -im, re).
struct Reconstruction {
    double err = 0.0;
    double norm = 0.0;
};

Reconstruction reconstruction_error(const LinearModel& lin, const EigenDecomposition& eig) {
    const std::size_t n = lin.n;
    const auto& V = eig.V;
    Reconstruction out;
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            double av = 0.0;
            for (std::size_t l = 0; l < n; ++l) av += lin.A[j * n + l] * V[l * n + k];
            double reference = 0.0;
            if (eig.im[k] == 0.0) {
                reference = V[j * n + k] * eig.re[k];
            } else if (eig.im[k] > 0.0) {  // first column of a pair
                reference = eig.re[k] * V[j * n + k] - eig.im[k] * V[j * n + k + 1];
            } else {  // second column of the pair that starts at k-1
                reference = eig.re[k - 1] * V[j * n + k] + eig.im[k - 1] * V[j * n + k - 1];
            }
            const double diff = std::fabs(av - reference);
            if (diff > out.err) out.err = diff;
            if (std::fabs(av) > out.norm) out.norm = std::fabs(av);
        }
    }
    return out;
}

// Output weight of a mode over its decay: |b|·|c| / (1 − |λ|), a mode on or
// outside the unit circle counting as if 1 − |λ| were 1e-15.
double mode_weight(double numerator, double re, double im) {
    const double margin = 1.0 - std::sqrt(re * re + im * im);
    return numerator / (margin > 1e-15 ? margin : 1e-15);
}

}  // namespace

std::expected<ModalModel, std::string> ModalModel::from_linear(const LinearModel& lin, double prune) {
    const std::size_t n = lin.n;
    std::optional<EigenDecomposition> eig = eigen_decompose(lin.A, n);
    if (!eig) return std::unexpected(std::string("eig: QR nekonvergovalo"));
    std::optional<std::vector<double>> v_inv = invert_matrix(eig->V, n);
    if (!v_inv) return std::unexpected(std::string("eig: vlastné vektory sú singulárne"));

    const Reconstruction rec = reconstruction_error(lin, *eig);
    if (rec.err > std::max(rec.norm, 1e-300) * 1e-8) {
        return std::unexpected("eig: rozklad nesedí (chyba " + plain_double(rec.err) + " voči " +
                               plain_double(rec.norm) + ")");
    }

    const auto& V = eig->V;
    const auto& re = eig->re;
    const auto& im = eig->im;
    std::vector<double> b(n, 0.0);
    std::vector<double> c(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) b[i] += (*v_inv)[i * n + k] * lin.B[k];
    }
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) c[k] += lin.C[j] * V[j * n + k];
    }

    ModalModel model;
    std::vector<double> weights;
    double total = std::fabs(lin.D);
    for (std::size_t k = 0; k < n; k += im[k] != 0.0 ? 2 : 1) {
        model.modes.push_back({k, re[k], im[k]});
        const double numerator =
            im[k] != 0.0 ? 2.0 * std::hypot(b[k], b[k + 1]) * std::hypot(c[k], c[k + 1]) : std::fabs(b[k] * c[k]);
        weights.push_back(mode_weight(numerator, re[k], im[k]));
        if (!std::isnan(weights.back())) total += weights.back();
    }

    double pruned = 0.0;
    for (std::size_t i = 0; i < model.modes.size(); ++i) {
        const double weight = weights[i];
        // A weight that is not a number (an overflowed gain times a zero one) marks a mode that
        // would only ever play NaN: it goes whatever the threshold, and counts in neither sum.
        if (std::isnan(weight)) continue;
        if (prune > 0.0 && weight < prune * total) {
            pruned += weight;
            continue;
        }
        const std::size_t k = model.modes[i].index;
        if (im[k] != 0.0) {
            model.complex_modes.push_back({k, re[k], im[k], b[k], b[k + 1], c[k], c[k + 1]});
        } else {
            model.real_modes.push_back({k, re[k], b[k], c[k]});
        }
    }

    model.real_states.assign(model.real_modes.size(), 0.0);
    model.complex_states.assign(model.complex_modes.size(), ComplexState{});
    model.coords.assign(n, 0.0);
    model.V = std::move(eig->V);
    model.V_inv = std::move(*v_inv);
    model.n = lin.n;
    model.D = lin.D;
    model.samples_since_load = 0;
    model.register_count = model.real_modes.size() + 2 * model.complex_modes.size();
    model.pruned_fraction = pruned / std::max(total, 1e-300);
    model.run_form = ModalRunForm::from_modes(model.real_modes, model.complex_modes);
    return model;
}

}  // namespace solver
