// The Win32 child window: mouse, keyboard and frame timer, with keyboard capture in its procedure.
#include "keyhook/child_window.hpp"

#include "key_translation.hpp"
#include "keyhook/key_capture.hpp"

namespace keyhook {
namespace {

// The one window class shared by every window that `open` makes in this process.
constexpr wchar_t CLASS_NAME[] = L"KuvPluginChildWindow";
// Timer id passed to SetTimer; `handle` ignores WM_TIMER messages that carry any other id.
constexpr UINT_PTR FRAME_TIMER = 1;

// Bits of a key message's lParam: 31 is set on a release, 24 on an extended key, 29 when Alt is
// held (context code), and 30 when the key was already down (auto-repeat).
bool is_key_up(LPARAM lparam) { return (static_cast<std::uint32_t>(lparam) & (1u << 31)) != 0; }
bool is_extended(LPARAM lparam) { return (static_cast<std::uint32_t>(lparam) & (1u << 24)) != 0; }
bool is_context(LPARAM lparam) { return (static_cast<std::uint32_t>(lparam) & (1u << 29)) != 0; }
bool was_down(LPARAM lparam) { return (static_cast<std::uint32_t>(lparam) & (1u << 30)) != 0; }

// The scan code is bits 16 to 23; extended keys get 0xE000 added, so scan 0x1D with the extended
// bit becomes 0xE01D and stays apart from the plain 0x1D.
unsigned scan_code_of(LPARAM lparam) {
    const unsigned scan = (static_cast<std::uint32_t>(lparam) >> 16) & 0xFFu;
    return is_extended(lparam) ? (scan | 0xE000u) : scan;
}

// Shift, Ctrl and Alt (and an unknown key) become their left or right codes.
unsigned refined_key(unsigned vk, LPARAM lparam, HKL layout) {
    // Only the generic Shift, Ctrl and Alt codes and a zero code are refined; every other code is
    // returned unchanged.
    if (vk != 0 && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) return vk;
    const unsigned scan = scan_code_of(lparam);
    const unsigned mapped = MapVirtualKeyExW(scan, MAPVK_VSC_TO_VK_EX, layout);
    // Right Ctrl and right Alt are extended keys; a layout that ignores the extended
    // prefix maps them to the left ones, so the extended bit has the last word.
    switch (vk) {
        case VK_SHIFT:
            if (mapped == VK_LSHIFT || mapped == VK_RSHIFT) return mapped;
            // Shift keys are not extended, so when the layout gives no left or right code, scan
            // code 0x36 is taken as right Shift and any other as left.
            return (scan & 0xFFu) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL: return is_extended(lparam) ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return is_extended(lparam) ? VK_RMENU : VK_LMENU;
        // A zero virtual key gets whatever the layout maps its scan code to, which may itself be
        // zero.
        default: return mapped;
    }
}

// Empty text, text starting with a byte below 0x20, or a lone DEL does not count as typed text;
// UTF-8 lead bytes are all at least 0xC2, so any non-ASCII character passes.
bool printable(const std::string& s) {
    return !s.empty() && static_cast<unsigned char>(s[0]) >= 0x20 && s != "\x7F";
}

ATOM register_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    // The class procedure is the default one; `open` switches each window to `window_proc` only
    // after storing its object, so messages sent during CreateWindowExW get default handling.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = CLASS_NAME;
    return RegisterClassExW(&wc);
}

}  // namespace

ChildWindow* ChildWindow::open(HWND parent, int x, int y, int width, int height, WindowHandler handler) {
    // One window class for the process, registered on first use.
    static const bool registered = register_class() != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) return nullptr;
    // The object is owned by its window from here on and is deleted when the window handles
    // WM_NCDESTROY.
    auto* self = new ChildWindow(std::move(handler));
    HWND hwnd = CreateWindowExW(0, CLASS_NAME, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height,
                                parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // No window exists to free the object, so it is freed here.
    if (hwnd == nullptr) {
        delete self;
        return nullptr;
    }
    self->hwnd_ = hwnd;
    // The object pointer is stored before the procedure is swapped, so `window_proc` finds it for
    // every message that reaches it.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChildWindow::window_proc));
    // `install_key_hook` lists the window even when the hook cannot be installed; a null hook only
    // makes `has_hook` false.
    self->hook_ = install_key_hook(hwnd);
    SetTimer(hwnd, FRAME_TIMER, FRAME_INTERVAL_MS, nullptr);
    return self;
}

// Destruction is posted rather than done here, so a callback can call `close` without the object
// being freed while its own handler is still running.
void ChildWindow::close() { PostMessageW(hwnd_, MSG_DESTROY_SELF, 0, 0); }

LRESULT CALLBACK ChildWindow::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ChildWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // After WM_NCDESTROY clears the user data, any later message goes to default handling instead
    // of the freed object.
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return self->handle(msg, wparam, lparam);
}

LRESULT ChildWindow::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        // The class asks for double clicks: the second press of one arrives as a double-click message.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: mouse(0, true, lparam); return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: mouse(1, true, lparam); return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: mouse(2, true, lparam); return 0;
        case WM_XBUTTONDOWN:
        // The X buttons report which one in the high word of wParam: XBUTTON1 is index 3, anything
        // else 4; these messages return TRUE, unlike the others.
        case WM_XBUTTONDBLCLK: mouse(HIWORD(wparam) == XBUTTON1 ? 3 : 4, true, lparam); return TRUE;
        case WM_LBUTTONUP: mouse(0, false, lparam); return 0;
        case WM_RBUTTONUP: mouse(1, false, lparam); return 0;
        case WM_MBUTTONUP: mouse(2, false, lparam); return 0;
        case WM_XBUTTONUP: mouse(HIWORD(wparam) == XBUTTON1 ? 3 : 4, false, lparam); return TRUE;
        case WM_TIMER:
            if (wparam == FRAME_TIMER && handler_.frame) handler_.frame();
            return 0;
        case WM_KILLFOCUS:
            // The retake is posted so that it runs after the focus change has finished and
            // GetFocus reports the new owner.
            if (key_capture()) PostMessageW(hwnd_, MSG_RETAKE_FOCUS, 0, 0);
            return DefWindowProcW(hwnd_, msg, wparam, lparam);
        case MSG_RETAKE_FOCUS: {
            HWND focus = GetFocus();
            // Focus given to another plug-in window (a second editor) is left there.
            if (key_capture() && focus != hwnd_ && !(focus != nullptr && is_hook_window(focus))) {
                // Only a key taken by the hook refills the budget, so 32 focus losses in a row
                // without a key press leave the focus where it went.
                if (take_retake()) {
                    SetFocus(hwnd_);
                    ++retakes_;
                }
            }
            return 0;
        }
        case MSG_HOOK_KEY: hooked_key(wparam, lparam); return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            // In capture mode presses arrive through the hook; every native character message is
            // counted and dropped.
            if (key_capture()) {
                ++chars_dropped_;
                return 0;
            }
            // A character message completes a press waiting in `native_key`; a character with no
            // waiting press is dropped.
            if (pending_) {
                const wchar_t c = static_cast<wchar_t>(wparam);
                emit_pending(utf16_to_utf8(&c, 1));
            }
            // WM_SYSCHAR still goes to default handling; WM_CHAR is consumed.
            return msg == WM_SYSCHAR ? DefWindowProcW(hwnd_, msg, wparam, lparam) : 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: native_key(msg, wparam, lparam); return 0;
        case WM_SYSKEYDOWN:
            native_key(msg, wparam, lparam);
            // System key presses are reported and also passed on, so the default system-key
            // handling still runs.
            return DefWindowProcW(hwnd_, msg, wparam, lparam);
        // DestroyWindow leads to WM_NCDESTROY, which frees this object.
        case MSG_DESTROY_SELF: DestroyWindow(hwnd_); return 0;
        case WM_NCDESTROY: {
            // The user data is cleared before the object is deleted, and the delete comes last
            // because nothing touches members after it.
            forget_window(hwnd_, hook_);
            KillTimer(hwnd_, FRAME_TIMER);
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            const LRESULT r = DefWindowProcW(hwnd_, msg, wparam, lparam);
            delete this;
            return r;
        }
        default: return DefWindowProcW(hwnd_, msg, wparam, lparam);
    }
}

void ChildWindow::mouse(int button, bool down, LPARAM lparam) {
    if (down) {
        // Capturing the mouse makes the release reach this window even when the pointer has left
        // it.
        SetCapture(hwnd_);
        // A click always gives the window the keyboard focus, in and out of capture mode.
        if (GetFocus() != hwnd_) SetFocus(hwnd_);
    } else if (GetCapture() == hwnd_) {
        ReleaseCapture();
    }
    if (handler_.mouse)
        handler_.mouse(MouseEvent{button, down, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
}

void ChildWindow::emit_pending(std::string text) {
    // Cleared first, since this is reached both from a character message and from `native_key`
    // flushing a press that got no character.
    pending_ = false;
    HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(hwnd_, nullptr));
    KeyEvent e;
    e.down = true;
    e.system = pending_system_;
    e.virtual_key = refined_key(static_cast<unsigned>(pending_wparam_), pending_lparam_, layout);
    e.scan_code = scan_code_of(pending_lparam_);
    // A printable character becomes both the key and the text; otherwise, as with Ctrl+A whose
    // character is 0x01, the key comes from the layout and the text stays empty.
    e.key = printable(text) ? text : layout_character(e.virtual_key, e.scan_code, layout);
    e.text = printable(text) ? text : std::string();
    e.location = key_location(e.virtual_key, is_extended(pending_lparam_));
    e.repeat = was_down(pending_lparam_);
    e.modifiers = current_modifiers();
    // Events without a key name are not reported.
    if (!e.key.empty() && handler_.key) handler_.key(e);
}

// Native key messages: a named key goes out at once, a character key waits for its
// character message, a release goes out at once.
void ChildWindow::native_key(UINT msg, WPARAM wparam, LPARAM lparam) {
    // A waiting press that got no character message before the next key message goes out without
    // text.
    if (pending_) emit_pending({});
    HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(hwnd_, nullptr));
    const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    const unsigned vk = refined_key(static_cast<unsigned>(wparam), lparam, layout);
    std::string name = named_key(vk);
    // Presses without a name wait for their character; releases and named presses are reported
    // now.
    if (down && name.empty()) {
        pending_ = true;
        pending_wparam_ = wparam;
        pending_lparam_ = lparam;
        pending_system_ = msg == WM_SYSKEYDOWN;
        return;
    }
    KeyEvent e;
    e.down = down;
    e.system = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
    e.virtual_key = vk;
    e.scan_code = scan_code_of(lparam);
    e.key = name.empty() ? layout_character(vk, e.scan_code, layout) : name;
    e.location = key_location(vk, is_extended(lparam));
    e.repeat = down && was_down(lparam);
    e.modifiers = current_modifiers();
    if (!e.key.empty() && handler_.key) handler_.key(e);
}

// A key taken by the hook: a release is handled as a native key-up (a system one when
// Alt is held); a press makes its event at once, without a character message.
void ChildWindow::hooked_key(WPARAM wparam, LPARAM lparam) {
    if (is_key_up(lparam)) {
        // The hook's lParam has the key-message layout, so bit 29 chooses a system release.
        native_key(is_context(lparam) ? WM_SYSKEYUP : WM_KEYUP, wparam, lparam);
        return;
    }
    // A press waiting for a native character is discarded, not emitted.
    pending_ = false;
    HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(hwnd_, nullptr));
    KeyEvent e;
    e.down = true;
    e.system = is_context(lparam);
    e.virtual_key = refined_key(static_cast<unsigned>(wparam), lparam, layout);
    e.scan_code = scan_code_of(lparam);
    e.modifiers = current_modifiers();
    const std::string name = named_key(e.virtual_key);
    if (name.empty()) {
        e.key = layout_character(e.virtual_key, e.scan_code, layout);
        const bool altgr = GetKeyState(VK_RMENU) < 0;
        // Text is kept for a printable key without Ctrl or Alt, or whenever right Alt is held; a
        // Ctrl+C press carries its key but no text.
        if (printable(e.key) && (altgr || (!e.modifiers.ctrl && !e.modifiers.alt))) e.text = e.key;
    } else {
        e.key = name;
    }
    e.location = key_location(e.virtual_key, is_extended(lparam));
    e.repeat = was_down(lparam);
    if (!e.key.empty() && handler_.key) handler_.key(e);
}

}  // namespace keyhook
