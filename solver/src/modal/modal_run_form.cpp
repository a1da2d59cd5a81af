// Laying out the kept modes' coefficients for the per-sample recursion.
#include "solver/modal/modal_run_form.hpp"

namespace solver {

// Real modes are packed two to a block of kRealBlock: λ goes in lanes 0–1, b in 2–3 and c in 4–5.
// With an odd count, the last block's second lane stays zero. The pair blocks follow all the real
// blocks, one of kPairBlock per pair.
ModalRunForm ModalRunForm::from_modes(std::span<const RealMode> real, std::span<const ComplexMode> pairs) {
    ModalRunForm form;
    form.real_count = real.size();
    form.pair_count = pairs.size();
    // The count rounds up, so 3 real modes take 2 blocks.
    const std::size_t real_blocks = (real.size() + 1) / 2;
    form.terms.assign(real_blocks * kRealBlock + pairs.size() * kPairBlock, 0.0);

    for (std::size_t i = 0; i < real.size(); ++i) {
        double* block = form.terms.data() + i / 2 * kRealBlock;
        const std::size_t lane = i % 2;
        block[lane] = real[i].lambda;
        block[2 + lane] = real[i].b;
        block[4 + lane] = real[i].c;
    }
    double* p = form.terms.data() + real_blocks * kRealBlock;
    for (const ComplexMode& m : pairs) {
        p[0] = m.lambda_re;
        // Each pair stores its real part twice and its imaginary part with both signs, followed by
        // b and c.
        p[1] = m.lambda_re;
        p[2] = m.lambda_im;
        p[3] = -m.lambda_im;
        p[4] = m.b_re;
        p[5] = m.b_im;
        p[6] = m.c_re;
        p[7] = m.c_im;
        p += kPairBlock;
    }
    return form;
}

}  // namespace solver
