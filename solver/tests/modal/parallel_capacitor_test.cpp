// Capacitors in parallel: a network of band resonators discretised by the
// trapezoidal rule, in which every paralleled pair adds a mode at exactly
// λ = −1 (current circulating between the two capacitors) that the input cannot
// excite and the output cannot see. The modal model must decompose it, prune
// those modes, verify, and still carry their state across a swap.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "solver/linear_model.hpp"
#include "solver/modal/eigen_decompose.hpp"
#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {
namespace {

struct Resistor {
    int a, b;  // -1 is ground
    double ohms;
};
struct Capacitor {
    int a, b;
    double farads;
};
struct Gyrator {  // current g·v_b into a, −g·v_a into b
    int a, b;
    double siemens;
};

struct Network {
    int nodes = 0;
    int input = 0;  // driven through input_ohms from the source
    int output = 0;
    double input_ohms = 1e3;
    std::vector<Resistor> resistors;
    std::vector<Capacitor> capacitors;
    std::vector<Gyrator> gyrators;
};

// A main node with one series resonator per band (series capacitor, loss
// resistor, gyrator-simulated inductor), an output RC, and in the bands listed
// in `paired` the series capacitor split into two in parallel.
Network band_network(const std::vector<bool>& paired) {
    Network net;
    const int main = net.nodes++;
    net.input = main;
    net.resistors.push_back({main, -1, 47e3});
    const int out = net.nodes++;
    net.output = out;
    net.resistors.push_back({main, out, 2.2e3});
    net.capacitors.push_back({out, -1, 1e-9});
    net.resistors.push_back({out, -1, 100e3});
    double f = 31.5;
    for (std::size_t band = 0; band < paired.size(); ++band, f *= std::pow(2.0, 1.0 / 3.0)) {
        const double inductance = 0.5 * std::pow(f / 31.5, -0.6);  // henries, falling with frequency
        const double series = 1.0 / (std::pow(2.0 * M_PI * f, 2) * inductance);
        const int p = net.nodes++;
        const int q = net.nodes++;
        const int r = net.nodes++;
        if (paired[band]) {
            net.capacitors.push_back({main, p, 0.4 * series});
            net.capacitors.push_back({main, p, 0.6 * series});
        } else {
            net.capacitors.push_back({main, p, series});
        }
        net.resistors.push_back({p, r, 300.0 + 20.0 * static_cast<double>(band)});
        // Inductor L at r from a gyrator of g = 1 mS and a capacitor L·g² at q.
        const double g = 1e-3;
        net.gyrators.push_back({r, q, g});
        net.capacitors.push_back({q, -1, inductance * g * g});
        net.resistors.push_back({q, -1, 1e7});
    }
    return net;
}

// One trapezoidal sample with the capacitors' history sources J as the state:
// the current from a to b through a capacitor is G·(v_a − v_b) + J with
// G = 2C/h, and afterwards J ← −2G·(v_a − v_b) − J.
struct Step {
    std::vector<double> state;
    double output = 0.0;
};

Step trapezoidal_step(const Network& net, double h, const std::vector<double>& j, double u) {
    const int n = net.nodes;
    Eigen::MatrixXd g = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n);
    auto conductance = [&](int a, int b, double y) {
        if (a >= 0) g(a, a) += y;
        if (b >= 0) g(b, b) += y;
        if (a >= 0 && b >= 0) {
            g(a, b) -= y;
            g(b, a) -= y;
        }
    };
    conductance(net.input, -1, 1.0 / net.input_ohms);
    rhs(net.input) += u / net.input_ohms;
    for (const Resistor& r : net.resistors) conductance(r.a, r.b, 1.0 / r.ohms);
    for (std::size_t k = 0; k < net.capacitors.size(); ++k) {
        const Capacitor& c = net.capacitors[k];
        conductance(c.a, c.b, 2.0 * c.farads / h);
        if (c.a >= 0) rhs(c.a) -= j[k];
        if (c.b >= 0) rhs(c.b) += j[k];
    }
    for (const Gyrator& y : net.gyrators) {  // currents leaving: −g·v_b at a, +g·v_a at b
        g(y.a, y.b) -= y.siemens;
        g(y.b, y.a) += y.siemens;
    }
    const Eigen::VectorXd v = g.partialPivLu().solve(rhs);
    Step out;
    for (std::size_t k = 0; k < net.capacitors.size(); ++k) {
        const Capacitor& c = net.capacitors[k];
        const double across = (c.a >= 0 ? v(c.a) : 0.0) - (c.b >= 0 ? v(c.b) : 0.0);
        out.state.push_back(-4.0 * c.farads / h * across - j[k]);
    }
    out.output = v(net.output);
    return out;
}

// The state-space form by probing, as the engine's linearisation does.
LinearModel probe(const Network& net, double h) {
    const std::size_t n = net.capacitors.size();
    LinearModel lin;
    lin.n = n;
    lin.A.assign(n * n, 0.0);
    lin.C.assign(n, 0.0);
    lin.x0.assign(n, 0.0);
    std::vector<double> unit(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        unit[j] = 1.0;
        const Step s = trapezoidal_step(net, h, unit, 0.0);
        for (std::size_t i = 0; i < n; ++i) lin.A[i * n + j] = s.state[i];
        lin.C[j] = s.output;
        unit[j] = 0.0;
    }
    const Step s = trapezoidal_step(net, h, unit, 1.0);
    lin.B = s.state;
    lin.D = s.output;
    return lin;
}

std::vector<bool> every_other_band_paired(std::size_t bands, std::size_t pairs) {
    std::vector<bool> paired(bands, false);
    for (std::size_t k = 0; k < pairs; ++k) paired[2 * k] = true;
    return paired;
}

bool at_minus_one(double re, double im) { return std::hypot(re + 1.0, im) < 1e-9; }

constexpr double kStep = 1.0 / 96000.0;

TEST(ParallelCapacitors, ModesAtMinusOneAreFoundExactlyAndTheRestInside) {
    const LinearModel lin = probe(band_network(every_other_band_paired(29, 14)), kStep);
    ASSERT_EQ(lin.n, 1u + 29u * 2u + 14u);
    const auto eig = eigen_decompose(lin.A, lin.n);
    ASSERT_TRUE(eig);
    std::size_t at_one = 0;
    double largest_other = 0.0;
    for (std::size_t k = 0; k < lin.n; ++k) {
        if (at_minus_one(eig->re[k], eig->im[k])) {
            ++at_one;
        } else {
            largest_other = std::max(largest_other, std::hypot(eig->re[k], eig->im[k]));
        }
    }
    EXPECT_EQ(at_one, 14u);
    EXPECT_LT(largest_other, 1.0 - 1e-6);

    // Eigen agrees on the spectrum: the same number of eigenvalues at −1.
    const auto n = static_cast<Eigen::Index>(lin.n);
    const Eigen::MatrixXd a = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        lin.A.data(), n, n);
    Eigen::EigenSolver<Eigen::MatrixXd> reference(a, false);
    std::size_t reference_at_one = 0;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (at_minus_one(reference.eigenvalues()(i).real(), reference.eigenvalues()(i).imag())) ++reference_at_one;
    }
    EXPECT_EQ(reference_at_one, 14u);
}

TEST(ParallelCapacitors, PlugInThresholdPrunesExactlyTheUnreachableModes) {
    const LinearModel lin = probe(band_network(every_other_band_paired(29, 14)), kStep);
    const auto model = ModalModel::from_linear(lin, 1e-9);
    ASSERT_TRUE(model) << model.error();

    // Their weight is a rounding residue times 1e15: still far below the threshold.
    std::size_t positions_at_one = 0;  // real modes, or pairs split off by rounding
    for (const ModeEntry& m : model->modes) positions_at_one += at_minus_one(m.re, m.im) ? (m.im != 0.0 ? 2 : 1) : 0;
    EXPECT_EQ(positions_at_one, 14u);
    for (const RealMode& m : model->real_modes) EXPECT_FALSE(at_minus_one(m.lambda, 0.0)) << m.index;
    for (const ComplexMode& m : model->complex_modes) EXPECT_FALSE(at_minus_one(m.lambda_re, m.lambda_im)) << m.index;
    EXPECT_EQ(model->register_count, lin.n - 14);
    EXPECT_LT(model->pruned_fraction, 1e-9);

    // The plug-in's acceptance test, with a wide margin.
    const ModalCheck check = model->verify(lin, 256);
    const double ratio = check.max_difference / std::max(check.max_reference, 1e-9);
    EXPECT_LE(ratio, 1e-6);

    // Condition of the eigenvectors, for the record.
    double v_norm = 0.0, v_inv_norm = 0.0;
    for (std::size_t i = 0; i < lin.n; ++i) {
        double row = 0.0, row_inv = 0.0;
        for (std::size_t j = 0; j < lin.n; ++j) {
            row += std::fabs(model->V[i * lin.n + j]);
            row_inv += std::fabs(model->V_inv[i * lin.n + j]);
        }
        v_norm = std::max(v_norm, row);
        v_inv_norm = std::max(v_inv_norm, row_inv);
    }
    std::printf("parallel capacitors: n %llu, registers %llu, pruned fraction %.3g, verify ratio %.3g, cond(V) %.3g\n",
                static_cast<unsigned long long>(lin.n), static_cast<unsigned long long>(model->register_count),
                model->pruned_fraction, ratio, v_norm * v_inv_norm);
}

TEST(ParallelCapacitors, UnprunedModelFollowsTheRecursionAtNyquist) {
    // Input at half the sample rate is where a kept mode at −1 would resonate.
    const LinearModel lin = probe(band_network(every_other_band_paired(12, 5)), kStep);
    auto model = ModalModel::from_linear(lin, 0.0);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->register_count, lin.n);
    const std::size_t n = lin.n;
    std::mt19937_64 rng(61);
    std::normal_distribution<double> normal;
    std::vector<long double> x(n, 0.0L), next(n);
    double worst = 0.0, peak = 0.0;
    for (int i = 0; i < 4000; ++i) {
        const double u = (i % 2 == 0 ? 1.0 : -1.0) + 0.1 * normal(rng);
        long double y = static_cast<long double>(lin.D) * u;
        for (std::size_t k = 0; k < n; ++k) y += static_cast<long double>(lin.C[k]) * x[k];
        for (std::size_t r = 0; r < n; ++r) {
            long double s = static_cast<long double>(lin.B[r]) * u;
            for (std::size_t k = 0; k < n; ++k) s += static_cast<long double>(lin.A[r * n + k]) * x[k];
            next[r] = s;
        }
        x.swap(next);
        const double modal = run_modal_sample(*model, u);
        worst = std::max(worst, std::fabs(modal - static_cast<double>(y)));
        peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    EXPECT_LE(worst, 1e-9 * peak);
}

TEST(ParallelCapacitors, PrunedModesCarryTheirStateWithAlternatingSign) {
    // A state in which current circulates between paralleled capacitors: the
    // pruned −1 modes hold it and hand it on, flipping its sign every sample.
    const LinearModel lin = probe(band_network(every_other_band_paired(12, 5)), kStep);
    const std::size_t n = lin.n;
    auto model = ModalModel::from_linear(lin, 1e-9);
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->register_count, n - 5);

    std::mt19937_64 rng(62);
    std::normal_distribution<double> normal;
    std::vector<double> x(n), got(n), scratch(n);
    for (double& v : x) v = normal(rng) * 1e-6;
    model->load_physical_state(x);
    std::vector<long double> want(x.begin(), x.end()), next(n);
    std::uint64_t k = 0;
    for (const std::uint64_t target : {1u, 2u, 7u, 40u, 333u, 1000u}) {
        for (; k < target; ++k) {
            run_modal_sample(*model, 0.0);
            for (std::size_t r = 0; r < n; ++r) {
                long double s = 0.0L;
                for (std::size_t c = 0; c < n; ++c) s += static_cast<long double>(lin.A[r * n + c]) * want[c];
                next[r] = s;
            }
            want.swap(next);
        }
        model->to_physical_state(got, scratch);
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
            peak = std::max(peak, static_cast<double>(std::fabs(want[i])));
        }
        EXPECT_LE(worst, 1e-9 * peak) << "k " << k;
    }
    // The loaded state really had a circulating part for the pruned modes to carry.
    double circulating = 0.0, largest = 0.0;
    for (const ModeEntry& m : model->modes) {
        const double size = std::fabs(model->coords[m.index]) + (m.im != 0.0 ? std::fabs(model->coords[m.index + 1]) : 0.0);
        largest = std::max(largest, size);
        if (at_minus_one(m.re, m.im)) circulating = std::max(circulating, size);
    }
    EXPECT_GT(circulating, 1e-3 * largest);
}

}  // namespace
}  // namespace solver
