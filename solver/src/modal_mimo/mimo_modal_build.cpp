// Building a many-input, many-output modal model: decompose, transform, split into modes.
#include <cmath>
#include <utility>

#include "solver/modal/eigen_decompose.hpp"
#include "solver/modal/invert_matrix.hpp"
#include "solver/modal_mimo/mimo_modal_model.hpp"

namespace solver {
namespace {

// r·k product of the r·n matrix x and the n·k matrix y, all row-major, summed in index order.
std::vector<double> multiply(const std::vector<double>& x, const std::vector<double>& y, std::size_t r, std::size_t n,
                             std::size_t k) {
    // Zero-filled output; each entry is the dot product of a row of x and a column of y.
    std::vector<double> out(r * k, 0.0);
    for (std::size_t i = 0; i < r; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            double sum = 0.0;
            for (std::size_t l = 0; l < n; ++l) sum += x[i * n + l] * y[l * k + j];
            out[i * k + j] = sum;
        }
    }
    return out;
}

// Copies one row of a row-major matrix, width entries long, to the end of to.
void append_row(std::vector<double>& to, const std::vector<double>& matrix, std::size_t row, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k) to.push_back(matrix[row * width + k]);
}

// Copies one column of a row-major matrix with the given width, rows entries long, to the end of
// to.
void append_column(std::vector<double>& to, const std::vector<double>& matrix, std::size_t column, std::size_t rows,
                   std::size_t width) {
    for (std::size_t j = 0; j < rows; ++j) to.push_back(matrix[j * width + column]);
}

// A discrete-time mode counts as unstable at a magnitude of 1 or more. For example, the pair 0.6 +
// 0.8i has magnitude exactly 1 and is rejected.
bool any_unstable(const MimoModalModel& model) {
    for (const double lambda : model.real_lambda) {
        if (std::abs(lambda) >= 1.0) return true;
    }
    for (const PairValue& lambda : model.pair_lambda) {
        if (std::hypot(lambda.re, lambda.im) >= 1.0) return true;
    }
    return false;
}

}  // namespace

// Diagonalises the state matrix: V⁻¹ maps the inputs and the drift into modes, and C·V maps the
// modes to the outputs. Each real eigenvalue or complex pair becomes one mode.
std::expected<MimoModalModel, std::string> MimoModalModel::from_linear(const MimoLinearModel& lin) {
    const std::size_t n = lin.n;
    auto eig = eigen_decompose(lin.a, n);
    if (!eig) return std::unexpected(std::string("eig: QR nekonvergovalo"));
    auto v_inv = invert_matrix(eig->V, n);
    if (!v_inv) return std::unexpected(std::string("eig: vlastné vektory sú singulárne"));

    // b_modal is n·m, c_modal is p·n and w_modal is n·1, all row-major.
    const std::vector<double> b_modal = multiply(*v_inv, lin.b, n, n, lin.m);
    const std::vector<double> c_modal = multiply(lin.c, eig->V, lin.p, n, n);
    const std::vector<double> w_modal = multiply(*v_inv, lin.w, n, n, 1);

    MimoModalModel model;
    std::size_t l = 0;
    while (l < n) {
        // A nonzero or NaN imaginary part takes indices l and l+1 as one pair, and the pair's
        // eigenvalue is read at l. Its two rows of b and two columns of c are stored back to back,
        // 2m and 2p entries per pair.
        if (eig->im[l] != 0.0 || std::isnan(eig->im[l])) {
            model.pair_lambda.push_back({eig->re[l], eig->im[l]});
            append_row(model.pair_b, b_modal, l, lin.m);
            append_row(model.pair_b, b_modal, l + 1, lin.m);
            append_column(model.pair_c, c_modal, l, lin.p, n);
            append_column(model.pair_c, c_modal, l + 1, lin.p, n);
            model.pair_w.push_back({w_modal[l], w_modal[l + 1]});
            model.pair_state.push_back({});
            // The starting index lets the state conversions scatter the pair to l and l+1 and
            // gather it back.
            model.pair_index.push_back(l);
            l += 2;
        } else {
            model.real_lambda.push_back(eig->re[l]);
            append_row(model.real_b, b_modal, l, lin.m);
            append_column(model.real_c, c_modal, l, lin.p, n);
            model.real_w.push_back(w_modal[l]);
            model.real_state.push_back(0.0);
            model.real_index.push_back(l);
            l += 1;
        }
    }
    // Checked before the remaining fields are filled, so an unstable model is only ever returned
    // as an error.
    if (any_unstable(model)) return std::unexpected(std::string("modálny model nie je stabilný (|λ| ≥ 1)"));

    model.d = lin.d;
    model.y0 = lin.y0;
    model.x_op = lin.x_op;
    // V is moved only after multiply has made its last read of it.
    model.v = std::move(eig->V);
    model.v_inv = std::move(*v_inv);
    model.n = n;
    model.m = lin.m;
    model.p = lin.p;
    return model;
}

}  // namespace solver
