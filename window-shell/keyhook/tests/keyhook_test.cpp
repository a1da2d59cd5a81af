// Keyboard capture of the Win32 shell under a fake host, with synthetic input (runs under Wine).
//
// The host is a top-level window with a focusable control of its own and its own message
// loop, which counts the key messages it gets to see. Each case prints one line; the
// exit code is the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keyhook/child_window.hpp"
#include "keyhook/key_capture.hpp"

using namespace keyhook;

namespace {

// Incremented by both check macros; main turns it into the exit status.
int failures = 0;

// A failure is counted and printed with its condition text, and the case keeps running, so one
// case can report several failed checks.
#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            ++failures;                                                         \
            std::printf("  FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);     \
        }                                                                       \
    } while (0)

// Each side is evaluated once and both are printed as long long, so only integral or enum-like
// values fit this macro.
#define CHECK_EQ(a, b)                                                                      \
    do {                                                                                    \
        const auto va = (a);                                                                \
        const auto vb = (b);                                                                \
        if (!(va == vb)) {                                                                  \
            ++failures;                                                                     \
            std::printf("  FAILED %s:%d: %s == %s (%lld vs %lld)\n", __FILE__, __LINE__, #a, #b, \
                        static_cast<long long>(va), static_cast<long long>(vb));            \
        }                                                                                   \
    } while (0)

// Records what the plug-in's handler receives: every key event, the concatenated text of those
// events, and the number of mouse presses.
struct Field {
    int mouse_downs = 0;
    std::string text;
    std::vector<KeyEvent> keys;
    // Counts key-down events only; one typed key contributes one press and one release.
    int presses() const {
        int n = 0;
        for (const KeyEvent& k : keys) n += k.down ? 1 : 0;
        return n;
    }
};

struct Host {
    HWND window = nullptr;
    HWND control = nullptr;  // the host's own focusable control
    int keys_seen = 0;       // key and character messages the host's loop got
    bool grab_focus = false;

    // Both windows use DefWindowProcW, so the host reacts to nothing itself and the checks read
    // only focus and counters. The control sits at y 250, below the 200-pixel-tall plug-in
    // windows, so clicks on a plug-in never land on it.
    Host() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"FakeHostWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"FakeHostWindow", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 300,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        control = CreateWindowExW(0, L"FakeHostWindow", L"", WS_CHILD | WS_VISIBLE, 0, 250, 100, 20, window, nullptr,
                                  wc.hInstance, nullptr);
        // Synthetic input from SendInput goes to the foreground window, so the host is brought to
        // the front once for all cases.
        SetForegroundWindow(window);
    }
    ~Host() { DestroyWindow(window); }

    // The host's message loop for `ms` milliseconds.
    void pump(DWORD ms, const std::vector<HWND>& plugin_windows = {}) {
        // The difference of two GetTickCount values is unsigned, so the loop still ends correctly
        // across a tick wraparound.
        const DWORD start = GetTickCount();
        do {
            MSG msg;
            // Each queued message is drained before sleeping. Key messages are counted before
            // dispatch, so a count of zero means capture kept every key and character message out
            // of this loop.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ++keys_seen;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                // Imitates a host that steals the focus back whenever one of the given plug-in
                // windows gains it. Because this runs after every dispatched message, the
                // plug-in's retakes and the host's steals alternate until the retake budget is
                // used up.
                if (grab_focus) {
                    for (HWND w : plugin_windows)
                        if (GetFocus() == w) SetFocus(control);
                }
            }
            Sleep(1);
        } while (GetTickCount() - start < ms);
    }
};

// The handler lambdas hold the field by reference. Each case closes the window before its Field
// goes out of scope.
ChildWindow* open_plugin(Host& host, Field& field, int x = 0) {
    WindowHandler handler;
    handler.key = [&field](const KeyEvent& e) {
        field.keys.push_back(e);
        field.text += e.text;
    };
    handler.mouse = [&field](const MouseEvent& e) { field.mouse_downs += e.down ? 1 : 0; };
    // Each window is 400 wide, so windows opened at x 0 and x 450 do not overlap.
    return ChildWindow::open(host.window, x, 0, 400, 200, handler);
}

void key(WORD vk, bool down, bool extended = false) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // The scan code comes from the current layout, so the receiver sees a realistic scan code
    // alongside the virtual key.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &in, sizeof(in));
}

// Press and release are queued back to back; both wait in the input queue until the next pump.
void type(WORD vk) {
    key(vk, true);
    key(vk, false);
}

// A real left click at a point inside the window, through the system's input queue.
void click(HWND window) {
    // SendInput mouse buttons act at the current cursor position, so the cursor is first moved to
    // 5,5 in the client area, converted to screen coordinates.
    POINT p{5, 5};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    INPUT in[2]{};
    in[0].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}

void each_key_reaches_the_field_once(Host& host) {
    std::printf("each key reaches the field once, the host's loop sees none\n");
    Field field;
    ChildWindow* p = open_plugin(host, field);
    // Also requires that the window installed its keyboard hook.
    CHECK(p != nullptr && p->has_hook());
    // The click gives the plug-in the focus before capture is switched on.
    click(p->hwnd());
    host.pump(50);
    CHECK(GetFocus() == p->hwnd());
    set_key_capture(true);
    // Reset after the click so that only messages from the typed keys are counted.
    host.keys_seen = 0;
    for (WORD vk : {WORD('A'), WORD('B'), WORD('C'), WORD(VK_SPACE), WORD('1')}) type(vk);
    type(VK_RETURN);
    host.pump(200);
    // Letters arrive lowercase because Shift is not held. Enter adds no text, so five characters
    // come from six presses.
    CHECK(field.text == "abc 1");
    CHECK_EQ(field.presses(), 6);
    // With capture on, none of the key or character messages may reach the host's loop.
    CHECK_EQ(host.keys_seen, 0);
    CHECK_EQ(p->native_chars_dropped(), 0u);
    // The last event is the release of Enter, named rather than given as text.
    CHECK(!field.keys.empty() && field.keys.back().key == "Enter" && !field.keys.back().down);
    set_key_capture(false);
    p->close();
    host.pump(20);
}

void keys_pass_through_with_capture_off(Host& host) {
    std::printf("keys pass through the host's loop with capture off\n");
    Field field;
    ChildWindow* p = open_plugin(host, field);
    // The focus starts on the host's control, so the following click has to move it.
    SetFocus(host.control);
    set_key_capture(false);
    click(p->hwnd());
    host.pump(50);
    CHECK(GetFocus() == p->hwnd());  // a click gives the focus with capture off too
    CHECK_EQ(field.mouse_downs, 1);
    click(p->hwnd());  // the second press of a double click is a press too
    host.pump(50);
    CHECK_EQ(field.mouse_downs, 2);
    host.keys_seen = 0;
    type('X');
    host.pump(200);
    // At least three: WM_KEYDOWN, the WM_CHAR made by TranslateMessage, and WM_KEYUP.
    CHECK(host.keys_seen >= 3);  // key-down, character, key-up
    CHECK_EQ(field.presses(), 1);
    // For a character key the key field holds the character itself.
    CHECK(!field.keys.empty() && field.keys.front().key == "x");
    CHECK(field.text == "x");
    p->close();
    host.pump(20);
}

void a_grabbing_host_wins_after_32_retakes(Host& host) {
    std::printf("a focus-grabbing host wins after 32 retakes; a key refills\n");
    Field field;
    ChildWindow* p = open_plugin(host, field);
    click(p->hwnd());
    host.pump(50);
    set_key_capture(true);
    host.grab_focus = true;
    SetFocus(host.control);
    // Passing the plug-in window makes the host's loop take the focus away each time the plug-in
    // regains it.
    host.pump(400, {p->hwnd()});
    // The plug-in retakes the focus exactly 32 times before the host keeps it and the shared
    // budget reads zero.
    CHECK_EQ(p->retakes(), 32u);
    CHECK(GetFocus() == host.control);
    CHECK_EQ(retake_budget(), 0u);

    host.grab_focus = false;
    click(p->hwnd());  // a click takes the focus whatever the budget
    host.pump(50);
    CHECK(GetFocus() == p->hwnd());
    // A key press while capturing restores the full budget.
    type('K');
    host.pump(100);
    CHECK_EQ(retake_budget(), RETAKE_BUDGET);
    CHECK(field.text == "k");
    host.grab_focus = true;
    SetFocus(host.control);
    host.pump(400, {p->hwnd()});
    // The refilled budget allows another 32 retakes, counted on top of the first 32 by the same
    // window.
    CHECK_EQ(p->retakes(), 64u);
    set_key_capture(false);
    p->close();
    host.pump(20);
}

void modifiers_arrive_as_left_and_right(Host& host) {
    std::printf("Shift, Ctrl and Alt arrive as left or right; an Alt key-up is a system key-up\n");
    Field field;
    ChildWindow* p = open_plugin(host, field);
    click(p->hwnd());
    host.pump(50);
    set_key_capture(true);
    struct Case {
        WORD vk;
        bool extended;
        unsigned expected;
        KeyLocation location;
        const char* name;
    };
    // Right Control and right Alt are sent with the extended flag, which marks them as the
    // right-hand keys. Each case expects the sided virtual key, its location and the generic name.
    const Case cases[] = {
        {VK_LSHIFT, false, VK_LSHIFT, KeyLocation::left, "Shift"},
        {VK_RSHIFT, false, VK_RSHIFT, KeyLocation::right, "Shift"},
        {VK_LCONTROL, false, VK_LCONTROL, KeyLocation::left, "Control"},
        {VK_RCONTROL, true, VK_RCONTROL, KeyLocation::right, "Control"},
        {VK_LMENU, false, VK_LMENU, KeyLocation::left, "Alt"},
        {VK_RMENU, true, VK_RMENU, KeyLocation::right, "Alt"},
    };
    for (const Case& c : cases) {
        field.keys.clear();
        key(c.vk, true, c.extended);
        key(c.vk, false, c.extended);
        host.pump(60);
        // Exactly a press and a release are expected; only the press is checked for sided key,
        // location and name.
        const bool ok = field.keys.size() == 2 && field.keys[0].down && field.keys[0].virtual_key == c.expected &&
                        field.keys[0].location == c.location && field.keys[0].key == c.name;
        // On failure every received event is printed, so a wrong side or an extra event shows up.
        if (!ok) {
            std::printf("  case vk=%u: %zu events", c.vk, field.keys.size());
            for (const KeyEvent& k : field.keys)
                std::printf(" [%s vk=%u loc=%d %s]", k.down ? "down" : "up", k.virtual_key, int(k.location),
                            k.key.c_str());
            std::printf("\n");
        }
        CHECK(ok);
    }
    // Alt held: the release of another key arrives as a system key-up; without Alt, as a plain one.
    field.keys.clear();
    key(VK_LMENU, true);
    // Q is pressed and released while Left Alt is held.
    type('Q');
    key(VK_LMENU, false);
    host.pump(60);
    type('W');
    host.pump(60);
    const KeyEvent* q_up = nullptr;
    const KeyEvent* w_up = nullptr;
    // If several releases match, the pointer ends on the last one.
    for (const KeyEvent& k : field.keys) {
        if (!k.down && k.key == "q") q_up = &k;
        if (!k.down && k.key == "w") w_up = &k;
    }
    CHECK(q_up != nullptr && q_up->system);
    CHECK(w_up != nullptr && !w_up->system);
    CHECK(field.text == "w");  // Alt+Q types nothing
    set_key_capture(false);
    p->close();
    host.pump(20);
}

void closing_one_window_switches_capture_off_for_both(Host& host) {
    std::printf("closing one of two windows switches capture off for both\n");
    Field first, second;
    ChildWindow* a = open_plugin(host, first, 0);
    ChildWindow* b = open_plugin(host, second, 450);
    click(b->hwnd());
    host.pump(50);
    set_key_capture(true);
    CHECK(is_hook_window(a->hwnd()) && is_hook_window(b->hwnd()));
    const HWND a_hwnd = a->hwnd();
    // Closing one window switches capture off for the whole process, even though b stays open and
    // focused.
    a->close();
    host.pump(50);
    CHECK(!key_capture());
    CHECK(!is_hook_window(a_hwnd));
    host.keys_seen = 0;
    type('Z');
    host.pump(100);
    // At least the key-down and key-up messages arrive once capture is off.
    CHECK(host.keys_seen >= 2);  // capture is off: the host's loop sees the key
    CHECK(second.text == "z");
    set_key_capture(true);  // the next frame with a focused field switches it on again
    host.keys_seen = 0;
    type('Y');
    host.pump(100);
    CHECK_EQ(host.keys_seen, 0);
    CHECK(second.text == "zy");
    set_key_capture(false);
    b->close();
    host.pump(20);
}

void focus_moved_to_another_plugin_window_stays_there(Host& host) {
    std::printf("focus moved to another plug-in window is not taken back\n");
    Field first, second;
    ChildWindow* a = open_plugin(host, first, 0);
    ChildWindow* b = open_plugin(host, second, 450);
    click(a->hwnd());
    host.pump(50);
    set_key_capture(true);
    click(b->hwnd());
    host.pump(100);
    CHECK(GetFocus() == b->hwnd());
    // Focus moving to another plug-in window is not taken back, so a never retakes.
    CHECK_EQ(a->retakes(), 0u);
    set_key_capture(false);
    a->close();
    b->close();
    host.pump(20);
}

}  // namespace

int main() {
    Host host;  // one host window for all cases: making top-level windows is slow under Wine
    for (auto* run : {each_key_reaches_the_field_once, keys_pass_through_with_capture_off,
                      a_grabbing_host_wins_after_32_retakes, modifiers_arrive_as_left_and_right,
                      closing_one_window_switches_capture_off_for_both,
                      focus_moved_to_another_plugin_window_stays_there}) {
        // Each case starts from the same state: counters cleared, no focus grabbing, focus on the
        // host window.
        host.keys_seen = 0;
        host.grab_focus = false;
        SetFocus(host.window);
        run(host);
    }
    std::printf(failures == 0 ? "all passed\n" : "%d checks failed\n", failures);
    // The exit status is 0 when every check passed and 1 otherwise.
    return failures == 0 ? 0 : 1;
}
