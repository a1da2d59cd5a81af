// GLX 3.2 core context creation and buffer swaps.
#include "glx_context.hpp"

#include <cstring>
#include <string_view>

namespace wsh {
namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);

// The GLX extension string is space-separated, and a name counts only as a whole word. A search
// for "GLX_EXT_swap_control" therefore does not match inside a longer name that begins with it.
bool has_extension(Display* display, int screen, std::string_view name) {
    const char* list = glXQueryExtensionsString(display, screen);
    if (list == nullptr) return false;
    std::string_view all(list);
    std::size_t pos = 0;
    while ((pos = all.find(name, pos)) != std::string_view::npos) {
        const bool start = pos == 0 || all[pos - 1] == ' ';
        const bool end = pos + name.size() == all.size() || all[pos + name.size()] == ' ';
        if (start && end) return true;
        // Skips past this partial match and keeps searching the rest of the string.
        pos += name.size();
    }
    return false;
}

// Looks up a GLX entry point by name and casts it to the function type F. Callers treat a null
// result as unavailable.
template <typename F>
F proc(const char* name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

}  // namespace

std::expected<GlxContext, std::string> GlxContext::choose(Display* display, int screen) {
    int major = 0;
    int minor = 0;
    // FB configs need GLX 1.3. The check accepts 1.3 and later minor versions, and any major
    // version above 1.
    if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return std::unexpected("GLX 1.3 nie je k dispozícii");
    if (!has_extension(display, screen, "GLX_ARB_create_context_profile"))
        return std::unexpected("GLX nevie vytvoriť kontext OpenGL 3.2 core");
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                              GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                              GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    // The array is owned by Xlib and freed with XFree on every path. Only the first matching
    // config is kept, and it is copied out before the array is freed.
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        return std::unexpected("GLX nemá vhodnú konfiguráciu RGBA s dvojitým bufferom");
    }
    GLXFBConfig config = configs[0];
    XFree(configs);
    // The visual is kept for window creation and freed in the destructor.
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (visual == nullptr) return std::unexpected("GLX konfigurácia nemá vizuál");
    return GlxContext(display, config, visual);
}

GlxContext::GlxContext(Display* display, GLXFBConfig config, XVisualInfo* visual)
    : display_(display), config_(config), visual_(visual) {}

// The moved-from object gives up the visual and the context, so only the new object frees them.
// The display and config are not owned.
GlxContext::GlxContext(GlxContext&& other) noexcept
    : display_(other.display_), config_(other.config_), visual_(other.visual_), context_(other.context_) {
    other.visual_ = nullptr;
    other.context_ = nullptr;
}

GlxContext::~GlxContext() {
    if (context_ != nullptr) {
        // The context is detached from the calling thread first if it is current there, then
        // destroyed.
        if (glXGetCurrentContext() == context_) glXMakeCurrent(display_, None, nullptr);
        glXDestroyContext(display_, context_);
    }
    if (visual_ != nullptr) XFree(visual_);
}

// Repeated calls reuse the existing context.
bool GlxContext::make_context() {
    if (context_ != nullptr) return true;
    const auto create = proc<CreateContextAttribs>("glXCreateContextAttribsARB");
    if (create == nullptr) return false;
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    // Requests direct rendering with no shared context.
    context_ = create(display_, config_, nullptr, True, attributes);
    return context_ != nullptr;
}

bool GlxContext::make_current(Window window) {
    return context_ != nullptr && glXMakeCurrent(display_, window, context_) == True;
}

// Leaves no context current on the calling thread.
void GlxContext::release() { glXMakeCurrent(display_, None, nullptr); }

void GlxContext::swap(Window window) { glXSwapBuffers(display_, window); }

// The EXT control sets the interval per window. The MESA control acts on the current drawable, so
// this is called with the context current, as draw_frame does.
void GlxContext::no_vsync(Window window) {
    const int screen = DefaultScreen(display_);
    if (has_extension(display_, screen, "GLX_EXT_swap_control")) {
        if (const auto set = proc<SwapIntervalExt>("glXSwapIntervalEXT")) set(display_, window, 0);
    } else if (has_extension(display_, screen, "GLX_MESA_swap_control")) {
        if (const auto set = proc<SwapIntervalMesa>("glXSwapIntervalMESA")) set(0);
    }
}

}  // namespace wsh
