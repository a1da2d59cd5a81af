// The builders on the fast board of the hidden store.
#include "solver/board/fast_store.hpp"
#include "solver/rt_fast/fast_stage.hpp"
#include "solver/rt_fast/rt_fast_model.hpp"

namespace solver::rt_fast {

// Each function here forwards to its overload that takes a board, passing board::fast_board().
std::expected<FastStageParams, std::string> FastStageParams::from_circuit(const Circuit& circuit,
                                                                          const ModelParams& params) {
    return from_circuit(circuit, params, board::fast_board());
}

std::expected<FastStage, std::string> FastStage::create(const Circuit& circuit, const ModelParams& params, double dt,
                                                        double x0) {
    return create(circuit, params, board::fast_board(), dt, x0);
}

// The built model keeps the address of the board it is given, so the board from fast_board() must
// stay alive as long as the model.
std::expected<RtFastModel, std::string> RtFastModel::build(const Circuit& circuit, const ModelParams& params,
                                                           double dt, std::uint64_t decim) {
    return build(circuit, params, board::fast_board(), dt, decim);
}

ModelParams exclude_fast_stage_parts(const ModelParams& params) {
    return exclude_fast_stage_parts(params, board::fast_board());
}

void prewarp_fast_caps(ModelParams& params, double fs) { prewarp_fast_caps(params, board::fast_board(), fs); }

}  // namespace solver::rt_fast
