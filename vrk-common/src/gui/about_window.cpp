// The About card.
#include "vrk-common/gui/about_window.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "vrk-common/gui/colour.hpp"
#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/interact.hpp"
#include "vrk-common/gui/unit_painter.hpp"

namespace vrk::gui {
namespace {

// Each colour goes through to_straight before it reaches the toolkit, so it is given in the form
// that function converts back; with alpha 255 the values come out unchanged.
constexpr Rgba FILL{23, 25, 27, 255};
constexpr Rgba OUTLINE{58, 63, 67, 255};
constexpr Rgba LINK{201, 164, 80, 255};
constexpr Rgba VERSION{232, 201, 119, 255};
constexpr Rgba TEXT{216, 211, 198, 255};
constexpr Rgba DESCRIPTION{143, 138, 126, 255};
constexpr Rgba LABEL{106, 102, 93, 255};

// Sets the card's content width and the description's wrap width; half of it is the 270-pixel
// offset in about_corner.
constexpr float CONTENT_WIDTH = 540.0f;
// The fade-in goes from transparent to fully opaque over this many seconds of frame time.
constexpr float FADE_SECONDS = 0.12f;

// Draws a text in a family at a size; returns false when the family is missing.
void styled(GuiContext& context, std::string_view family, float size, Rgba colour, std::string_view text) {
    // A missing family falls back to the current font, so the text is still drawn, only in another
    // face.
    ImFont* font = context.font(family, size);
    if (font == nullptr) font = ImGui::GetFont();
    ImGui::PushFont(font);
    // The baked font's pixel size times the global scale is its size in points, so this ratio
    // draws the text at exactly the requested size. A 24-pixel bake under a 0.5 global scale is 12
    // points, so a 15-point request gives a scale of 1.25. The scale is reset to 1 below so later
    // widgets are not affected.
    ImGui::SetWindowFontScale(size / (font->FontSize * ImGui::GetIO().FontGlobalScale));
    ImGui::PushStyleColor(ImGuiCol_Text, to_straight(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

void styled(GuiContext& context, const StyledText& t) { styled(context, t.family, t.size, t.colour, t.text); }

// Measures at the requested size directly, which matches what styled draws. It uses the same
// fallback font and applies no wrap limit.
ImVec2 measure(GuiContext& context, std::string_view family, float size, std::string_view text) {
    ImFont* font = context.font(family, size);
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Rounds to the nearest 1/32 of a pixel: 800.01 becomes 800.0.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

void about_brand_row(GuiContext& context, std::string_view title, std::string_view version) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7.0f, 3.0f));
    // The row's top and the height of the 28-point "KUV" text are the reference for centring the
    // smaller version label and for placing the row's bottom edge.
    const float row_y = ImGui::GetCursorPosY();
    const float row_h = measure(context, TEKO, 28, "KUV").y;
    styled(context, about_text("KUV", 28, false, LINK));
    ImGui::SameLine();
    styled(context, about_text(title, 28, true, LINK));
    const std::string v = "v" + std::string(version);
    const ImVec2 vs = measure(context, TEKO_SEMI, 20, v);
    ImGui::SameLine();
    // The version is right-aligned to the content edge but never placed left of where the title
    // ended, so a long title pushes it right instead of overlapping.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - vs.x));
    // Centres the 20-point version on the 28-point row: with a row 30 pixels high and a label 20
    // pixels high, it starts 5 pixels down.
    ImGui::SetCursorPosY(row_y + (row_h - vs.y) / 2);
    styled(context, about_text(v, 20, true, VERSION));
    // Centring moved the cursor down only by the version's own height, so the cursor is moved
    // below the taller of that and the row plus 3 pixels.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_y + row_h + 3.0f));
    ImGui::PopStyleVar();
}

void hyperlink(GuiContext& context, std::string_view text, std::string_view url) {
    styled(context, PROPORTIONAL, 12, LINK, text);
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The clickable area is the rectangle of the text just drawn. The ID is fixed, so the grid
    // calls this only once per window.
    const Response r = interact(ImGui::GetID("##web-link"), rect, Sense::Click);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline is shown only while the link is hovered, half a pixel above the text's
        // bottom edge.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.Min.x, rect.Max.y - 0.5f), ImVec2(rect.Max.x, rect.Max.y - 0.5f),
                                            to_straight(LINK), 1.0f);
    }
    // A failed open is only logged, and the card stays open.
    if (r.clicked && !context.urls().open(url)) context.log("webová stránka sa nedá otvoriť");
}

void about_info_grid(GuiContext& context) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 1.0f));
    // Four columns hold two label/value pairs per row, so FORMATS and WEB share the first row and
    // SETTINGS and CONTACT the second; the order of the calls below sets this layout.
    if (ImGui::BeginTable("##facts", 4, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
        const auto label = [&](std::string_view t) {
            ImGui::TableNextColumn();
            styled(context, about_text(t, 15, true, LABEL));
        };
        const auto value = [&](std::string_view t) {
            ImGui::TableNextColumn();
            styled(context, PROPORTIONAL, 12, TEXT, t);
        };
        label("FORMATS");
        value("CLAP · VST3 · Linux · Windows");
        label("WEB");
        // This cell is advanced by hand because hyperlink draws its own text instead of going
        // through value.
        ImGui::TableNextColumn();
        hyperlink(context, VENDOR_WEB_TEXT, VENDOR_WEB_URL);
        label("SETTINGS");
        value("Right-click the panel");
        label("CONTACT");
        value(VENDOR_CONTACT);
        ImGui::EndTable();
    }
    // The padding is popped outside the if, so it stays balanced when the table is not begun.
    ImGui::PopStyleVar();
}

bool about_close_button(GuiContext& context) {
    // The label is drawn the same way styled does it, so the button's size follows the 17-point
    // TEKO_SEMI text that about_footer_row measures.
    ImFont* font = context.font(TEKO_SEMI, 17);
    if (font == nullptr) font = ImGui::GetFont();
    ImGui::PushFont(font);
    ImGui::SetWindowFontScale(17.0f / (font->FontSize * ImGui::GetIO().FontGlobalScale));
    ImGui::PushStyleColor(ImGuiCol_Text, to_straight(TEXT));
    const bool clicked = ImGui::Button("CLOSE");
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    return clicked;
}

bool about_footer_row(GuiContext& context) {
    const float row_y = ImGui::GetCursorPosY();
    const ImVec2 text = measure(context, PROPORTIONAL, 12, VENDOR_COPYRIGHT);
    const ImVec2 label = measure(context, TEKO_SEMI, 17, "CLOSE");
    // Predicts the button's size as its label plus frame padding on both sides, the way the
    // toolkit sizes a default button, so the button can be right-aligned before it is drawn.
    const ImVec2 button(label.x + 2 * ImGui::GetStyle().FramePadding.x, label.y + 2 * ImGui::GetStyle().FramePadding.y);
    const float row_h = std::max(text.y, button.y);
    ImGui::SetCursorPosY(row_y + (row_h - text.y) / 2);
    styled(context, PROPORTIONAL, 12, LABEL, VENDOR_COPYRIGHT);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - button.x);
    ImGui::SetCursorPosY(row_y + (row_h - button.y) / 2);
    return about_close_button(context);
}

bool about_contents(GuiContext& context, std::string_view title, std::string_view version, std::string_view heading,
                    std::string_view description) {
    // Vertical item spacing is 3 pixels throughout the card; horizontal spacing is kept.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
    about_brand_row(context, title, version);
    styled(context, about_text(to_upper_latin(heading), 16, true, TEXT));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
    {
        ImFont* font = context.font(PROPORTIONAL, 12);
        if (font == nullptr) font = ImGui::GetFont();
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(12.0f / (font->FontSize * ImGui::GetIO().FontGlobalScale));
        ImGui::PushStyleColor(ImGuiCol_Text, to_straight(DESCRIPTION));
        // The string_view is not nul-terminated, so its length is passed as the %.*s precision.
        ImGui::TextWrapped("%.*s", static_cast<int>(description.size()), description.data());
        ImGui::PopStyleColor();
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();
    // With 3 pixels of item spacing already added, this 1-pixel dummy makes each gap between
    // sections 4 pixels.
    ImGui::Dummy(ImVec2(0, 4.0f - 3.0f));
    about_info_grid(context);
    ImGui::Dummy(ImVec2(0, 4.0f - 3.0f));
    const bool close = about_footer_row(context);
    ImGui::PopStyleVar();
    return close;
}

// A click of any button ended in this frame (not a drag), and where it was made.
bool click_ended(ImVec2& where) {
    const ImGuiIO& io = ImGui::GetIO();
    // The threshold is squared because the toolkit stores the squared maximum drag distance.
    const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
    // Only the first three buttons are checked, and the first match wins; the position reported is
    // where the button went down.
    for (int b = 0; b < 3; ++b)
        if (io.MouseReleased[b] && io.MouseDragMaxDistanceSqr[b] < threshold) {
            where = io.MouseClickedPos[b];
            return true;
        }
    return false;
}

}  // namespace

// Upper-cases ASCII and the two-byte UTF-8 letters of Latin-1 and Latin Extended-A. Every other
// byte is copied unchanged, so longer sequences pass through one byte at a time. For example, é
// (C3 A9) decodes to U+00E9, drops 0x20 to U+00C9 and is written back as C3 89.
std::string to_upper_latin(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0 >= 'a' && b0 <= 'z' ? static_cast<char>(b0 - 32) : static_cast<char>(b0));
            ++i;
            continue;
        }
        if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
            char32_t cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            // Latin-1 lower case sits 0x20 above upper case. The division sign 0xF7 is skipped,
            // and 0xFF is left alone because its upper case lies outside this block.
            if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) {
                cp -= 0x20;
            } else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
                // In these two runs the upper case is on the odd code point, and elsewhere on the
                // even one: č U+010D becomes U+010C, while ľ U+013E becomes U+013D.
                const bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
                if (odd_upper ? (cp % 2 == 0) : (cp % 2 == 1)) cp -= 1;
            }
            // Every result stays below U+0800, so it re-encodes as two bytes.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            i += 2;
            continue;
        }
        // Lone continuation bytes, the lead bytes of longer sequences and a two-byte lead at the
        // very end are copied as they are.
        out.push_back(s[i++]);
    }
    return out;
}

ImVec2 about_corner(ImVec2 display) {
    const ImVec2 screen_min(0.0f, 0.0f);
    const ImVec2 screen_max(round32(display.x), round32(display.y));
    // Centres the content horizontally and places it 6 pixels below the top; on an 800-wide
    // display x is 400 − 270 = 130.
    ImVec2 pos((screen_min.x + screen_max.x) / 2 - 270.0f, screen_min.y + 6.0f);
    // A 400-wide display would give −70, which is pinned to 0.
    pos.x = std::max(pos.x, screen_min.x);  // kept inside the screen
    return pos;
}

void about_window(GuiContext& context, bool& open, std::string_view title, std::string_view version,
                  std::string_view heading, std::string_view description) {
    // Nothing is drawn while the card is closed, so the fade state is not refreshed and the next
    // opening starts transparent.
    if (!open) return;
    if (!context.has_family(TEKO)) {  // fonts installed in this frame take effect in the next
        context.request_repaint_after(0);
        return;
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImVec2 pos = about_corner(g.IO.DisplaySize);

    // Fade in when shown after a frame without it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID shown_key = ImHashStr("kuv-about##last-frame");
    const ImGuiID alpha_key = ImHashStr("kuv-about##alpha");
    // The default of −10 never equals the previous frame count, so a first showing starts
    // transparent.
    const int last = storage->GetInt(shown_key, -10);
    float alpha = last == g.FrameCount - 1 ? storage->GetFloat(alpha_key, 1.0f) : 0.0f;
    // At 60 frames a second each step adds about 0.139, so the card is opaque on the eighth frame.
    alpha = std::min(alpha + g.IO.DeltaTime / FADE_SECONDS, 1.0f);
    storage->SetInt(shown_key, g.FrameCount);
    storage->SetFloat(alpha_key, alpha);
    // Frames are requested without delay while fading, so the host keeps painting until full
    // alpha.
    if (alpha < 1.0f) context.request_repaint_after(0);

    // The position is set every frame, and the window can neither move nor be resized;
    // AlwaysAutoResize fits it to the fixed content width.
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowContentSize(ImVec2(CONTENT_WIDTH, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_straight(FILL));
    ImGui::PushStyleColor(ImGuiCol_Border, to_straight(OUTLINE));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    bool close = false;
    // End is called whether or not Begin succeeds, as the toolkit requires. The styles are popped
    // only after End so the window frame still uses them.
    if (ImGui::Begin(std::string(ABOUT_WINDOW_NAME).c_str(), nullptr, flags))
        close = about_contents(context, title, version, heading, description);
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);

    ImVec2 where;
    // A click that ends outside the card's rectangle closes it, as the CLOSE button does; a drag
    // does not.
    if (click_ended(where)) {
        const ImGuiWindow* w = ImGui::FindWindowByName(std::string(ABOUT_WINDOW_NAME).c_str());
        // If the window cannot be found, every click counts as outside.
        const bool inside = w != nullptr && where.x >= w->Pos.x && where.y >= w->Pos.y &&
                            where.x <= w->Pos.x + w->Size.x && where.y <= w->Pos.y + w->Size.y;
        if (!inside) close = true;
    }
    // This only ever clears open; reopening is up to the caller.
    if (close) open = false;
}

}  // namespace vrk::gui
