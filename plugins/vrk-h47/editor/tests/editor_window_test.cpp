// The editor in a real child window of a stand-in host under a private Xvfb: frames through the
// window shell, a fader dragged with synthetic X input, a drag cut off by closing the window, and
// the size request of the SCALE entries.
#include <gtest/gtest.h>

#include "host_log.hpp"
#include "preset_fixture.hpp"
#include "vrk-h47-editor/editor_window.hpp"
#include "vrk-h47/panel/panel_layout.hpp"
// X11 last: its macros (Bool, None) clash with the project's names.
#include <GL/gl.h>

#include "fake_host.hpp"  // starts Xvfb
#include <X11/extensions/XTest.h>

namespace vrk_h47::editor {
namespace {

struct WindowRig {
    vrk::test::TempStore store;
    wsh::test::FakeHost host;
    std::shared_ptr<PluginParams> params = std::make_shared<PluginParams>();
    std::shared_ptr<ClipIndicators> clip = std::make_shared<ClipIndicators>();
    HostLog log{*params};
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    std::unique_ptr<Editor> editor = std::make_unique<Editor>(params, clip, Editor::AssetLoader{}, [](bool) {});
    std::unique_ptr<EditorWindow> window;

    bool open() {
        auto w = EditorWindow::open(*editor, log, host.window(), [this] { return now; });
        if (!w) {
            ADD_FAILURE() << w.error();
            return false;
        }
        window = std::move(*w);
        window->show();
        ticks(3);
        return true;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(15);
            XSync(host.display(), False);
            window->tick();
        }
    }
    void pointer(float x, float y) {
        XTestFakeMotionEvent(host.display(), -1, static_cast<int>(x), static_cast<int>(y), 0);
        XSync(host.display(), False);
        ticks(2);
    }
    void button(bool down) {
        XTestFakeButtonEvent(host.display(), 1, down ? True : False, 0);
        XSync(host.display(), False);
        ticks(2);
    }
    ImVec2 panel_point(float x, float y) const {
        const ImVec2 o = editor->last_origin();
        const float u = editor->last_unit();
        return ImVec2(o.x + u * x, o.y + u * y);
    }
};

TEST(EditorWindow, DrawsFramesThroughTheWindowShell) {
    WindowRig rig;
    ASSERT_NE(rig.host.display(), nullptr);
    std::uint8_t centre[4] = {};
    ASSERT_TRUE(rig.open());
    rig.window->after_frame = [&](wsh::WindowSize s) {
        glReadPixels(static_cast<GLint>(s.width / 2), static_cast<GLint>(s.height / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     centre);
    };
    rig.ticks(2);
    EXPECT_GE(rig.window->shell().frames(), 4u);
    EXPECT_EQ(rig.window->shell().failed_frames(), 0u);
    EXPECT_FALSE(rig.window->shell().broken());
    EXPECT_NEAR(rig.editor->last_unit(), 1315.0f / 348.0f, 1e-4);
    EXPECT_LT(centre[0] + centre[1] + centre[2], 3 * 120) << "the dark plate is drawn";
    EXPECT_TRUE(rig.params->editor_state->open);
    rig.window.reset();
    EXPECT_FALSE(rig.params->editor_state->open);
}

TEST(EditorWindow, FaderDraggedWithRealInput) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    const ImVec2 cap = rig.panel_point(171.5f, 29.5f);  // left band 15 at its default
    rig.pointer(cap.x, cap.y);
    rig.button(true);
    rig.pointer(cap.x, cap.y + 20);
    rig.button(false);
    EXPECT_TRUE(rig.log.well_formed());
    ASSERT_FALSE(rig.log.entries.empty());
    EXPECT_EQ(rig.log.entries.front().id, "l_band_15");
    EXPECT_LT(rig.params->eq.left.bands[14].normalized(), 0.5);
}

TEST(EditorWindow, ClosingMidDragEndsTheGesture) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    const ImVec2 cap = rig.panel_point(171.5f, 29.5f);
    rig.pointer(cap.x, cap.y);
    rig.button(true);
    rig.pointer(cap.x, cap.y + 20);
    ASSERT_FALSE(rig.editor->state().drag.idle());
    rig.window.reset();
    EXPECT_TRUE(rig.log.well_formed());
    XTestFakeButtonEvent(rig.host.display(), 1, False, 0);
    XSync(rig.host.display(), False);
}

TEST(EditorWindow, ScaleAsksForTheSizeAndTheHostsAnswerSetsIt) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_FALSE(rig.window->size_request().has_value());
    rig.params->editor_state->set(1052, 206);
    const auto want = rig.window->size_request();
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(want->width, 1052u);
    EXPECT_EQ(want->height, 206u);
    ASSERT_TRUE(rig.window->set_size(want->width, want->height));
    rig.ticks(2);
    EXPECT_FALSE(rig.window->size_request().has_value());
    EXPECT_NEAR(rig.editor->last_unit(), 1052.0f / 348.0f, 1e-3);
}

}  // namespace
}  // namespace vrk_h47::editor

// The GL driver and the sanitizer runtime keep a few blocks until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libubsan.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\nleak:libX11.so\n";
}
