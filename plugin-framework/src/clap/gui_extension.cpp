// The CLAP gui and timer-support extensions of one instance.
#include "pfw/clap/gui_extension.hpp"

#include <string_view>

#include "pfw/clap/clap_plugin_base.hpp"

namespace pfw::clap {
namespace {

// Returns null when either the plugin or its plugin_data is null; otherwise it treats plugin_data
// as the owning ClapPluginBase and asks it for its GUI extension.
GuiExtension* gui_of(const clap_plugin_t* p) noexcept {
  if (p == nullptr || p->plugin_data == nullptr) return nullptr;
  return static_cast<ClapPluginBase*>(p->plugin_data)->gui_extension();
}

// Runs f on the instance's GuiExtension and returns fallback when there is none or when f throws,
// so no exception leaves these C-callable entry points.
template <class F, class R>
R call(const clap_plugin_t* p, F&& f, R fallback) noexcept {
  try {
    GuiExtension* g = gui_of(p);
    return g != nullptr ? f(*g) : fallback;
  } catch (...) {
    return fallback;
  }
}

// Static functions whose signatures match the slots of the CLAP gui and timer tables; most forward
// through call, and the rest answer with fixed values.
struct GuiThunks {
  static bool is_api_supported(const clap_plugin_t* p, const char* api, bool floating) {
    return call(p, [&](GuiExtension& g) { return g.is_api_supported(api, floating); }, false);
  }
  // Always offers embedded X11 and fails only when an out-pointer is null.
  static bool get_preferred_api(const clap_plugin_t*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
  }
  static bool create(const clap_plugin_t* p, const char* api, bool floating) {
    return call(p, [&](GuiExtension& g) { return g.create(api, floating); }, false);
  }
  static void destroy(const clap_plugin_t* p) {
    // The lambda returns 0 only because call needs a result type; the value is discarded.
    call(p, [](GuiExtension& g) { g.destroy(); return 0; }, 0);
  }
  // Only a scale of exactly 1.0 is accepted; any other factor returns false.
  static bool set_scale(const clap_plugin_t*, double scale) { return scale == 1.0; }
  static bool get_size(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
    return call(p, [&](GuiExtension& g) { return g.get_size(w, h); }, false);
  }
  static bool can_resize(const clap_plugin_t*) { return true; }
  // The hints allow free horizontal and vertical resizing with no aspect ratio, so the ratio
  // fields stay 0.
  static bool get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (hints == nullptr) return false;
    *hints = {true, true, false, 0, 0};
    return true;
  }
  static bool adjust_size(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
    return call(p, [&](GuiExtension& g) { return g.adjust_size(w, h); }, false);
  }
  static bool set_size(const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) {
    return call(p, [&](GuiExtension& g) { return g.set_size(w, h); }, false);
  }
  static bool set_parent(const clap_plugin_t* p, const clap_window_t* window) {
    return call(p, [&](GuiExtension& g) { return g.set_parent(window); }, false);
  }
  // Transient windows are refused and suggested titles are ignored.
  static bool set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
  static void suggest_title(const clap_plugin_t*, const char*) {}
  static bool show(const clap_plugin_t* p) {
    return call(p, [](GuiExtension& g) { return g.show(); }, false);
  }
  static bool hide(const clap_plugin_t* p) {
    return call(p, [](GuiExtension& g) { return g.hide(); }, false);
  }
  static void on_timer(const clap_plugin_t* p, clap_id id) {
    call(p, [&](GuiExtension& g) { g.on_timer(id); return 0; }, 0);
  }
};

}  // namespace

// The initializer is positional, so the thunks must stay in the field order of clap_plugin_gui_t.
const clap_plugin_gui_t GuiExtension::kGui{
    &GuiThunks::is_api_supported, &GuiThunks::get_preferred_api, &GuiThunks::create,     &GuiThunks::destroy,
    &GuiThunks::set_scale,        &GuiThunks::get_size,          &GuiThunks::can_resize, &GuiThunks::get_resize_hints,
    &GuiThunks::adjust_size,      &GuiThunks::set_size,          &GuiThunks::set_parent, &GuiThunks::set_transient,
    &GuiThunks::suggest_title,    &GuiThunks::show,              &GuiThunks::hide};
const clap_plugin_timer_support_t GuiExtension::kTimer{&GuiThunks::on_timer};

// The host's gui and timer extensions are looked up once, and only when the host and its
// get_extension are non-null.
GuiExtension::GuiExtension(const clap_host_t* host, std::unique_ptr<GuiEditor> editor, Gestures& gestures)
    : host_(host), editor_(std::move(editor)), gestures_(gestures) {
  if (host_ != nullptr && host_->get_extension != nullptr) {
    host_gui_ = static_cast<const clap_host_gui_t*>(host_->get_extension(host_, CLAP_EXT_GUI));
    host_timer_ = static_cast<const clap_host_timer_support_t*>(host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
  }
}

// Calling destroy here releases the window and unregisters any timer still held.
GuiExtension::~GuiExtension() { destroy(); }

bool GuiExtension::is_api_supported(const char* api, bool is_floating) const {
  return api != nullptr && editor_->is_api_supported(api, is_floating);
}

// Only records that creation happened; the window itself opens in set_parent. A second create
// without destroy in between fails.
bool GuiExtension::create(const char* api, bool is_floating) {
  if (created_ || !is_api_supported(api, is_floating)) return false;
  created_ = true;
  return true;
}

// Every step checks or resets its own state, so repeated calls are harmless; clearing created_
// lets create succeed again.
void GuiExtension::destroy() {
  window_.reset();
  if (timer_ && host_timer_ != nullptr && host_timer_->unregister_timer != nullptr)
    host_timer_->unregister_timer(host_, *timer_);
  timer_.reset();
  asked_.reset();
  created_ = false;
}

// Reports the editor's size, whether or not a window is open.
bool GuiExtension::get_size(std::uint32_t* width, std::uint32_t* height) const {
  if (width == nullptr || height == nullptr) return false;
  std::tie(*width, *height) = editor_->size();
  return true;
}

// The editor may change the proposed size, and the result is written back through the same
// pointers.
bool GuiExtension::adjust_size(std::uint32_t* width, std::uint32_t* height) const {
  if (width == nullptr || height == nullptr) return false;
  std::tie(*width, *height) = editor_->adjust_size(*width, *height);
  return true;
}

// Clearing asked_ lets the next size request from the window reach the host again, even if it
// equals the previous one.
bool GuiExtension::set_size(std::uint32_t width, std::uint32_t height) {
  if (window_ == nullptr) return false;
  asked_.reset();
  return window_->set_size(width, height);
}

// Requires a prior create and no open window. If the editor fails to open, nothing changes. A
// failed timer registration still returns true, but timer_ then stays empty, so on_timer ignores
// every id.
bool GuiExtension::set_parent(const clap_window_t* window) {
  if (!created_ || window == nullptr || window_ != nullptr) return false;
  auto opened = editor_->open(window->x11, gestures_);
  if (!opened) return false;
  window_ = std::move(*opened);
  if (host_timer_ != nullptr && host_timer_->register_timer != nullptr) {
    // The id is kept only when the host reports that registration succeeded.
    clap_id id = CLAP_INVALID_ID;
    if (host_timer_->register_timer(host_, kTimerPeriodMs, &id)) timer_ = id;
  }
  return true;
}

bool GuiExtension::show() { return window_ != nullptr && window_->show(); }
bool GuiExtension::hide() { return window_ != nullptr && window_->hide(); }

// For example, if the window asks for 800x600 on two ticks, only the first request goes to the
// host; after set_size clears asked_, a later 800x600 request is forwarded again.
void GuiExtension::on_timer(clap_id id) {
  if (window_ == nullptr || !timer_ || id != *timer_) return;
  window_->tick();
  const auto want = window_->size_request();
  if (!want || want == asked_) return;
  asked_ = want;  // asked once; the host answers with set_size (or keeps the size)
  if (host_gui_ != nullptr && host_gui_->request_resize != nullptr) host_gui_->request_resize(host_, want->first, want->second);
}

}  // namespace pfw::clap
