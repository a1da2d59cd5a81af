// One GUI toolkit context per editor window: fonts, frame timing, input and the renderer.
#include "vrk-common/gui/gui_context.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "vrk-common/gui/glyph_ranges.hpp"

namespace vrk::gui {
namespace {

// Sizes beyond this are refused by the toolkit; NaN and negatives become 0.
float sane_size(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 16384.0f) : 0.0f; }

void set_modifiers(ImGuiIO& io, const Modifiers& m) {
    // Every button, wheel and key event overwrites the modifier state, so the latest event's
    // modifiers hold for the frame.
    io.KeyShift = m.shift;
    io.KeyCtrl = m.ctrl;
    io.KeyAlt = m.alt;
    io.KeySuper = m.super;
}

}  // namespace

GuiContext::GuiContext(GuiBackend& backend, UrlOpener& urls) : backend_(backend), urls_(urls) {
    // The previous current context is restored at the end, so creating an editor does not disturb
    // another that is mid-frame; later calls go through make_current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is written to the host's working folder
    io.LogFilename = nullptr;
    io.UserData = this;
    // Key events carry toolkit key values, so the key map is the identity.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    ImGui::StyleColorsDark();
    // Queued so that the first begin_frame builds the default fonts.
    pending_fonts_ = FontDefinitions::defaults();
    ImGui::SetCurrentContext(previous);
}

GuiContext::~GuiContext() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    // This context is made current first so the backend shuts down its own renderer.
    backend_.context_destroyed();
    ImGui::DestroyContext(imgui_);  // leaves no context current
    // A previous context is restored only if it differs from this one; otherwise no context is
    // left current.
    if (previous != imgui_) ImGui::SetCurrentContext(previous);
}

GuiContext* GuiContext::current() {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    // The constructor set UserData to the owning GuiContext.
    return static_cast<GuiContext*>(ImGui::GetIO().UserData);
}

void GuiContext::make_current() { ImGui::SetCurrentContext(imgui_); }

void GuiContext::set_clipboard(std::function<std::string()> get, std::function<void(std::string_view)> set) {
    clipboard_get_ = std::move(get);
    clipboard_set_ = std::move(set);
    ImGuiIO& io = imgui_->IO;
    io.ClipboardUserData = this;
    // The callbacks are captureless lambdas converted to the toolkit's function pointers, and they
    // reach this object through ClipboardUserData. The returned pointer stays valid until the next
    // read, because the text is kept in clipboard_text_.
    io.GetClipboardTextFn = [](void* self_ptr) -> const char* {
        auto& self = *static_cast<GuiContext*>(self_ptr);
        self.clipboard_text_ = self.clipboard_get_ ? self.clipboard_get_() : std::string();
        return self.clipboard_text_.c_str();
    };
    io.SetClipboardTextFn = [](void* self_ptr, const char* text) {
        auto& self = *static_cast<GuiContext*>(self_ptr);
        // A null text is passed on as an empty view.
        if (self.clipboard_set_) self.clipboard_set_(text ? std::string_view(text) : std::string_view());
    };
}

void GuiContext::log(std::string_view message) const {
    if (log_) log_(message);
}

// Fonts are swapped only in begin_frame, never in the middle of a frame.
void GuiContext::set_fonts(FontDefinitions definitions) { pending_fonts_ = std::move(definitions); }

void GuiContext::rebuild_fonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Clearing the atlas invalidates every ImFont pointer, so the per-family table is rebuilt
    // along with it.
    atlas.Clear();
    families_.clear();
    for (const FontFamily& family : fonts_.families) {
        FamilyFonts ff{family.name, {}};
        for (const float points : BAKE_SIZES) {
            // For example, a 12-point bake at atlas scale 2 is rasterised at 24 pixels.
            const float size = points * atlas_scale_;  // pixels: crisp on dense displays
            ImFont* font = nullptr;
            bool merge = false;
            // The first file that loads becomes the base font for this size, and the rest merge
            // into it to fill glyphs it lacks. If none loads, that size's slot stays null.
            for (const std::string& name : family.fonts) {
                ImFontConfig cfg;
                cfg.MergeMode = merge;
                cfg.FontDataOwnedByAtlas = false;  // the bytes belong to the module
                cfg.GlyphRanges = GLYPH_RANGES;
                cfg.OversampleH = 1;
                cfg.PixelSnapH = false;
                ImFont* added = nullptr;
                if (name == BUILTIN_FONT) {
                    cfg.SizePixels = size;
                    added = atlas.AddFontDefault(&cfg);
                } else if (const FontData* data = fonts_.find_data(name); data != nullptr && !data->bytes.empty()) {
                    cfg.FontNo = data->face_index;
                    // The offsets are fractions of the pixel size, so they scale with the bake.
                    cfg.GlyphOffset = ImVec2(data->offset_x * size, data->offset_y * size);
                    added = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->bytes.data()),
                                                       static_cast<int>(data->bytes.size()), size * data->scale, &cfg,
                                                       GLYPH_RANGES);
                }
                if (added != nullptr && !merge) {
                    font = added;
                    merge = true;
                }
            }
            ff.by_size.push_back(font);
        }
        families_.push_back(std::move(ff));
    }
    // A default font keeps the atlas non-empty when no family produced one.
    if (atlas.Fonts.empty()) atlas.AddFontDefault();
    if (!atlas.Build()) log("písma sa nedajú pripraviť");
    // Ordinary widgets use the proportional family at the smallest bake, measured in points.
    ImGui::GetIO().FontDefault = font(PROPORTIONAL, BAKE_SIZES[0]);
    // Drawing at 1/atlas scale turns pixel bakes back into points, so a 24-pixel bake at scale 2
    // shows as 12 points.
    ImGui::GetIO().FontGlobalScale = 1.0f / atlas_scale_;
    backend_.fonts_changed(atlas);
}

ImFont* GuiContext::font(std::string_view family, float size_points) const {
    for (const FamilyFonts& ff : families_) {
        if (ff.name != family) continue;
        for (std::size_t i = 0; i < ff.by_size.size(); ++i)
            if (size_points <= BAKE_SIZES[i] || i + 1 == ff.by_size.size()) return ff.by_size[i];  // baked at x atlas scale
    }
    return nullptr;
}

bool GuiContext::has_family(std::string_view family) const {
    // A family counts only when its smallest bake produced a font.
    return std::any_of(families_.begin(), families_.end(),
                       [&](const FamilyFonts& ff) { return ff.name == family && !ff.by_size.empty() && ff.by_size[0]; });
}

std::optional<ImVec2> GuiContext::pointer() const {
    const ImVec2 p = imgui_->IO.MousePos;
    // pointer_known_ is cleared when the pointer leaves, and the toolkit marks an invalid position
    // with −FLT_MAX.
    if (!pointer_known_ || !ImGui::IsMousePosValid(&p)) return std::nullopt;
    return p;
}

// Applies one event; false when it must wait for the next frame.
bool GuiContext::apply_event(const InputEvent& e, std::uint8_t& buttons_changed) {
    ImGuiIO& io = ImGui::GetIO();
    switch (e.kind) {
    case InputEvent::Kind::PointerMoved:
        // A move after a button change of this frame waits, so the click lands where it was made.
        if (buttons_changed != 0) return false;
        io.MousePos = ImVec2(e.x, e.y);
        pointer_known_ = true;
        return true;
    case InputEvent::Kind::PointerLeft:
        if (buttons_changed != 0) return false;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        pointer_known_ = false;
        return true;
    case InputEvent::Kind::Button: {
        // The toolkit tracks only five buttons; other indices are consumed and ignored.
        if (e.button < 0 || e.button >= 5) return true;
        const auto bit = static_cast<std::uint8_t>(1u << e.button);
        if (io.MouseDown[e.button] == e.down) return true;  // no change
        // A press and a release of the same button in one batch are split over two frames, so the
        // toolkit sees the button down for at least one frame and registers the click.
        if ((buttons_changed & bit) != 0) return false;      // second change of this button: next frame
        io.MouseDown[e.button] = e.down;
        set_modifiers(io, e.modifiers);
        buttons_changed |= bit;
        return true;
    }
    case InputEvent::Kind::Wheel:
        // The toolkit's wheel gets each event's delta divided by 40, summed over the frame, while
        // scroll_y_ keeps the raw vertical sum.
        io.MouseWheel += e.y / 40.0f;
        io.MouseWheelH += e.x / 40.0f;
        scroll_y_ += e.y;
        set_modifiers(io, e.modifiers);
        return true;
    case InputEvent::Kind::Key:
        if (e.key >= 0 && e.key < ImGuiKey_COUNT) io.KeysDown[e.key] = e.down;
        set_modifiers(io, e.modifiers);
        return true;
    case InputEvent::Kind::Text:
        // Control characters, DEL and values beyond the Unicode range are dropped.
        if (e.text >= 0x20 && e.text != 0x7f && e.text <= 0x10FFFF) io.AddInputCharacter(static_cast<unsigned>(e.text));
        return true;
    }
    return true;
}

// Returns how many events were applied; the caller must pass the remaining events again, in order,
// on the next frame.
std::size_t GuiContext::begin_frame(const FrameInput& frame, std::span<const InputEvent> events) {
    make_current();
    // A missing, zero, negative or non-finite scale counts as 1.
    pixels_per_point_ = std::isfinite(frame.pixels_per_point) && frame.pixels_per_point > 0 ? frame.pixels_per_point : 1.0f;
    const float scale = std::clamp(pixels_per_point_, 1.0f, 2.0f);  // beyond 2 the atlas grows too large
    // A change of atlas scale re-queues the current fonts so they are baked at the new density,
    // unless a new set is already pending.
    if (std::fabs(scale - atlas_scale_) > 1e-3f) {
        atlas_scale_ = scale;
        if (!pending_fonts_) pending_fonts_ = fonts_;
    }
    if (pending_fonts_) {
        fonts_ = std::move(*pending_fonts_);
        pending_fonts_.reset();
        // Fonts are rebuilt before NewFrame because the atlas must not change during a frame.
        rebuild_fonts();
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(sane_size(frame.width), sane_size(frame.height));
    io.DisplayFramebufferScale = ImVec2(pixels_per_point_, pixels_per_point_);
    // Non-finite time steps become MIN_TIME_STEP; other values are held between MIN_TIME_STEP and
    // one second.
    io.DeltaTime = static_cast<float>(std::isfinite(frame.time_step) ? std::clamp(frame.time_step, MIN_TIME_STEP, 1.0) : MIN_TIME_STEP);
    // The wheel and scroll sums start from zero each frame because apply_event adds to them.
    io.MouseWheel = 0;
    io.MouseWheelH = 0;
    scroll_y_ = 0;
    // Repaint requests from the previous frame are dropped, so each frame states its own.
    repaint_after_.reset();
    std::uint8_t changed = 0;
    std::size_t taken = 0;
    for (const InputEvent& e : events) {
        if (!apply_event(e, changed)) break;
        ++taken;
    }
    ImGui::NewFrame();
    return taken;
}

ImDrawData* GuiContext::end_frame() {
    // The host may have switched contexts between begin_frame and end_frame.
    make_current();
    ImGui::Render();
    return ImGui::GetDrawData();
}

void GuiContext::render() {
    make_current();
    // Draws the data from the last end_frame.
    backend_.render(ImGui::GetDrawData());
}

void GuiContext::request_repaint_after(double seconds) {
    // Negative and non-finite delays count as 0, and the earliest request of the frame wins:
    // asking for 0.5 and then 0.1 keeps 0.1.
    const double s = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    repaint_after_ = repaint_after_ ? std::min(*repaint_after_, s) : s;
}

}  // namespace vrk::gui
