// The CLAP gui and timer-support extensions of one instance, driving an editor through two small
// interfaces: the editor (one per instance) opens windows, a window is shown, sized and ticked.
//
// Host calls, all on its GUI thread:
//   1. create ("x11", embedded only) → set_scale (1.0 only) → get_size → set_parent opens the
//      window at the editor's persisted size and registers a 15 ms timer with the host;
//   2. show / hide / set_size; each timer tick draws a frame and passes the editor's size
//      requests (SCALE) on to the host;
//   3. destroy closes the window (the editor ends a gesture left open) and unregisters the timer.
// Nothing thrown inside escapes to the host.
#pragma once

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pfw/gestures.hpp"

namespace pfw::clap {

class GuiWindow {
 public:
  virtual ~GuiWindow() = default;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool set_size(std::uint32_t width, std::uint32_t height) = 0;
  virtual void tick() = 0;
  // A size the editor asked for that the window does not have yet.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> size_request() const = 0;
};

class GuiEditor {
 public:
  virtual ~GuiEditor() = default;
  virtual bool is_api_supported(std::string_view api, bool is_floating) const = 0;
  // The persisted size, adjusted to what a window accepts.
  virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> adjust_size(std::uint32_t width, std::uint32_t height) const = 0;
  virtual std::expected<std::unique_ptr<GuiWindow>, std::string> open(unsigned long parent, Gestures& gestures) = 0;
};

class GuiExtension {
 public:
  static constexpr std::uint32_t kTimerPeriodMs = 15;

  GuiExtension(const clap_host_t* host, std::unique_ptr<GuiEditor> editor, Gestures& gestures);
  ~GuiExtension();
  GuiExtension(const GuiExtension&) = delete;
  GuiExtension& operator=(const GuiExtension&) = delete;

  // The extension tables; their calls find this object through the plug-in's `gui_extension()`.
  static const clap_plugin_gui_t kGui;
  static const clap_plugin_timer_support_t kTimer;

  bool is_api_supported(const char* api, bool is_floating) const;
  bool create(const char* api, bool is_floating);
  void destroy();
  bool get_size(std::uint32_t* width, std::uint32_t* height) const;
  bool adjust_size(std::uint32_t* width, std::uint32_t* height) const;
  bool set_size(std::uint32_t width, std::uint32_t height);
  bool set_parent(const clap_window_t* window);
  bool show();
  bool hide();
  void on_timer(clap_id id);

  bool window_open() const { return window_ != nullptr; }

 private:
  const clap_host_t* host_;
  const clap_host_gui_t* host_gui_ = nullptr;
  const clap_host_timer_support_t* host_timer_ = nullptr;
  std::unique_ptr<GuiEditor> editor_;
  Gestures& gestures_;
  std::unique_ptr<GuiWindow> window_;
  bool created_ = false;
  std::optional<clap_id> timer_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> asked_;  // the last size asked of the host
};

}  // namespace pfw::clap
