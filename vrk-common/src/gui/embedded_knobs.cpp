// The knob sheets and the power sprite, painted by the art program and embedded at build time.
#include "vrk-common/gui/embedded_knobs.hpp"

// Works like the font embedding, except that the file name is joined to KUV_ART_DIR, which must
// also expand to a string literal.
#define KUV_INCBIN(name, file)                                                   \
    __asm__(".section .rodata\n"                                                 \
            ".global " #name "_begin\n"                                          \
            ".hidden " #name "_begin\n"                                          \
            ".balign 16\n" #name "_begin:\n"                                     \
            ".incbin \"" KUV_ART_DIR "/" file "\"\n"                             \
            ".global " #name "_end\n"                                            \
            ".hidden " #name "_end\n" #name "_end:\n"                            \
            ".byte 0\n"                                                          \
            ".previous\n");                                                      \
    extern "C" const std::uint8_t name##_begin[];                                \
    extern "C" const std::uint8_t name##_end[];

// Each file named here must exist in the art folder at build time, or assembly fails.
KUV_INCBIN(kuv_knob_level, "kuv-knob-level.png")
KUV_INCBIN(kuv_knob_range, "kuv-knob-range.png")
KUV_INCBIN(kuv_knob_fine, "kuv-knob-fine.png")
KUV_INCBIN(kuv_knob_desp, "kuv-knob-desp.png")
KUV_INCBIN(kuv_knob_mix, "kuv-knob-mix.png")
KUV_INCBIN(kuv_power, "kuv-power.png")

namespace vrk::gui {

std::span<const EmbeddedPicture> knob_pictures() {
    // A function-local static table is built on the first call, so the returned span stays valid
    // for the life of the program. Each entry holds two names and the picture's bytes, with the
    // five knob sheets first and the power sprite last.
    static const EmbeddedPicture pictures[] = {
        {"level", "kuv-knob-level", {kuv_knob_level_begin, kuv_knob_level_end}},
        {"range", "kuv-knob-range", {kuv_knob_range_begin, kuv_knob_range_end}},
        {"fine", "kuv-knob-fine", {kuv_knob_fine_begin, kuv_knob_fine_end}},
        {"de-sp", "kuv-knob-desp", {kuv_knob_desp_begin, kuv_knob_desp_end}},
        {"mix", "kuv-knob-mix", {kuv_knob_mix_begin, kuv_knob_mix_end}},
        {"power", "kuv-power", {kuv_power_begin, kuv_power_end}},
    };
    return pictures;
}

}  // namespace vrk::gui
