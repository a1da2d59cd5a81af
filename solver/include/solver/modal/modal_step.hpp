// One sample of a modal model: the per-sample recursion of the equalizer core.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "solver/modal/modal_model.hpp"

namespace solver {

namespace modal_detail {

// The recursion straight from the mode records: the reference every faster form matches bit
// for bit, and the path of a model whose run form does not match its kept lists.
inline double run_modal_records(ModalModel& model, double u) noexcept {
    double y = model.D * u;
    const std::size_t real_count = model.real_modes.size();
    const RealMode* real = model.real_modes.data();
    double* rs = model.real_states.data();
    for (std::size_t i = 0; i < real_count; ++i) {
        y += real[i].c * rs[i];
        rs[i] = real[i].lambda * rs[i] + real[i].b * u;
    }
    const std::size_t pair_count = model.complex_modes.size();
    const ComplexMode* pair = model.complex_modes.data();
    ComplexState* cs = model.complex_states.data();
    for (std::size_t i = 0; i < pair_count; ++i) {
        const ComplexMode& m = pair[i];
        const double s_re = cs[i].re;
        const double s_im = cs[i].im;
        y += m.c_re * s_re + m.c_im * s_im;
        cs[i].re = m.lambda_re * s_re + m.lambda_im * s_im + m.b_re * u;
        cs[i].im = m.lambda_re * s_im - m.lambda_im * s_re + m.b_im * u;
    }
    return y;
}

#if defined(__SSE2__)
// Two real modes side by side: y += c·s one mode after the other, then s = lambda·s + b·u.
inline void step_real_lanes(double* s_at, const double* block, __m128d uu, double& y) noexcept {
    const __m128d s = _mm_loadu_pd(s_at);
    const __m128d out = _mm_mul_pd(_mm_load_pd(block + 4), s);
    y += _mm_cvtsd_f64(out);
    y += _mm_cvtsd_f64(_mm_unpackhi_pd(out, out));
    _mm_storeu_pd(s_at, _mm_add_pd(_mm_mul_pd(_mm_load_pd(block), s), _mm_mul_pd(_mm_load_pd(block + 2), uu)));
}

// (a, b) → (b, a) without touching the source register.
inline __m128d swap_lanes(__m128d v) noexcept {
    return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0b01001110));
}

// One pair with its (re, im) state as one vector.
static_assert(sizeof(ComplexState) == 2 * sizeof(double) && offsetof(ComplexState, im) == sizeof(double));
inline void step_pair_lanes(double* s_at, const double* block, __m128d uu, double& y) noexcept {
    const __m128d s = _mm_loadu_pd(s_at);  // (s_re, s_im)
    const __m128d swapped = swap_lanes(s);  // (s_im, s_re)
    const __m128d out = _mm_mul_pd(_mm_load_pd(block + 6), s);
    y += _mm_cvtsd_f64(out) + _mm_cvtsd_f64(swap_lanes(out));
    // (lambda_re·s_re + lambda_im·s_im, lambda_re·s_im − lambda_im·s_re) + b·u
    const __m128d turned = _mm_add_pd(_mm_mul_pd(_mm_load_pd(block), s), _mm_mul_pd(_mm_load_pd(block + 2), swapped));
    _mm_storeu_pd(s_at, _mm_add_pd(turned, _mm_mul_pd(_mm_load_pd(block + 4), uu)));
}

// The same operations as the records, two lanes at a time. Every lane does the scalar
// operations in the scalar order and the output is still summed one mode after the
// other, so the result is bit-identical.
inline double run_modal_lanes(ModalModel& model, double u) noexcept {
    constexpr std::size_t kReal = ModalRunForm::kRealBlock;
    constexpr std::size_t kPair = ModalRunForm::kPairBlock;
    const ModalRunForm& form = model.run_form;
    const __m128d uu = _mm_set1_pd(u);
    double y = model.D * u;

    double* rs = model.real_states.data();
    double* const rs_even = rs + (form.real_count & ~std::size_t{3});
    const double* rb = form.real_blocks();
    for (; rs != rs_even; rs += 4, rb += 2 * kReal) {
        step_real_lanes(rs, rb, uu, y);
        step_real_lanes(rs + 2, rb + kReal, uu, y);
    }
    if (form.real_count & 2) {
        step_real_lanes(rs, rb, uu, y);
        rs += 2;
        rb += kReal;
    }
    if (form.real_count & 1) {  // the odd one: lane 0 of the last block
        y += rb[4] * *rs;
        *rs = rb[0] * *rs + rb[2] * u;
    }

    ComplexState* cs = model.complex_states.data();
    ComplexState* const cs_even = cs + (form.pair_count & ~std::size_t{1});
    const double* pb = form.pair_blocks();
    for (; cs != cs_even; cs += 2, pb += 2 * kPair) {
        step_pair_lanes(&cs[0].re, pb, uu, y);
        step_pair_lanes(&cs[1].re, pb + kPair, uu, y);
    }
    if (form.pair_count & 1) step_pair_lanes(&cs->re, pb, uu, y);
    return y;
}
#endif

}  // namespace modal_detail

// Output of one sample with input u; the states are read before they are updated.
// Touches only the kept modes and allocates nothing.
inline double run_modal_sample(ModalModel& model, double u) noexcept {
    double y;
#if defined(__SSE2__)
    // The states are always as long as the kept lists: a run form of other counts is stale.
    if (model.run_form.real_count == model.real_states.size() &&
        model.run_form.pair_count == model.complex_states.size())
        y = modal_detail::run_modal_lanes(model, u);
    else
#endif
        y = modal_detail::run_modal_records(model, u);
    ++model.samples_since_load;
    return y;
}

}  // namespace solver
