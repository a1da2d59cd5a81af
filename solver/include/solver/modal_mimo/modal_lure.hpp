// A linear modal model with static nonlinear elements in its feedback (a Lur'e structure).
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "solver/modal_mimo/lure_channel.hpp"
#include "solver/modal_mimo/mimo_linear_model.hpp"
#include "solver/modal_mimo/mimo_modal_model.hpp"
#include "solver/rt_blocks/state_probe.hpp"

namespace solver {

// Use:  1. create from a probe whose inputs are the external inputs followed by one
//          correction current per channel, and whose outputs are the external outputs
//          followed by two voltages per channel (their difference is the channel input)
//       2. step per sample (no allocation): Newton on the channels, then the modal update
//       3. on a hand-over: to_physical_state / load_physical_state.
struct ModalLure {
    MimoModalModel modal;               // m = inputs + channel_count, p = outputs + channel_count
    std::vector<LureChannel> channels;  // one per nonlinear element
    std::vector<double> d_nn;           // channel_count², feed-through channel output → channel input
    std::vector<double> u;              // work: full input vector (m)
    std::vector<double> y;              // work: linear outputs before the channel feed-through (p)
    std::vector<double> v;              // channel outputs of this sample [A]
    std::vector<double> v_prev;         // channel outputs of the previous sample [A]
    std::vector<double> e0;             // work: channel inputs without the channel feed-through
    std::vector<double> jac;            // work: Newton matrix, channel_count², row-major
    std::vector<double> resid;          // work: Newton residual, then the correction
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    std::size_t channel_count = 0;
    std::size_t max_iterations = 0;    // largest Newton iteration count of any sample
    std::size_t total_iterations = 0;  // over all samples

    // `external_inputs` ordinary inputs lead the probe's inputs. Errors: "ModalLure: rozmer
    // sondy nesedí" when the probe has not external_inputs + channels inputs or fewer than
    // two outputs per channel; the texts of MimoModalModel::from_linear.
    static std::expected<ModalLure, std::string> create(const MimoLinearModel& probe, std::size_t external_inputs,
                                                        std::span<const LureChannelParams> channels);

    // The same from a block-engine probe: its drift is the constant term, x0 the reference state.
    static std::expected<ModalLure, std::string> create(const StateProbe& probe, std::size_t external_inputs,
                                                        std::span<const LureChannelParams> channels);

    // One sample: exactly `inputs` values in, at least `outputs` slots out.
    void step(std::span<const double> in, std::span<double> out) noexcept;

    // Modal coordinates and channel values := 0 (the operating point).
    void clear_state() noexcept;

    void to_physical_state(std::span<double> x, std::span<double> work) const noexcept;

    // Loads the modal coordinates; the channel values restart from 0.
    void load_physical_state(std::span<const double> x, std::span<double> work) noexcept;
};

}  // namespace solver
