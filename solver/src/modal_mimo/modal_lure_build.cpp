// Building a modal Lur'e model: channel inputs as output differences, then the modal part.
#include <cmath>
#include <utility>

#include "solver/modal_mimo/modal_lure.hpp"

namespace solver {
namespace {

// Keeps the first q rows (each `width` wide) and appends, per channel j, row q+2j minus row q+2j+1.
std::vector<double> external_then_differences(const std::vector<double>& rows, std::size_t q, std::size_t channels,
                                              std::size_t width) {
    // The output has q + channels rows. Example: with q = 1 and channels = 2, row 0 is kept, then
    // come row 1 minus row 2 and row 3 minus row 4.
    std::vector<double> out(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(q * width));
    for (std::size_t j = 0; j < channels; ++j) {
        const std::size_t plus = (q + 2 * j) * width;
        const std::size_t minus = (q + 2 * j + 1) * width;
        for (std::size_t k = 0; k < width; ++k) out.push_back(rows[plus + k] - rows[minus + k]);
    }
    return out;
}

// Gives the element's current (e - knee·depth·tanh(e/knee))·conductance and its slope, both taken
// at e_op. With depth 0 both become linear: the current is e_op·conductance and the slope is
// conductance.
LureChannel channel_at(const LureChannelParams& params, double e_op) {
    const double t = std::tanh(e_op / params.knee);
    return LureChannel{params.conductance,
                       params.knee,
                       params.depth,
                       e_op,
                       (e_op - params.knee * params.depth * t) * params.conductance,
                       (1.0 - (1.0 - t * t) * params.depth) * params.conductance};
}

}  // namespace

// The probe's inputs are the external ones followed by one per channel. Its outputs are q external
// ones followed by two per channel, and the difference of those two is what the channel's element
// sees.
std::expected<ModalLure, std::string> ModalLure::create(const MimoLinearModel& probe, std::size_t external_inputs,
                                                        std::span<const LureChannelParams> params) {
    const std::size_t b = params.size();
    // The input count must match exactly, and the outputs must cover two per channel; the indexing
    // below relies on both.
    if (probe.m != external_inputs + b || probe.p < 2 * b) {
        return std::unexpected(std::string("ModalLure: rozmer sondy nesedí"));
    }
    const std::size_t q = probe.p - 2 * b;

    MimoLinearModel lin;
    lin.a = probe.a;
    lin.b = probe.b;
    lin.w = probe.w;
    lin.x_op = probe.x_op;
    // Only the output side changes. a, b, w and x_op pass through, while c, d and y0 shrink from q
    // + 2b rows to q + b.
    lin.c = external_then_differences(probe.c, q, b, probe.n);
    lin.d = external_then_differences(probe.d, q, b, probe.m);
    lin.y0 = external_then_differences(probe.y0, q, b, 1);
    lin.n = probe.n;
    lin.m = probe.m;
    lin.p = q + b;

    auto modal = MimoModalModel::from_linear(lin);
    if (!modal) return std::unexpected(std::move(modal.error()));

    ModalLure model;
    model.modal = std::move(*modal);
    // Each channel is linearised at its operating voltage, which is the reduced y0 entry for that
    // channel.
    for (std::size_t j = 0; j < b; ++j) model.channels.push_back(channel_at(params[j], lin.y0[q + j]));
    // d_nn is the b·b block of D from the channel inputs to the channel outputs. This is the
    // direct coupling that the per-sample Newton solve has to handle.
    model.d_nn.assign(b * b, 0.0);
    for (std::size_t i = 0; i < b; ++i) {
        for (std::size_t k = 0; k < b; ++k) model.d_nn[i * b + k] = lin.d[(q + i) * lin.m + external_inputs + k];
    }
    // The per-sample buffers are sized once here, to the input, output and channel counts.
    model.u.assign(lin.m, 0.0);
    model.y.assign(lin.p, 0.0);
    model.v.assign(b, 0.0);
    model.v_prev.assign(b, 0.0);
    model.e0.assign(b, 0.0);
    model.jac.assign(b * b, 0.0);
    model.resid.assign(b, 0.0);
    model.inputs = external_inputs;
    model.outputs = q;
    model.channel_count = b;
    return model;
}

// Maps the StateProbe fields onto MimoLinearModel: u becomes the input count m, m becomes the
// output count p, drift becomes w and x0 becomes the operating point.
std::expected<ModalLure, std::string> ModalLure::create(const StateProbe& probe, std::size_t external_inputs,
                                                        std::span<const LureChannelParams> params) {
    // Checked before the copy so that a mismatched probe is never indexed.
    if (probe.u != external_inputs + params.size() || probe.m < 2 * params.size()) {
        return std::unexpected(std::string("ModalLure: rozmer sondy nesedí"));
    }
    MimoLinearModel lin;
    lin.a = probe.a;
    lin.b = probe.b;
    lin.c = probe.c;
    lin.d = probe.d;
    lin.w = probe.drift;
    lin.x_op = probe.x0;
    lin.y0 = probe.y0;
    lin.n = static_cast<std::size_t>(probe.n);
    lin.m = static_cast<std::size_t>(probe.u);
    lin.p = static_cast<std::size_t>(probe.m);
    return create(lin, external_inputs, params);
}

// v and v_prev are cleared too, since step extrapolates the next channel guess from them.
void ModalLure::clear_state() noexcept {
    modal.clear_state();
    for (double& x : v) x = 0.0;
    for (double& x : v_prev) x = 0.0;
}

void ModalLure::to_physical_state(std::span<double> x, std::span<double> work) const noexcept {
    modal.to_physical_state(x, work);
}

// Loading a state also drops the channel history, because v and v_prev belong to the previous
// trajectory.
void ModalLure::load_physical_state(std::span<const double> x, std::span<double> work) noexcept {
    modal.load_physical_state(x, work);
    for (double& c : v) c = 0.0;
    for (double& c : v_prev) c = 0.0;
}

}  // namespace solver
