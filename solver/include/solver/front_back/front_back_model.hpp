// A board split into a front and a back netlist, each in its own real-time engine, with the
// back's feedback net reaching the front one sample late.
//
// Use:
//   1. build_blocks (block engines; the front's control stage runs as the hand-coded
//      StageModel), build_rt (whole-circuit engines, no stage) or build_decimated (block
//      engines, slow front blocks, no stage).
//   2. step(x) once per sample → the two outputs; allocates nothing.
//   3. update_front / update_back on parameter changes; install_lure / release_lure hand the
//      back part to a modal Lur'e model and back.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/front_back/stage_model.hpp"
#include "solver/modal_mimo/modal_lure.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/engine_facade.hpp"

namespace solver::front_back {

struct FrontBackModel {
    Circuit front_circuit;
    Circuit back_circuit;
    std::vector<double> lure_state{};  // one entry per capacitor companion of the back engine
    std::vector<double> lure_scratch{};// work vector of the same length
    std::vector<double> lure_out{};    // the installed lure's output slots, sized at install
    EngineFacade front;
    EngineFacade back;
    std::optional<StageModel> stage{};
    std::uint64_t front_out = 0;
    std::uint64_t front_tap = 0;
    std::uint64_t back_feedback = 0;
    std::uint64_t back_out1 = 0;
    std::uint64_t back_out2 = 0;
    std::uint64_t samples = 0;
    double feedback = 0.0;      // last back feedback voltage (front extra input 1)
    std::uint64_t stage_in1 = 0;
    std::uint64_t stage_in2 = 0;
    std::uint64_t monitor = 0;
    double stage_drive = 0.0;   // extrapolated stage output (front extra input 2)
    std::unique_ptr<ModalLure> lure{};
    bool lure_active = false;

    // Errors: parse and engine texts unchanged, "chýba net {}", a bad time step, and a
    // front record whose terminations are not the feedback net alone (the stage output may
    // follow it in the block build).
    static std::expected<FrontBackModel, std::string> build_blocks(std::string_view front_text,
                                                                   std::string_view back_text,
                                                                   const ModelParams& front_params,
                                                                   const ModelParams& back_params, double dt);
    static std::expected<FrontBackModel, std::string> build_rt(std::string_view front_text, std::string_view back_text,
                                                               const ModelParams& front_params,
                                                               const ModelParams& back_params, double dt);
    // Block engines without a stage; slow front blocks every max(decim, 1)-th sample.
    static std::expected<FrontBackModel, std::string> build_decimated(std::string_view front_text,
                                                                      std::string_view back_text,
                                                                      const ModelParams& front_params,
                                                                      const ModelParams& back_params, double dt,
                                                                      std::uint64_t decim);
    // The common tail: node look-ups and the exchange vectors.
    static std::expected<FrontBackModel, std::string> assemble(EngineFacade front, EngineFacade back,
                                                               Circuit front_circuit, Circuit back_circuit);

    std::pair<double, double> step(double x) noexcept { return step_back(step_front(x)); }
    double step_front(double x) noexcept;
    std::pair<double, double> step_back(double y) noexcept;

    std::expected<void, std::string> update_front(const ModelParams& params);
    std::expected<void, std::string> update_back(const ModelParams& params);

    // Installs `lure` in place of the back engine and returns the one installed before
    // (or nothing); hands `lure` back unchanged when it does not fit the back engine: a
    // whole-circuit back engine, a state count other than the back engine's companion
    // count, or external inputs other than two or fewer than three external outputs (the
    // back step feeds (y, tap) and reads feedback and the two outputs from the first three).
    std::unique_ptr<ModalLure> install_lure(std::unique_ptr<ModalLure> lure);
    // The back engine takes the state back; the lure stays installed, inactive.
    void release_lure() noexcept;

    double front_node_voltage(std::string_view name) const { return front.node_value(name); }
    double back_node_voltage(std::string_view name) const { return back.node_value(name); }
    double stage_output() const;
    double monitor_voltage() const;

    // Capacitor companions over all blocks of a block back engine at present (0 otherwise).
    std::size_t back_companion_count() const noexcept;
};

// Voltage of a node by the facade's own numbering (0 V for ground and unused nodes).
double facade_voltage(const EngineFacade& engine, std::uint64_t node) noexcept;

}  // namespace solver::front_back
