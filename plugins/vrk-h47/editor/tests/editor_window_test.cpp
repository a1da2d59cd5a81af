// The editor in a real child window of a stand-in host under a private Xvfb: frames through the
// window shell, a fader dragged with synthetic X input, a drag cut off by closing the window, and
// the size request of the SCALE entries.
#include <gtest/gtest.h>

#include "host_log.hpp"
#include "preset_fixture.hpp"
#include "pfw/clap/clap_plugin.hpp"
#include "vrk-h47-editor/editor_window.hpp"
#include "vrk-h47-plugin/editor_factory.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"
#include "vrk-h47/panel/panel_layout.hpp"
// X11 last: its macros (Bool, None) clash with the project's names.
#include <GL/gl.h>

#include "fake_host.hpp"  // starts Xvfb
#include <X11/extensions/XTest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vrk_h47::editor {
namespace {

// Mesa's shader compiler keeps a few blocks whose stacks end in code it has unloaded when the
// window's display connection closed, so no suppression can name them: the main thread's
// allocations are left out of the leak check in this program (the editor's own code is
// leak-checked by the headless tests).
class NoLeakCheckOnMainThread : public ::testing::Environment {
public:
    // Runs once before the first test, so LeakSanitizer ignores what the main thread allocates
    // from here until TearDown; the lsan calls exist only in address-sanitized builds.
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    // Runs once after the last test and turns leak tracking back on for the main thread, pairing
    // with the disable in SetUp.
    void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};
::testing::Environment* const no_leak_check = ::testing::AddGlobalTestEnvironment(new NoLeakCheckOnMainThread);

// Members are built in declaration order and destroyed in reverse: params comes before log, editor
// and window, which use it, and window is declared last so it is torn down first, while the editor
// and the host's display still exist.
struct WindowRig {
    vrk::test::TempStore store;
    wsh::test::FakeHost host;
    std::shared_ptr<PluginParams> params = std::make_shared<PluginParams>();
    std::shared_ptr<ClipIndicators> clip = std::make_shared<ClipIndicators>();
    HostLog log{*params};
    // The editor's clock starts at 100 s and moves only in ticks(), 15 ms per frame, so every run
    // sees the same frame times.
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    std::unique_ptr<Editor> editor = std::make_unique<Editor>(params, clip, Editor::AssetLoader{}, [](bool) {});
    std::unique_ptr<EditorWindow> window;

    // Returns false with a recorded failure and leaves window null when the shell can't open, so
    // callers stop on ASSERT_TRUE; the clock lambda captures this, so the rig must outlive the
    // window. Three ticks after show draw frames, which set last_origin and last_unit before
    // panel_point is used.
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
    // XSync waits until the server has handled every request sent so far, so the synthetic input
    // queued before this call is pending when tick() reads events.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(15);
            XSync(host.display(), False);
            window->tick();
        }
    }
    // Screen -1 means the current screen; the coordinates are truncated to whole pixels, and two
    // ticks let the editor see the motion.
    void pointer(float x, float y) {
        XTestFakeMotionEvent(host.display(), -1, static_cast<int>(x), static_cast<int>(y), 0);
        XSync(host.display(), False);
        ticks(2);
    }
    // X button 1 is the left button; two ticks let the editor take in the press or release.
    void button(bool down) {
        XTestFakeButtonEvent(host.display(), 1, down ? True : False, 0);
        XSync(host.display(), False);
        ticks(2);
    }
    // Maps panel units to window pixels: with a unit of 1315/348 ≈ 3.779, the point (171.5, 29.5)
    // lands about 648.1 px right of and 111.5 px below the origin.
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
    // Set after open(), so only the frames drawn by the ticks below read the pixel; glReadPixels
    // counts rows from the bottom, which does not matter for the centre.
    rig.window->after_frame = [&](wsh::WindowSize s) {
        glReadPixels(static_cast<GLint>(s.width / 2), static_cast<GLint>(s.height / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     centre);
    };
    rig.ticks(2);
    // open() ticked three times and this test two more, so at least four frames are expected.
    EXPECT_GE(rig.window->shell().frames(), 4u);
    EXPECT_EQ(rig.window->shell().failed_frames(), 0u);
    EXPECT_FALSE(rig.window->shell().broken());
    // The unit follows the window width: 1315 px / 348 ≈ 3.7787.
    EXPECT_NEAR(rig.editor->last_unit(), 1315.0f / 348.0f, 1e-4);
    // Red, green and blue summed under 360 means their average is under 120.
    EXPECT_LT(centre[0] + centre[1] + centre[2], 3 * 120) << "the dark plate is drawn";
    EXPECT_TRUE(rig.params->editor_state->open);
    // Destroying the window is what clears the shared open flag.
    rig.window.reset();
    EXPECT_FALSE(rig.params->editor_state->open);
}

TEST(EditorWindow, FaderDraggedWithRealInput) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    const ImVec2 cap = rig.panel_point(171.5f, 29.5f);  // left band 15 at its default
    rig.pointer(cap.x, cap.y);
    rig.button(true);
    // A 20 px drag downwards lowers the fader, so band 15 (index 14) ends below its normalized
    // midpoint.
    rig.pointer(cap.x, cap.y + 20);
    rig.button(false);
    EXPECT_TRUE(rig.log.well_formed());
    ASSERT_FALSE(rig.log.entries.empty());
    // The first logged entry is the gesture's begin on the dragged fader.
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
    // The button is still down here; well_formed fails on a begin with no end, so closing the
    // window has to end the drag's gesture.
    rig.window.reset();
    EXPECT_TRUE(rig.log.well_formed());
    // Releases the synthetic button so the server's pointer is not left pressed.
    XTestFakeButtonEvent(rig.host.display(), 1, False, 0);
    XSync(rig.host.display(), False);
}

TEST(EditorWindow, ScaleAsksForTheSizeAndTheHostsAnswerSetsIt) {
    WindowRig rig;
    ASSERT_TRUE(rig.open());
    // No request while the requested size matches the window.
    EXPECT_FALSE(rig.window->size_request().has_value());
    rig.params->editor_state->set(1052, 206);
    const auto want = rig.window->size_request();
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(want->width, 1052u);
    EXPECT_EQ(want->height, 206u);
    // Once the window takes the requested size, the request is gone and the unit follows the new
    // width, 1052 / 348 ≈ 3.023.
    ASSERT_TRUE(rig.window->set_size(want->width, want->height));
    rig.ticks(2);
    EXPECT_FALSE(rig.window->size_request().has_value());
    EXPECT_NEAR(rig.editor->last_unit(), 1052.0f / 348.0f, 1e-3);
}

// A host with the gui and timer-support extensions: it records timers and resize requests.
struct GuiHost {
    // host_data points at this object, so the capture-less lambdas below find it again through the
    // clap_host_t they are given; copying or moving a GuiHost would leave host_data pointing at
    // the old object.
    clap_host_t host{};
    clap_host_gui_t gui{};
    clap_host_timer_support_t timers{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
    std::optional<clap_id> timer;
    int unregistered = 0;

    GuiHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "test host";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        // Offers the gui and timer-support extensions only; any other id gets nullptr.
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<GuiHost*>(h->host_data);
            if (std::string_view(id) == CLAP_EXT_GUI) return &self->gui;
            if (std::string_view(id) == CLAP_EXT_TIMER_SUPPORT) return &self->timers;
            return nullptr;
        };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
        // Records every resize request and always accepts it.
        gui.request_resize = [](const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
            static_cast<GuiHost*>(h->host_data)->resizes.emplace_back(w, hh);
            return true;
        };
        // Accepts only a 15 ms period and always hands out id 7; any other period is refused, and
        // the check on host.timer after set_parent then fails.
        timers.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (period != 15) return false;
            *id = 7;
            static_cast<GuiHost*>(h->host_data)->timer = 7;
            return true;
        };
        // Counts unregistrations whatever the id.
        timers.unregister_timer = [](const clap_host_t* h, clap_id) {
            ++static_cast<GuiHost*>(h->host_data)->unregistered;
            return true;
        };
    }
};

TEST(EditorWindow, OpensThroughTheFrameworksGuiExtension) {
    vrk::test::TempStore store;
    wsh::test::FakeHost parent;
    GuiHost host;
    static const clap_plugin_descriptor_t desc{CLAP_VERSION, "test", "test", "", "", "", "", "1", "", nullptr};
    auto* instance = new pfw::clap::ClapPlugin<EqPlugin>(&host.host, &desc, &make_editor);
    const clap_plugin_t* plugin = instance->clap_plugin();
    ASSERT_TRUE(plugin->init(plugin));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timer, nullptr);
    // Floating x11 windows and win32 are refused; the create below asks for an embedded x11
    // window.
    EXPECT_FALSE(gui->is_api_supported(plugin, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(plugin, "win32", false));
    ASSERT_TRUE(gui->create(plugin, "x11", false));
    EXPECT_TRUE(gui->set_scale(plugin, 1.0));
    std::uint32_t w = 0, h = 0;
    // At scale 1.0 the default size is 1315 by 250.
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 1315u);
    EXPECT_EQ(h, 250u);
    clap_window_t window{CLAP_WINDOW_API_X11, {}};
    window.x11 = parent.window();
    // Setting the parent is what registers the 15 ms timer checked next.
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    ASSERT_TRUE(host.timer.has_value());
    ASSERT_TRUE(gui->show(plugin));
    // The host's timer callbacks drive frames here, as tick() does in WindowRig.
    for (int i = 0; i < 3; ++i) timer->on_timer(plugin, *host.timer);
    EXPECT_TRUE(instance->object()->params()->editor_state->open);
    // SCALE 80 asks the host once; its answer sizes the window.
    instance->object()->params()->editor_state->set(1052, 206);
    // Two timer callbacks but one resize request: a pending request is not sent again.
    timer->on_timer(plugin, *host.timer);
    timer->on_timer(plugin, *host.timer);
    ASSERT_EQ(host.resizes.size(), 1u);
    EXPECT_EQ(host.resizes[0], std::make_pair(1052u, 206u));
    EXPECT_TRUE(gui->set_size(plugin, 1052, 206));
    // destroy unregisters the timer once and clears the open flag.
    gui->destroy(plugin);
    EXPECT_EQ(host.unregistered, 1);
    EXPECT_FALSE(instance->object()->params()->editor_state->open);
    // A second window after the first one closed.
    ASSERT_TRUE(gui->create(plugin, "x11", false));
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    timer->on_timer(plugin, *host.timer);
    // Destroying the plugin while its second window is open must close that window too.
    plugin->destroy(plugin);  // with the window still open
}

}  // namespace
}  // namespace vrk_h47::editor

// The GL driver and the sanitizer runtime keep a few blocks until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string at startup; each "leak:" line hides leaks whose stack passes
    // through a matching library.
    return "leak:libubsan.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:libLLVM\nleak:libX11.so\n";
}
