// Checking a modal model's impulse response against the linear model it came from.
#include <cmath>
#include <vector>

#include "solver/modal/modal_model.hpp"
#include "solver/modal/modal_step.hpp"

namespace solver {

// Runs on a cleared copy, so this model's state is left unchanged. It feeds a unit impulse at step
// 0 and tracks the largest absolute difference from the state-space reference and the largest
// absolute reference. When steps is 0, both stay zero.
ModalCheck ModalModel::verify(const LinearModel& lin, std::uint64_t steps) const {
    ModalModel copy = *this;
    copy.clear_state();
    const std::size_t size = lin.n;
    std::vector<double> x(size, 0.0);
    std::vector<double> next(size, 0.0);
    ModalCheck check;
    for (std::uint64_t i = 0; i < steps; ++i) {
        const double u = i == 0 ? 1.0 : 0.0;
        double reference = 0.0;
        // The reference is read before x advances, so step 0 gives D and step k gives C·A^(k−1)·B.
        for (std::size_t k = 0; k < size; ++k) reference += lin.C[k] * x[k];
        reference += lin.D * u;
        for (std::size_t r = 0; r < size; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < size; ++k) sum += lin.A[r * size + k] * x[k];
            next[r] = sum + lin.B[r] * u;
        }
        x.swap(next);
        const double modal = run_modal_sample(copy, u);
        const double difference = std::fabs(modal - reference);
        if (difference > check.max_difference) check.max_difference = difference;
        if (std::fabs(reference) > check.max_reference) check.max_reference = std::fabs(reference);
    }
    return check;
}

}  // namespace solver
