// The front/back model per sample, its parameter changes and read-outs.
#include <array>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_model.hpp"

namespace solver::front_back {
namespace {

// Merges the lambdas into one visitor for the std::visit below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Runs one step of whichever engine the facade holds, with the same inputs for both kinds.
void step_engine(EngineFacade& engine, double a, double b, std::span<const double> extra) noexcept {
    std::visit(Overloaded{[&](DescribedBlockEngine& e) { e.engine.step_with(a, b, extra); },
                          [&](RtModel& m) { m.step(a, b, extra); }},
               engine.engine);
}

}  // namespace

double facade_voltage(const EngineFacade& engine, std::uint64_t node) noexcept {
    if (const auto* blocks = std::get_if<DescribedBlockEngine>(&engine.engine)) {
        // A block engine is read straight from its solution vector, and an index past its end
        // reads 0.
        return node < blocks->engine.x.size() ? blocks->engine.x[node] : 0.0;
    }
    const RtModel& m = std::get<RtModel>(engine.engine);
    if (node >= m.node_map.size()) return 0.0;
    // node_map holds one more than the node's row in x, and 0 or less means the node has no row,
    // which reads as 0. For example, node_map[node] = 3 reads x[2].
    const std::int64_t v = m.node_map[node];
    return v > 0 ? m.x[static_cast<std::size_t>(v - 1)] : 0.0;
}

double FrontBackModel::step_front(double x) noexcept {
    // The stage's extra inputs are the feedback from the last step_back and the stage_drive from
    // the previous sample.
    ++samples;
    if (stage) {
        const std::array<double, 2> extra{feedback, stage_drive};
        step_engine(front, x, 0.0, extra);
        stage->step(facade_voltage(front, stage_in1), facade_voltage(front, stage_in2));
        // This extrapolates the stage output one sample ahead: out_start 1.0 and v_out 1.2 give
        // 1.4.
        stage_drive = 2.0 * stage->v_out - stage->out_start;
    } else {
        const std::array<double, 1> extra{feedback};
        step_engine(front, x, 0.0, extra);
    }
    return facade_voltage(front, front_out);
}

std::pair<double, double> FrontBackModel::step_back(double y) noexcept {
    // The front tap is read as step_front left it, so each sample needs step_front before
    // step_back. The feedback set here is used by the next step_front.
    const double a = facade_voltage(front, front_tap);
    if (lure_active && lure) {
        const std::array<double, 2> in{y, a};
        // When active, the Lur'e model stands in for the back engine: output 0 is the feedback,
        // and outputs 1 and 2 are the two back outputs.
        lure->step(in, lure_out);
        feedback = lure_out[0];
        return {lure_out[1], lure_out[2]};
    }
    const std::array<double, 1> extra{a};
    step_engine(back, y, 0.0, extra);
    feedback = facade_voltage(back, back_feedback);
    return {facade_voltage(back, back_out1), facade_voltage(back, back_out2)};
}

std::expected<void, std::string> FrontBackModel::update_front(const ModelParams& params) {
    // As in build_blocks, the stage takes the full params and the engine is rebuilt without the
    // stage parts.
    if (stage) {
        stage->set_params(params);
        return front.rebuild(front_circuit, board::exclude_stage_parts(params));
    }
    return front.rebuild(front_circuit, params);
}

std::expected<void, std::string> FrontBackModel::update_back(const ModelParams& params) {
    // The Lur'e model first writes its state back into the companions, so they hold it before the
    // rebuild.
    if (lure_active) release_lure();
    return back.rebuild(back_circuit, params);
}

double FrontBackModel::stage_output() const {
    if (stage) return stage->v_out;
    return front.node_value(board::fb_stage_output_net());
}

double FrontBackModel::monitor_voltage() const {
    if (stage) return stage->v_c5;
    return facade_voltage(front, monitor);
}

}  // namespace solver::front_back
