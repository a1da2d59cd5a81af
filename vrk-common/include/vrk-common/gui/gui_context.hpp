// One GUI toolkit context per editor window: fonts, frame timing, input and the renderer.
//
// Lifecycle, on the GUI thread:
//   1. create it with a backend (GlBackend in a window, HeadlessBackend in tests) and a URL opener;
//   2. per frame: begin_frame (makes it current, applies fonts set in an earlier frame, hands over
//      input), build the widgets, end_frame, then render with the GL context current;
//   3. destroy it (textures made through it must be dropped first).
// The toolkit keeps one global "current context", so two editors in one process each make their
// own context current before every call into the toolkit; begin_frame does so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vrk-common/gui/font_definitions.hpp"
#include "vrk-common/gui/gui_backend.hpp"
#include "vrk-common/gui/gui_input.hpp"
#include "vrk-common/gui/url_opener.hpp"

namespace vrk::gui {

class GuiContext {
public:
    GuiContext(GuiBackend& backend, UrlOpener& urls);
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // The context of the toolkit call in progress (nullptr outside any).
    static GuiContext* current();

    void make_current();
    ImGuiContext* imgui() const { return imgui_; }
    GuiBackend& backend() const { return backend_; }
    UrlOpener& urls() const { return urls_; }

    // Where the context reports problems that must not stop the editor (a picture that does not
    // decode, a failed upload). Default: dropped.
    void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }
    void log(std::string_view message) const;

    // The system clipboard behind the toolkit's copy and paste (a text field's Ctrl+C / Ctrl+V).
    // Default: a clipboard private to this context. `get` may wait (a paste from another program).
    void set_clipboard(std::function<std::string()> get, std::function<void(std::string_view)> set);

    // Fonts set now are used from the next begin_frame on; the frame in progress keeps the old ones.
    void set_fonts(FontDefinitions definitions);
    const FontDefinitions& fonts() const { return fonts_; }
    // The family's font baked nearest above `size_points` (draw it at `size_points`), or nullptr
    // when the family is not in the fonts of this frame.
    ImFont* font(std::string_view family, float size_points) const;
    bool has_family(std::string_view family) const;

    // Starts a frame. Returns how many of `events` were taken; the caller keeps the rest for the
    // next frame (see gui_input.hpp).
    std::size_t begin_frame(const FrameInput& frame, std::span<const InputEvent> events);
    ImDrawData* end_frame();
    void render();  // end_frame's data through the backend

    // Raw vertical wheel movement of this frame in points (+ up); 40 points is one notch.
    float scroll_y() const { return scroll_y_; }
    float pixels_per_point() const { return pixels_per_point_; }
    // Pointer position known this frame.
    std::optional<ImVec2> pointer() const;

    // Another frame is wanted within `seconds` (0: at once); the smallest request of a frame wins.
    void request_repaint_after(double seconds);
    std::optional<double> repaint_after() const { return repaint_after_; }

    // Bake sizes of every family in points; a text is drawn from the nearest bake at or above its size.
    // Glyphs are rasterised at these sizes times the display's pixels per point (the atlas is rebuilt
    // when that changes), and the toolkit's own widgets are scaled back to points.
    static constexpr float BAKE_SIZES[] = {13.0f, 18.0f, 28.0f};
    float atlas_scale() const { return atlas_scale_; }

private:
    struct FamilyFonts {
        std::string name;
        std::vector<ImFont*> by_size;  // one per BAKE_SIZES entry
    };
    void rebuild_fonts();
    bool apply_event(const InputEvent& e, std::uint8_t& buttons_changed);

    GuiBackend& backend_;
    UrlOpener& urls_;
    ImGuiContext* imgui_ = nullptr;
    std::function<void(std::string_view)> log_;
    std::function<std::string()> clipboard_get_;
    std::function<void(std::string_view)> clipboard_set_;
    std::string clipboard_text_;  // the last paste, alive until the next one as the toolkit expects
    FontDefinitions fonts_;
    std::optional<FontDefinitions> pending_fonts_;
    std::vector<FamilyFonts> families_;
    float scroll_y_ = 0.0f;
    float pixels_per_point_ = 1.0f;
    float atlas_scale_ = 1.0f;
    bool pointer_known_ = false;
    std::optional<double> repaint_after_;
};

// The smallest time step handed to the toolkit: it stops on a zero step.
inline constexpr double MIN_TIME_STEP = 1e-6;

}  // namespace vrk::gui
