// The front/back model's builds: block engines with the stage, whole-circuit engines, and
// decimated block engines; the common node look-ups.
#include <algorithm>
#include <cmath>
#include <string>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_blocks.hpp"
#include "solver/front_back/front_back_model.hpp"
#include "solver/netlist.hpp"
#include "solver/number_text.hpp"

namespace solver::front_back {
namespace {

std::expected<void, std::string> check_dt(double dt) {
    // The negated test also rejects NaN, which fails every comparison, and isfinite rejects
    // infinity. Only a finite positive step passes. The error text shows dt as debug_double prints
    // it.
    if (!(dt > 0.0) || !std::isfinite(dt)) return std::unexpected("neplatný časový krok " + debug_double(dt));
    return {};
}

std::expected<std::pair<Circuit, Circuit>, std::string> parse_both(std::string_view front_text,
                                                                   std::string_view back_text) {
    // The front text is parsed and numbered before the back text is parsed. When both texts are
    // bad, the front error is the one returned.
    auto front = parse_netlist(front_text);
    if (!front) return std::unexpected(std::move(front.error()));
    Circuit front_circuit = number_nodes(std::move(*front));
    auto back = parse_netlist(back_text);
    if (!back) return std::unexpected(std::move(back.error()));
    return std::pair{std::move(front_circuit), number_nodes(std::move(*back))};
}

// The front engine's first extra input must drive the feedback net and, in the block build,
// its second the stage output: any other termination list would wire them to other nets.
std::expected<void, std::string> check_front_terminations(const ModelParams& p, bool stage_may_follow) {
    std::size_t count = p.extra_inputs.size();
    // With stage_may_follow, {N, stage output net} counts as 1 and passes; without it, the same
    // list counts 2 and fails. A lone stage output net also fails, because it sits in the first
    // slot. The error reports the full size, not the reduced count.
    if (stage_may_follow && count == 2 && p.extra_inputs[1] == board::fb_stage_output_net()) count = 1;
    if (count != 1 || p.extra_inputs[0] == board::fb_stage_output_net()) {
        return std::unexpected("predná časť: čaká sa práve jedna terminácia (spätná väzba), je ich " +
                               std::to_string(p.extra_inputs.size()));
    }
    return {};
}

}  // namespace

std::expected<FrontBackModel, std::string> FrontBackModel::build_blocks(std::string_view front_text,
                                                                        std::string_view back_text,
                                                                        const ModelParams& front_params,
                                                                        const ModelParams& back_params, double dt) {
    // Every check and both parses happen before any engine is built, so bad input fails before
    // anything is constructed.
    if (auto ok = check_dt(dt); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = check_front_terminations(front_params, true); !ok) return std::unexpected(std::move(ok.error()));
    auto circuits = parse_both(front_text, back_text);
    if (!circuits) return std::unexpected(std::move(circuits.error()));
    auto& [front_circuit, back_circuit] = *circuits;
    // The block engine is built without the stage parts, which StageModel below simulates; the
    // stage itself gets the full front_params.
    const ModelParams stage_params = board::exclude_stage_parts(front_params);
    const auto front_descs = board::fb_front_blocks_7();
    // This uses the 7-block front description set. The sixth argument, 1 here, is the slot where
    // build_decimated passes decim.
    auto front = BlockEngine::build(front_circuit, stage_params, front_descs, dt, 0.5, 1, false);
    if (!front) return std::unexpected(std::move(front.error()));
    const auto back_descs = board::fb_back_blocks_5();
    auto back = BlockEngine::build(back_circuit, back_params, back_descs, dt, 0.5, 1, false);
    if (!back) return std::unexpected(std::move(back.error()));
    auto model = assemble(EngineFacade::from_blocks(std::move(*front), front_descs),
                          EngineFacade::from_blocks(std::move(*back), back_descs), std::move(front_circuit),
                          std::move(back_circuit));
    // An error from assemble is returned unchanged.
    if (!model) return model;
    // The stage is created only after assembly has succeeded, and it shares dt with the engines.
    auto stage = StageModel::create(dt, front_params);
    if (!stage) return std::unexpected(std::move(stage.error()));
    // quick_exit lets the stage's Newton loop accept a full, undamped step once every diode is off
    // or settled, before the 1 µV test.
    stage->quick_exit = true;
    // Sample rates of 150 kHz and up get two sub-steps per sample. For example, dt = 1/192000
    // gives 192000 ≥ 150000 and oversampling 2, while dt = 1/48000 keeps the stage's own setting.
    if (1.0 / dt >= 150000.0) stage->set_oversampling(2);
    model->stage = std::move(*stage);
    return model;
}

std::expected<FrontBackModel, std::string> FrontBackModel::build_rt(std::string_view front_text,
                                                                    std::string_view back_text,
                                                                    const ModelParams& front_params,
                                                                    const ModelParams& back_params, double dt) {
    if (auto ok = check_dt(dt); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = check_front_terminations(front_params, false); !ok) return std::unexpected(std::move(ok.error()));
    auto circuits = parse_both(front_text, back_text);
    if (!circuits) return std::unexpected(std::move(circuits.error()));
    auto& [front_circuit, back_circuit] = *circuits;
    // Both parts become trapezoidal RtModels. This build has no stage, so the front takes only the
    // feedback input.
    auto front = RtModel::build_trapezoidal(front_circuit, front_params, dt);
    if (!front) return std::unexpected(std::move(front.error()));
    auto back = RtModel::build_trapezoidal(back_circuit, back_params, dt);
    if (!back) return std::unexpected(std::move(back.error()));
    return assemble(EngineFacade::from_rt(std::move(*front)), EngineFacade::from_rt(std::move(*back)),
                    std::move(front_circuit), std::move(back_circuit));
}

std::expected<FrontBackModel, std::string> FrontBackModel::build_decimated(std::string_view front_text,
                                                                           std::string_view back_text,
                                                                           const ModelParams& front_params,
                                                                           const ModelParams& back_params, double dt,
                                                                           std::uint64_t decim) {
    if (auto ok = check_dt(dt); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = check_front_terminations(front_params, false); !ok) return std::unexpected(std::move(ok.error()));
    auto circuits = parse_both(front_text, back_text);
    if (!circuits) return std::unexpected(std::move(circuits.error()));
    auto& [front_circuit, back_circuit] = *circuits;
    const auto front_descs = board::fb_front_blocks_9();
    // This uses the 9-block front set; a decim of 0 is raised to 1.
    auto front = BlockEngine::build(front_circuit, front_params, front_descs, dt, 0.5, std::max<std::uint64_t>(decim, 1),
                                    false);
    if (!front) return std::unexpected(std::move(front.error()));
    // Every block whose name matches a slow description gets no_retry. Matching is by name, so all
    // blocks with that name are marked.
    for (const BlockDesc& desc : front_descs) {
        if (!desc.slow) continue;
        for (Block& block : front->blocks) {
            if (block.name == desc.name) block.no_retry = true;
        }
    }
    // Any block with the name from fb_no_predict_block stops extrapolating.
    for (Block& block : front->blocks) {
        if (block.name == board::fb_no_predict_block()) block.extrapolate = false;
    }
    const auto back_descs = board::fb_back_blocks_5();
    // The back is built exactly as in build_blocks.
    auto back = BlockEngine::build(back_circuit, back_params, back_descs, dt, 0.5, 1, false);
    if (!back) return std::unexpected(std::move(back.error()));
    return assemble(EngineFacade::from_blocks(std::move(*front), front_descs),
                    EngineFacade::from_blocks(std::move(*back), back_descs), std::move(front_circuit),
                    std::move(back_circuit));
}

std::expected<FrontBackModel, std::string> FrontBackModel::assemble(EngineFacade front, EngineFacade back,
                                                                    Circuit front_circuit, Circuit back_circuit) {
    // The back feedback node is found under front_back_net_1_name.
    const auto probe_nets = board::front_back_net_1_name();
    // Each look-up gives the engine to search, the net name, and the model member that receives
    // the node index.
    struct Lookup {
        const EngineFacade* engine;
        std::string_view name;
        std::uint64_t FrontBackModel::*field;
    };
    const Lookup lookups[] = {
        {&front, board::fb_front_out_net(), &FrontBackModel::front_out},
        {&front, board::fb_front_tap_net(), &FrontBackModel::front_tap},
        {&back, probe_nets, &FrontBackModel::back_feedback},
        {&back, board::front_back_net_2_name(), &FrontBackModel::back_out1},
        {&back, board::front_back_net_3_name(), &FrontBackModel::back_out2},
        {&front, board::fb_stage_in_1_net(), &FrontBackModel::stage_in1},
        {&front, board::fb_stage_in_2_net(), &FrontBackModel::stage_in2},
        {&front, board::fb_monitor_net(), &FrontBackModel::monitor},
    };
    // All eight indices are found before the engines are moved into the model. The look-ups point
    // at the local front and back, which are moved-from after the move. The first missing net ends
    // the build with an error naming it.
    std::uint64_t nodes[8]{};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto node = lookups[k].engine->node_index(lookups[k].name);
        if (!node) return std::unexpected("chýba net " + std::string(lookups[k].name));
        nodes[k] = *node;
    }
    FrontBackModel model{.front_circuit = std::move(front_circuit),
                         .back_circuit = std::move(back_circuit),
                         .front = std::move(front),
                         .back = std::move(back)};
    // Each member pointer writes its index into the matching field of the model.
    for (std::size_t k = 0; k < 8; ++k) model.*(lookups[k].field) = nodes[k];
    // The Lur'e buffers are sized to the back's companion count, which is 0 when the back is an
    // RtModel.
    const std::size_t n = model.back_companion_count();
    model.lure_state.assign(n, 0.0);
    model.lure_scratch.assign(n, 0.0);
    return model;
}

}  // namespace solver::front_back
