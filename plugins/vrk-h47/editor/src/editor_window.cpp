// The editor in a window.
#include "vrk-h47-editor/editor_window.hpp"

#include <GL/gl.h>

#include <algorithm>

namespace vrk_h47::editor {

std::expected<std::unique_ptr<EditorWindow>, std::string> EditorWindow::open(Editor& editor, pfw::Gestures& gestures,
                                                                             unsigned long parent, Clock clock) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<EditorWindow> w(new EditorWindow(editor, gestures, std::move(clock)));
    const EditorSize& size = *editor.params()->editor_state;
    const wsh::WindowSize want = wsh::adjust_size({size.width(), size.height()});
    // The frame callback holds a raw pointer to w. w owns the shell, so the callback cannot
    // outlive its target.
    auto shell = wsh::ShellWindow::create(wsh::WINDOW_API, false, want, [raw = w.get()](wsh::Frame& f) { raw->frame(f); });
    // On either failure w is destroyed; its destructor ends any drag and clears the open flag.
    if (!shell) return std::unexpected(shell.error());
    w->shell_ = std::move(*shell);
    if (auto embedded = w->shell_->set_parent(parent); !embedded) return std::unexpected(embedded.error());
    // build runs first, so the first frame loads textures in this window's GL context.
    editor.build();
    editor.params()->editor_state->open = true;
    return w;
}

EditorWindow::EditorWindow(Editor& editor, pfw::Gestures& gestures, Clock clock)
    : editor_(editor), gestures_(gestures), clock_(std::move(clock)) {}

EditorWindow::~EditorWindow() {
    editor_.window_closed(gestures_);
    editor_.params()->editor_state->open = false;
    // The textures and the toolkit's renderer belong to the window's GL context, which goes with
    // the window; they are released before it, with that context current.
    if (context_) shell_->make_current();
    editor_.state().assets.reset();
    context_.reset();
    shell_.reset();
}

bool EditorWindow::set_size(std::uint32_t width, std::uint32_t height) {
    // The persisted size changes only after the shell accepts the new size.
    if (!shell_->set_size({width, height})) return false;
    editor_.params()->editor_state->set(width, height);
    return true;
}

std::optional<wsh::WindowSize> EditorWindow::size_request() const {
    const EditorSize& s = *editor_.params()->editor_state;
    const wsh::WindowSize want = wsh::adjust_size({s.width(), s.height()});
    // No request when the adjusted persisted size already equals the window's size.
    if (want == shell_->size()) return std::nullopt;
    return want;
}

void EditorWindow::tick() { shell_->tick(); }

void EditorWindow::frame(wsh::Frame& f) {
    // The GUI context is made on the first frame and then kept for the window's life.
    if (!context_) {
        context_ = std::make_unique<vrk::gui::GuiContext>(backend_, urls_);
        context_->set_clipboard([this] { return shell_->clipboard_text(); },
                                [this](std::string_view text) { shell_->set_clipboard_text(text); });
    }
    const auto now = clock_();
    // The first frame has no predecessor, so it takes 0.015 s, the host timer's period.
    const double dt = last_frame_ ? std::chrono::duration<double>(now - *last_frame_).count() : 0.015;
    last_frame_ = now;
    // Events the context did not take last frame go first, ahead of this frame's events, so their
    // order is kept.
    std::vector<vrk::gui::InputEvent> events = std::move(leftover_);
    const std::vector<vrk::gui::InputEvent> fresh = translator_.events(f.input);
    events.insert(events.end(), fresh.begin(), fresh.end());
    const vrk::gui::FrameInput input{static_cast<float>(f.size.width), static_cast<float>(f.size.height), 1.0f,
                                     std::clamp(dt, 0.0, 1.0)};
    const std::size_t taken = context_->begin_frame(input, events);
    leftover_.assign(events.begin() + static_cast<std::ptrdiff_t>(taken), events.end());
    editor_.update(*context_, gestures_);
    context_->end_frame();
    glViewport(0, 0, static_cast<GLsizei>(f.size.width), static_cast<GLsizei>(f.size.height));
    // The clear colour uses the same values as the editor's AREA_FILL.
    glClearColor(20 / 255.0f, 21 / 255.0f, 21 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    context_->render();
    if (after_frame) after_frame(f.size);
}

}  // namespace vrk_h47::editor
