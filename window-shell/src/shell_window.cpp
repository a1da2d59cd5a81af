// The X11 plug-in window: child of the host's window, GL frames on the host's timer, input, focus.
#include "window-shell/shell_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <optional>

#include "glx_context.hpp"
#include "window-shell/key_capture.hpp"
#include "window-shell/utf8.hpp"
#include "x_clipboard.hpp"
#include "x_error_trap.hpp"

namespace wsh {
namespace {

// These events are selected when the window is created; open_input_method may widen the set with
// the events the input method filters.
constexpr long EVENT_MASK = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                            FocusChangeMask | PropertyChangeMask;
// The limit passed to printable_utf8 for the text of one key press.
constexpr std::size_t TYPED_TEXT_MAX = 256;

// set_size rejects sides outside MIN_SIDE..MAX_SIDE, whereas adjust_size clamps them into that
// range.
bool side_ok(std::uint32_t side) { return side >= MIN_SIDE && side <= MAX_SIDE; }

// X buttons 4 to 7 are wheel notches handled in handle; 8 and 9 map to the extra buttons, and any
// other button is ignored.
std::optional<MouseButton> mouse_button(unsigned int x_button) {
    switch (x_button) {
        case Button1: return MouseButton::left;
        case Button2: return MouseButton::middle;
        case Button3: return MouseButton::right;
        case 8: return MouseButton::extra1;
        case 9: return MouseButton::extra2;
        default: return std::nullopt;
    }
}

// Mod1 is read as Alt and Mod4 as Super.
Modifiers modifiers_of(unsigned int state) {
    return Modifiers{.shift = (state & ShiftMask) != 0,
                     .ctrl = (state & ControlMask) != 0,
                     .alt = (state & Mod1Mask) != 0,
                     .super = (state & Mod4Mask) != 0};
}

// The state field of a key event holds the modifiers before the event; a modifier key
// itself changes them.
Modifiers modifiers_after(unsigned int state, KeySym keysym, bool down) {
    Modifiers m = modifiers_of(state);
    switch (keysym) {
        case XK_Shift_L:
        case XK_Shift_R: m.shift = down; break;
        case XK_Control_L:
        case XK_Control_R: m.ctrl = down; break;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: m.alt = down; break;
        case XK_Super_L:
        case XK_Super_R: m.super = down; break;
        default: break;
    }
    return m;
}

// Each byte is one Latin-1 code point. Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3
// 0xA9.
std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

// Only WINDOW_API is accepted, and only as an embedded, non-floating window.
bool is_api_supported(std::string_view api, bool is_floating) { return api == WINDOW_API && !is_floating; }

// A side below MIN_SIDE becomes MIN_SIDE, and a side above MAX_SIDE becomes MAX_SIDE.
WindowSize adjust_size(WindowSize wanted) {
    return {std::clamp(wanted.width, MIN_SIDE, MAX_SIDE), std::clamp(wanted.height, MIN_SIDE, MAX_SIDE)};
}

struct ShellWindow::Impl {
    Display* display = nullptr;
    int screen = 0;
    std::optional<GlxContext> glx;
    Window window = 0;
    Colormap colormap = 0;
    WindowSize size;
    bool visible = false;
    // Set once the window is known to be gone. It stops drawing and skips XDestroyWindow at
    // teardown.
    bool broken = false;
    // no_vsync runs once, on the first frame, while the context is current.
    bool vsync_set = false;
    FrameCallback on_frame;
    InputQueue queue;
    XIM im = nullptr;
    XIC ic = nullptr;
    // The atom of the client message that focus_out sends to this window to trigger retake_focus.
    Atom retake_atom = 0;
    std::optional<XClipboard> clipboard;
    // Held state per keycode; a press that finds its key already held is marked as a repeat.
    std::array<bool, 256> keys_down{};
    // Server time of the last input event, used to stamp clipboard ownership in
    // set_clipboard_text.
    Time last_time = CurrentTime;
    Modifiers modifiers;  // as last handed to the queue
    std::uint64_t frames = 0;
    std::uint64_t failed_frames = 0;
    // Empty until the first frame, which uses the nominal frame interval instead.
    std::optional<std::chrono::steady_clock::time_point> last_frame;
    // Counts retakes by this window only; the budget they draw on is shared by the process.
    std::uint32_t retakes = 0;

    ~Impl();
    std::expected<void, std::string> make_window(Window parent);
    void open_input_method();
    void handle(XEvent& event);
    void key(XKeyEvent& event, bool down);
    void pointer_modifiers(unsigned int state);
    void focus_out(const XFocusChangeEvent& event);
    void retake_focus();
    Window focus_window() const;
    void draw_frame(ShellWindow& self);
    void check_alive(XErrorTrap& trap);
};

// Teardown order: the window leaves the capture list first, the input context goes before its
// input method, and the clipboard and GL context go while the display is still open. The window
// and colormap follow, and the connection closes last, outside the error trap.
ShellWindow::Impl::~Impl() {
    if (display == nullptr) return;
    {
        XErrorTrap trap(display);
        if (window != 0) capture::remove_window(window);
        if (ic != nullptr) XDestroyIC(ic);
        if (im != nullptr) XCloseIM(im);
        clipboard.reset();
        glx.reset();
        if (window != 0 && !broken) XDestroyWindow(display, window);
        if (colormap != 0) XFreeColormap(display, colormap);
    }
    XCloseDisplay(display);
}

std::expected<std::unique_ptr<ShellWindow>, std::string> ShellWindow::create(std::string_view api, bool is_floating,
                                                                             WindowSize size, FrameCallback on_frame) {
    if (!is_api_supported(api, is_floating)) return std::unexpected("okno podporuje len vnorené X11 okno");
    auto impl = std::make_unique<Impl>();
    // Each ShellWindow opens its own display connection, which ~Impl closes.
    impl->display = XOpenDisplay(nullptr);
    if (impl->display == nullptr) return std::unexpected("X server nie je dostupný (DISPLAY)");
    impl->screen = DefaultScreen(impl->display);
    impl->size = adjust_size(size);
    impl->on_frame = std::move(on_frame);
    // X errors raised during GLX setup are caught by the trap; sync_ok flushes the requests and
    // reports them.
    XErrorTrap trap(impl->display);
    int error_base = 0;
    int event_base = 0;
    if (!glXQueryExtension(impl->display, &error_base, &event_base))
        return std::unexpected("X server nemá rozšírenie GLX");
    auto glx = GlxContext::choose(impl->display, impl->screen);
    if (!glx) return std::unexpected(glx.error());
    impl->glx.emplace(std::move(*glx));
    if (!impl->glx->make_context() || !trap.sync_ok())
        return std::unexpected("GLX nevie vytvoriť kontext OpenGL 3.2 core");
    Bool supported = False;
    // With detectable auto-repeat, a held key sends repeated presses without synthetic releases
    // between them, which is what lets keys_down mark repeats.
    XkbSetDetectableAutoRepeat(impl->display, True, &supported);
    // The window sends a client message with this atom to itself whenever it wants the focus back.
    impl->retake_atom = XInternAtom(impl->display, "_KUV_RETAKE_FOCUS", False);
    return std::unique_ptr<ShellWindow>(new ShellWindow(std::move(impl)));
}

ShellWindow::ShellWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShellWindow::~ShellWindow() = default;

// The first call creates the window inside the parent. Later calls move the existing window into
// the new parent at 0,0.
std::expected<void, std::string> ShellWindow::set_parent(unsigned long parent) {
    Impl& s = *impl_;
    XErrorTrap trap(s.display);
    XWindowAttributes attributes{};
    // Syncing after the query catches an error for a parent id that no longer exists.
    if (parent == 0 || !XGetWindowAttributes(s.display, parent, &attributes) || !trap.sync_ok())
        return std::unexpected("rodičovské okno neexistuje");
    if (s.window == 0) return s.make_window(parent);
    XReparentWindow(s.display, s.window, parent, 0, 0);
    if (!trap.sync_ok()) return std::unexpected("okno sa nedá presunúť do rodičovského okna");
    return {};
}

std::expected<void, std::string> ShellWindow::Impl::make_window(Window parent) {
    XErrorTrap trap(display);
    XVisualInfo* visual = glx->visual();
    // A colormap for the GLX visual is needed because that visual can differ from the parent's.
    colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    attributes.event_mask = EVENT_MASK;
    // With no background pixmap the server does not clear the window on expose, so the last GL
    // frame stays visible.
    attributes.background_pixmap = None;
    window = XCreateWindow(display, parent, 0, 0, size.width, size.height, 0, visual->depth, InputOutput,
                           visual->visual, CWColormap | CWBorderPixel | CWEventMask | CWBackPixmap, &attributes);
    // On failure everything made here is released, and the trap is synced once more so cleanup
    // errors are not reported by a later check.
    if (!trap.sync_ok()) {
        if (window != 0) XDestroyWindow(display, window);
        XFreeColormap(display, colormap);
        window = 0;
        colormap = 0;
        trap.sync_ok();
        return std::unexpected("okno sa nedá vytvoriť v rodičovskom okne");
    }
    // The input method, clipboard and capture registration exist only once a window does.
    open_input_method();
    clipboard.emplace(display, window);
    capture::add_window(window);
    return {};
}

void ShellWindow::Impl::open_input_method() {
    im = XOpenIM(display, nullptr, nullptr, nullptr);
    if (im == nullptr) return;
    // No preedit or status area is drawn; composed text arrives only through lookups.
    ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window, XNFocusWindow,
                   window, nullptr);
    if (ic == nullptr) {
        XCloseIM(im);
        im = nullptr;
        return;
    }
    unsigned long filter_events = 0;
    // Selecting the events the input method needs lets XFilterEvent in tick see them.
    if (XGetICValues(ic, XNFilterEvents, &filter_events, nullptr) == nullptr && filter_events != 0)
        XSelectInput(display, window, EVENT_MASK | static_cast<long>(filter_events));
}

// An out-of-range size is rejected and leaves the stored size unchanged. A size set before the
// window exists is used by make_window.
bool ShellWindow::set_size(WindowSize size) {
    if (!side_ok(size.width) || !side_ok(size.height)) return false;
    Impl& s = *impl_;
    s.size = size;
    if (s.window != 0) {
        XErrorTrap trap(s.display);
        XResizeWindow(s.display, s.window, size.width, size.height);
        s.check_alive(trap);
    }
    return true;
}

WindowSize ShellWindow::size() const { return impl_->size; }

bool ShellWindow::show() {
    Impl& s = *impl_;
    if (s.window == 0) return false;
    XErrorTrap trap(s.display);
    XMapWindow(s.display, s.window);
    // The visible flag gates drawing in tick and focus retakes.
    s.visible = true;
    s.check_alive(trap);
    return !s.broken;
}

bool ShellWindow::hide() {
    Impl& s = *impl_;
    if (s.window == 0) return false;
    XErrorTrap trap(s.display);
    XUnmapWindow(s.display, s.window);
    s.visible = false;
    // Hiding discards queued input and held-button state, so a release missed while unmapped
    // cannot leave a button stuck down.
    s.queue.reset();
    s.check_alive(trap);
    return true;
}

// Called on the host's timer. It drains every pending X event first, so the frame drawn afterwards
// sees this tick's input.
void ShellWindow::tick() {
    Impl& s = *impl_;
    XErrorTrap trap(s.display);
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        // Events consumed by the input method, such as parts of a compose sequence, are not
        // handled further.
        if (XFilterEvent(&event, None)) continue;
        s.handle(event);
    }
    if (s.window != 0 && s.visible && !s.broken) s.draw_frame(*this);
    s.check_alive(trap);
}

bool ShellWindow::make_current() {
    Impl& s = *impl_;
    return s.window != 0 && s.glx && !s.broken && s.glx->make_current(s.window);
}

void ShellWindow::Impl::draw_frame(ShellWindow& self) {
    // No frame is drawn when the context cannot be made current on the window.
    if (!glx->make_current(window)) return;
    if (!vsync_set) {
        glx->no_vsync(window);
        vsync_set = true;
    }
    const FrameInput input = queue.take_frame();
    const auto now = std::chrono::steady_clock::now();
    // Seconds since the previous frame. The first frame assumes FRAME_INTERVAL_MS / 1000.
    const double dt = last_frame ? std::chrono::duration<double>(now - *last_frame).count()
                                 : FRAME_INTERVAL_MS / 1000.0;
    last_frame = now;
    if (on_frame) {
        // dt is kept at least 1e-6 seconds, so a callback dividing by it never sees zero.
        Frame frame{input, size, std::max(dt, 1e-6), self};
        // The host's timer calls in here: nothing may unwind into it.
        try {
            on_frame(frame);
        } catch (...) {
            // A failed callback is counted, and the buffers are still swapped.
            ++failed_frames;
        }
    }
    glx->swap(window);
    // Releasing after each frame leaves no context current between ticks; make_current lets the
    // host bind it again for its own work.
    glx->release();
    ++frames;
}

// A failed request leaves the window usable unless the window itself is gone (the
// host destroyed its parent): then the shell stops drawing.
void ShellWindow::Impl::check_alive(XErrorTrap& trap) {
    // The window is only checked after the trap caught an error. If its attributes can no longer
    // be read, it is marked broken.
    if (trap.sync_ok() || window == 0) return;
    trap.clear();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !trap.sync_ok()) broken = true;
    trap.clear();
}

void ShellWindow::Impl::handle(XEvent& event) {
    // Selection events go to the clipboard first, whatever window they name. Every other event
    // must target this window.
    if (clipboard && clipboard->handle(event)) return;
    if (event.xany.window != window) return;
    switch (event.type) {
        case MotionNotify:
            last_time = event.xmotion.time;
            pointer_modifiers(event.xmotion.state);
            queue.push(PointerMove{static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y)});
            break;
        case EnterNotify:
            queue.push(PointerMove{static_cast<float>(event.xcrossing.x), static_cast<float>(event.xcrossing.y)});
            break;
        case LeaveNotify:
            // While a button is held the pointer stays grabbed and keeps reporting positions.
            if ((event.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)) == 0) queue.push(PointerLeave{});
            break;
        case ButtonPress: {
            last_time = event.xbutton.time;
            pointer_modifiers(event.xbutton.state);
            const unsigned int b = event.xbutton.button;
            // The position is queued before the button, so the frame sees where the press
            // happened.
            queue.push(PointerMove{static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y)});
            // Buttons 4 and 5 are vertical notches and 6 and 7 horizontal: 4 gives dy +1, 5 dy -1,
            // 6 dx -1 and 7 dx +1.
            if (b >= 4 && b <= 7) {
                const float notch = (b == 4 || b == 6) ? 1.0f : -1.0f;
                queue.push(b <= 5 ? WheelTurn{0.0f, notch} : WheelTurn{-notch, 0.0f});
            } else if (const auto button = mouse_button(b)) {
                queue.push(ButtonChange{*button, true});
            }
            // A click always gives the window the keyboard focus, in and out of capture mode.
            if (focus_window() != window) XSetInputFocus(display, window, RevertToParent, event.xbutton.time);
            break;
        }
        case ButtonRelease:
            last_time = event.xbutton.time;
            pointer_modifiers(event.xbutton.state);
            if (const auto button = mouse_button(event.xbutton.button)) queue.push(ButtonChange{*button, false});
            break;
        case KeyPress: key(event.xkey, true); break;
        case KeyRelease: key(event.xkey, false); break;
        case FocusIn:
            // Focus events with NotifyPointer detail follow the pointer and are not real focus
            // changes.
            if (event.xfocus.detail == NotifyPointer) break;
            if (ic != nullptr) XSetICFocus(ic);
            queue.push(FocusChange{true});
            break;
        case FocusOut:
            // A focus move into a child of this window (NotifyInferior) is ignored as well.
            if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
            if (ic != nullptr) XUnsetICFocus(ic);
            queue.push(FocusChange{false});
            focus_out(event.xfocus);
            break;
        case ClientMessage:
            if (event.xclient.message_type == retake_atom) retake_focus();
            break;
        case ConfigureNotify:
            // The server's size replaces the stored one, including resizes made by the host.
            if (event.xconfigure.width > 0 && event.xconfigure.height > 0)
                size = {static_cast<std::uint32_t>(event.xconfigure.width),
                        static_cast<std::uint32_t>(event.xconfigure.height)};
            break;
        case DestroyNotify:  // the host destroyed its window and ours with it
            if (event.xdestroywindow.window == window) broken = true;
            break;
        // Updates the keyboard mapping that Xlib uses for lookups when the server's mapping
        // changes.
        case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
        default: break;
    }
}

void ShellWindow::Impl::key(XKeyEvent& event, bool down) {
    last_time = event.time;
    // The keycode is masked to index the 256-entry keys_down array.
    const auto code = static_cast<std::size_t>(event.keycode & 0xFFu);
    // Index 0 gives the unshifted symbol, so Shift+a reports XK_a while the typed text carries the
    // shifted character.
    const KeySym base = XLookupKeysym(&event, 0);
    // A press of a key that is already held is an auto-repeat; a release clears the held state.
    const bool repeat = down && keys_down[code];
    keys_down[code] = down;
    std::string typed;
    if (down) {
        // One lookup per press gives the text (an overflow retries with the needed size).
        KeySym keysym = NoSymbol;
        std::array<char, 64> buffer{};
        if (ic != nullptr) {
            Status status = 0;
            int n = Xutf8LookupString(ic, &event, buffer.data(), static_cast<int>(buffer.size()), &keysym, &status);
            // On overflow the returned count is the byte size needed, and the second call fetches
            // the text with exactly that size.
            if (status == XBufferOverflow) {
                std::string big(static_cast<std::size_t>(n), '\0');
                n = Xutf8LookupString(ic, &event, big.data(), n, &keysym, &status);
                if (status == XLookupChars || status == XLookupBoth) typed = big.substr(0, static_cast<std::size_t>(n));
            } else if (status == XLookupChars || status == XLookupBoth) {
                typed.assign(buffer.data(), static_cast<std::size_t>(n));
            }
        } else {
            // Without an input context the text comes back as Latin-1 and is converted to UTF-8.
            const int n = XLookupString(&event, buffer.data(), static_cast<int>(buffer.size()), &keysym, nullptr);
            typed = latin1_to_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(std::max(n, 0))));
        }
        // Every key press while capturing restores the full retake budget, so the host keeps the
        // focus only after a run of retakes with no typing in between.
        if (key_capture()) capture::refill_budget();
    }
    // A modifier key updates its own flag. Pressing Shift_L reports shift as true even though
    // event.state does not yet include it.
    const Modifiers mods = modifiers_after(event.state, base, down);
    modifiers = mods;
    queue.push(KeyChange{.keysym = static_cast<std::uint32_t>(base),
                         .keycode = event.keycode,
                         .down = down,
                         .repeat = repeat,
                         .modifiers = mods});
    if (!typed.empty()) {
        // The typed text goes through printable_utf8 with the TYPED_TEXT_MAX limit; if nothing
        // remains, no TextInput is queued.
        std::string text = printable_utf8(typed, TYPED_TEXT_MAX);
        if (!text.empty()) queue.push(TextInput{std::move(text)});
    }
}

// Modifiers pressed while another window had the keyboard show up in pointer events.
void ShellWindow::Impl::pointer_modifiers(unsigned int state) {
    const Modifiers now = modifiers_of(state);
    // Modifiers are queued only on change, so repeated pointer events with the same modifiers add
    // nothing.
    if (now == modifiers) return;
    modifiers = now;
    queue.push(now);
}

Window ShellWindow::Impl::focus_window() const {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// Losing the focus while capturing: ask ourselves to take it back once the focus change
// has settled (the retake runs from the event loop, like any other event).
void ShellWindow::Impl::focus_out(const XFocusChangeEvent& event) {
    // Focus taken by a grab (NotifyGrab) is not fought back.
    if (!key_capture() || event.mode == NotifyGrab) return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = retake_atom;
    message.xclient.format = 32;
    // Sending the message to this window defers the retake until a later read of the event queue.
    XSendEvent(display, window, False, NoEventMask, &message);
}

void ShellWindow::Impl::retake_focus() {
    // Capture and visibility are checked again here, since either can change between the FocusOut
    // and this message.
    if (!key_capture() || !visible) return;
    const Window focus = focus_window();
    if (focus == window) return;
    // Focus given to another plug-in window (a second editor) is left there.
    if (focus > PointerRoot && capture::is_plugin_window(focus)) return;
    if (!capture::take_retake()) return;  // budget used up: the host keeps the focus
    // Each retake that gets past the budget check uses one unit of the shared budget.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    ++retakes;
}

std::string ShellWindow::clipboard_text() {
    Impl& s = *impl_;
    if (!s.clipboard) return {};
    // Errors raised during the selection exchange are caught by the trap.
    XErrorTrap trap(s.display);
    return s.clipboard->paste();
}

void ShellWindow::set_clipboard_text(std::string_view utf8) {
    Impl& s = *impl_;
    if (!s.clipboard) return;
    XErrorTrap trap(s.display);
    // The copy is stamped with the server time of the last input event.
    s.clipboard->copy(utf8, s.last_time);
}

unsigned long ShellWindow::native_window() const { return impl_->window; }
std::uint64_t ShellWindow::frames() const { return impl_->frames; }
std::uint64_t ShellWindow::failed_frames() const { return impl_->failed_frames; }
std::uint32_t ShellWindow::focus_retakes() const { return impl_->retakes; }
bool ShellWindow::broken() const { return impl_->broken; }

}  // namespace wsh
