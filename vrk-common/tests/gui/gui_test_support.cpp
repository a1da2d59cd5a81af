// Test doubles for the GUI tests.
#include "gui_test_support.hpp"

#include <imgui.h>

#include "vrk-common/gui/fonts.hpp"

namespace vrk::gui::testing {

// Concatenates each entry's what into one string, so a test can compare the whole gesture sequence
// at once.
std::string GestureLog::shape() const {
    std::string s;
    for (const Entry& e : entries) s.push_back(e.what);
    return s;
}

// Installs the fonts and runs an empty frame, so that every frame a test builds already has the
// fonts in effect.
HeadlessGui::HeadlessGui(float width, float height) : context(backend, urls) {
    input.width = width;
    input.height = height;
    input.pixels_per_point = 1.0f;
    install_fonts(context);
    frame([] {});  // the fonts take effect in this frame
}

void HeadlessGui::frame(const std::function<void()>& build, std::vector<InputEvent> events) {
    // Events begin_frame left over from the previous frame go first, ahead of the new ones.
    // Whatever it does not take this time waits for the next frame.
    std::vector<InputEvent> all = std::move(leftover);
    all.insert(all.end(), events.begin(), events.end());
    input.time_step = time_step;
    const std::size_t taken = context.begin_frame(input, all);
    leftover.assign(all.begin() + static_cast<std::ptrdiff_t>(taken), all.end());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // A full-display host window with no decoration, no background, no saved settings and no
    // moving. It never comes to front, so windows that build opens stay above it.
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
    build();
    ImGui::End();
    context.end_frame();
}

void HeadlessGui::move(ImVec2 to, const std::function<void()>& build) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerMoved;
    e.x = to.x;
    e.y = to.y;
    frame(build, {e});
}

void HeadlessGui::press(ImVec2 at, const std::function<void()>& build, int button, Modifiers m) {
    InputEvent mv;
    mv.kind = InputEvent::Kind::PointerMoved;
    mv.x = at.x;
    mv.y = at.y;
    mv.modifiers = m;
    InputEvent b;
    b.kind = InputEvent::Kind::Button;
    b.button = button;
    b.down = true;
    b.modifiers = m;
    // The move goes in the same frame as the press, so the button goes down at the given point.
    frame(build, {mv, b});
}

void HeadlessGui::release(const std::function<void()>& build, int button) {
    InputEvent b;
    b.kind = InputEvent::Kind::Button;
    b.button = button;
    b.down = false;
    frame(build, {b});
}

// A click spans three frames: move, press and release.
void HeadlessGui::click(ImVec2 at, const std::function<void()>& build, int button) {
    move(at, build);
    press(at, build, button);
    release(build, button);
}

void HeadlessGui::wheel(float points, const std::function<void()>& build, Modifiers m) {
    InputEvent w;
    w.kind = InputEvent::Kind::Wheel;
    // The wheel amount is carried in y only.
    w.y = points;
    w.modifiers = m;
    frame(build, {w});
}

}  // namespace vrk::gui::testing
