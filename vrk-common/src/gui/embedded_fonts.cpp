// The font files stored in the module, embedded by the assembler at build time.
#include "vrk-common/gui/embedded_fonts.hpp"

// Each file becomes a read-only symbol pair <name>_begin / <name>_end. The paths come from the build.
#define KUV_INCBIN(name, path)                                                   \
    __asm__(".section .rodata\n"                                                 \
            ".global " #name "_begin\n"                                          \
            ".hidden " #name "_begin\n"                                          \
            ".balign 16\n" #name "_begin:\n"                                     \
            ".incbin \"" path "\"\n"                                             \
            ".global " #name "_end\n"                                            \
            ".hidden " #name "_end\n" #name "_end:\n"                            \
            ".byte 0\n"                                                          \
            ".previous\n");                                                      \
    extern "C" const std::uint8_t name##_begin[];                                \
    extern "C" const std::uint8_t name##_end[];

// Each use puts the file in read-only data aligned to 16 bytes, with begin and end symbols that
// are global but hidden. They therefore link across the module's files but are not exported from
// it. The path must expand to a string literal. A zero byte follows the end symbol and lies
// outside the span.
KUV_INCBIN(kuv_font_roundo, KUV_FONT_ROUNDO)
KUV_INCBIN(kuv_font_teko, KUV_FONT_TEKO)
KUV_INCBIN(kuv_font_teko_semi, KUV_FONT_TEKO_SEMI)
KUV_INCBIN(kuv_font_dejavu, KUV_FONT_DEJAVU)

namespace vrk::gui {

// Each span runs from the begin symbol to the end symbol, so its size is the file's length, and it
// stays valid for the life of the module.
std::span<const std::uint8_t> roundo_bytes() { return {kuv_font_roundo_begin, kuv_font_roundo_end}; }
std::span<const std::uint8_t> teko_bytes() { return {kuv_font_teko_begin, kuv_font_teko_end}; }
std::span<const std::uint8_t> teko_semi_bytes() { return {kuv_font_teko_semi_begin, kuv_font_teko_semi_end}; }
std::span<const std::uint8_t> dejavu_sans_bytes() { return {kuv_font_dejavu_begin, kuv_font_dejavu_end}; }

}  // namespace vrk::gui
