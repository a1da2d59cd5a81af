// The panel pictures, painted by the art program and embedded at build time.
#include "vrk-h47/panel/embedded_panel.hpp"

// Emits the file named by KUV_ART_DIR plus the given file name into read-only data at 16-byte
// alignment, between a name_begin and a name_end label, and declares both labels as C byte arrays.
// The .hidden directive keeps the labels out of the module's exported symbols. The zero byte is
// placed after the end label, so it lies outside any span built from the two labels. KUV_ART_DIR
// must expand to a string literal when this is built.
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

// Embeds the six pictures of one side. The suffix s becomes part of both the symbol names and the
// file names, so "l" gives vrkh47_bg_l from "vrkh47-bg-l.png".
#define KUV_SIDE(s)                                                              \
    KUV_INCBIN(vrkh47_bg_##s, "vrkh47-bg-" #s ".png")                            \
    KUV_INCBIN(vrkh47_byp_off_##s, "vrkh47-byp-off-" #s ".png")                  \
    KUV_INCBIN(vrkh47_byp_on_##s, "vrkh47-byp-on-" #s ".png")                    \
    KUV_INCBIN(vrkh47_link_on_##s, "vrkh47-link-on-" #s ".png")                  \
    KUV_INCBIN(vrkh47_link_off_##s, "vrkh47-link-off-" #s ".png")                \
    KUV_INCBIN(vrkh47_led_##s, "vrkh47-led-" #s ".png")

// These run at namespace scope so that each extern declaration is global and matches its label's
// unmangled name.
KUV_SIDE(l)
KUV_SIDE(r)

namespace vrk::panel {

// A picture's bytes run from its begin label up to its end label.
#define KUV_SPAN(name) std::span<const std::uint8_t>(name##_begin, name##_end)

// The pictures must be listed in SidePictures' field order: background, eq_off, eq_on, power_on,
// power_off, clip. The byp files fill the EQ slots, the link files fill the power slots, and the
// led file fills clip.
SidePictures side_pictures(Side side) {
    if (side == Side::Left)
        return {KUV_SPAN(vrkh47_bg_l), KUV_SPAN(vrkh47_byp_off_l), KUV_SPAN(vrkh47_byp_on_l),
                KUV_SPAN(vrkh47_link_on_l), KUV_SPAN(vrkh47_link_off_l), KUV_SPAN(vrkh47_led_l)};
    // Any value other than Side::Left gets the right side's pictures.
    return {KUV_SPAN(vrkh47_bg_r), KUV_SPAN(vrkh47_byp_off_r), KUV_SPAN(vrkh47_byp_on_r),
            KUV_SPAN(vrkh47_link_on_r), KUV_SPAN(vrkh47_link_off_r), KUV_SPAN(vrkh47_led_r)};
}

}  // namespace vrk::panel
