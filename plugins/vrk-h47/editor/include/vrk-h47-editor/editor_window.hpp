// The editor in a window: the window shell's child window, a GUI context drawing through OpenGL,
// and the editor's frames, shaped after the host's gui calls.
//
//   1. `open` makes the child window of the host's window at the editor's persisted size;
//   2. `show`, `hide`, `set_size` as the host asks;
//   3. `tick` on every tick of the host's 15 ms timer: one frame while shown; a size placed by
//      the SCALE entries is then offered through `size_request`;
//   4. destruction ends a fader gesture left open, frees the textures and the GUI context and
//      closes the window.
// Everything runs on the host's GUI thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pfw/gestures.hpp"
#include "vrk-common/gui/gl_backend.hpp"
#include "vrk-common/gui/gui_context.hpp"
#include "vrk-common/gui/url_opener.hpp"
#include "vrk-h47-editor/editor.hpp"
#include "vrk-h47-editor/frame_events.hpp"
#include "window-shell/shell_window.hpp"

namespace vrk_h47::editor {

class EditorWindow {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static std::expected<std::unique_ptr<EditorWindow>, std::string> open(Editor& editor, pfw::Gestures& gestures,
                                                                          unsigned long parent,
                                                                          Clock clock = std::chrono::steady_clock::now);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool show() { return shell_->show(); }
    bool hide() { return shell_->hide(); }
    bool set_size(std::uint32_t width, std::uint32_t height);
    void tick();

    // A size the editor asked for (SCALE) that the window does not have yet; the host is asked
    // for it and answers with set_size.
    std::optional<wsh::WindowSize> size_request() const;

    wsh::ShellWindow& shell() { return *shell_; }
    // Called after each frame has been drawn, with the GL context still current (tests read pixels).
    std::function<void(wsh::WindowSize)> after_frame;

private:
    EditorWindow(Editor& editor, pfw::Gestures& gestures, Clock clock);
    void frame(wsh::Frame& frame);

    Editor& editor_;
    pfw::Gestures& gestures_;
    Clock clock_;
    vrk::gui::GlBackend backend_;
    vrk::gui::XdgOpen urls_;
    std::unique_ptr<vrk::gui::GuiContext> context_;
    std::unique_ptr<wsh::ShellWindow> shell_;
    EventTranslator translator_;
    std::vector<vrk::gui::InputEvent> leftover_;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
};

}  // namespace vrk_h47::editor
