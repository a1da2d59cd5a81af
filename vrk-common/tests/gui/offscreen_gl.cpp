// An OpenGL 3.2 core context for rendering tests on a private Xvfb server.
#include "offscreen_gl.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vrk::gui::testing {

// Each handle starts as "none" (-1 or null). The destructor releases only what was actually
// created.
struct OffscreenGl::Impl {
    pid_t xvfb = -1;
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
};

namespace {

// Starts Xvfb with -displayfd so it picks a free display itself; returns ":N" or "".
std::string start_xvfb(pid_t& pid) {
    // Xvfb writes the chosen display number and a newline to the pipe's write end.
    int fds[2];
    if (::pipe(fds) != 0) return "";
    pid = ::fork();
    // The child closes the read end, sends stdout and stderr to /dev/null and runs Xvfb. If exec
    // fails it exits with 127, the pipe closes, and the parent reads nothing.
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Bytes are read one at a time up to the newline. An empty result, including a failed fork
    // where no writer is left, yields "".
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

// Xlib's default handler ends the process on an X error. This handler makes such errors silent so
// that failed GLX calls show up in the return values the constructor checks.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Each failure records a reason in why_ and returns with ok_ still false. Whatever was created so
// far is released by the destructor.
OffscreenGl::OffscreenGl(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
    const std::string name = start_xvfb(impl_->xvfb);
    if (name.empty()) {
        why_ = "Xvfb did not start";
        return;
    }
    impl_->display = XOpenDisplay(name.c_str());
    if (impl_->display == nullptr) {
        why_ = "cannot open " + name;
        return;
    }
    XSetErrorHandler(ignore_x_errors);
    // Requests an 8-bit RGBA, single-buffered configuration that can render to a pbuffer.
    const int attribs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                           GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DOUBLEBUFFER, False, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(impl_->display, DefaultScreen(impl_->display), attribs, &count);
    if (configs == nullptr || count == 0) {
        why_ = "no pbuffer configuration";
        return;
    }
    const GLXFBConfig config = configs[0];
    // The first match is kept and the list Xlib allocated is freed.
    XFree(configs);
    const int pb_attribs[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    impl_->pbuffer = glXCreatePbuffer(impl_->display, config, pb_attribs);
    using CreateContext = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // Fetches glXCreateContextAttribsARB at run time, since a core-profile 3.2 context has to be
    // requested through it.
    const auto create = reinterpret_cast<CreateContext>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (create == nullptr) {
        why_ = "no glXCreateContextAttribsARB";
        return;
    }
    const int ctx_attribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                               GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    impl_->context = create(impl_->display, config, nullptr, True, ctx_attribs);
    if (impl_->context == nullptr) {
        why_ = "no GL 3.2 core context";
        return;
    }
    // The context is made current only after every step has succeeded, then ok_ is set.
    make_current();
    ok_ = true;
}

// Teardown runs in order: unbind, destroy the context, destroy the pbuffer, stop Xvfb with SIGTERM
// and reap it. waitpid is retried while interrupted by signals.
OffscreenGl::~OffscreenGl() {
    if (impl_->display != nullptr) {
        glXMakeContextCurrent(impl_->display, None, None, nullptr);
        if (impl_->context != nullptr) glXDestroyContext(impl_->display, impl_->context);
        if (impl_->pbuffer != 0) glXDestroyPbuffer(impl_->display, impl_->pbuffer);
        // The display stays open: closing it unloads the GL driver, whose few blocks kept until
        // exit would then be reported from an unknown module instead of being suppressed.
        XSync(impl_->display, False);
    }
    if (impl_->xvfb > 0) {
        ::kill(impl_->xvfb, SIGTERM);
        int status = 0;
        while (::waitpid(impl_->xvfb, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// The pbuffer serves as both draw and read surface, so read_pixels reads what was rendered.
void OffscreenGl::make_current() {
    glXMakeContextCurrent(impl_->display, impl_->pbuffer, impl_->pbuffer, impl_->context);
}

RgbaImage OffscreenGl::read_pixels() const {
    RgbaImage im{static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_),
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)};
    // glFinish makes sure every pending draw is complete before reading. RGBA rows are whole
    // multiples of 4 bytes, so an alignment of 4 adds no padding.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, im.pixels.data());
    // GL rows run bottom to top.
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    std::vector<std::uint8_t> tmp(row);
    // Swaps row y with row height - 1 - y so row 0 ends up at the top. For an odd height the
    // middle row stays where it is.
    for (int y = 0; y < height_ / 2; ++y) {
        std::uint8_t* a = im.pixels.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = im.pixels.data() + static_cast<std::size_t>(height_ - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return im;
}

}  // namespace vrk::gui::testing
