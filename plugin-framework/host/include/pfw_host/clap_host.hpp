// A small CLAP host for tests and tools: loads a module as a host does (dlopen, clap_entry,
// init, factory), creates instances and drives them: activation, processing with parameter
// events, state through streams that deliver a chosen number of bytes per call.
//
//   auto module = pfw_host::ClapModule::open(path);      // or ::from_entry(&clap_entry)
//   auto inst = pfw_host::HostInstance::create(*module, plugin_id);
//   inst->activate(48000, 1, 4096); inst->start_processing();
//   inst->process(inputs, outputs, {{offset, param_id, value}, ...});
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pfw/clap/clap_abi.hpp"

namespace pfw_host {

class ClapModule {
 public:
  // dlopen()s a .clap file and runs its entry's init with the file's path.
  static std::expected<std::unique_ptr<ClapModule>, std::string> open(const std::string& path);
  // An entry already in this process.
  static std::expected<std::unique_ptr<ClapModule>, std::string> from_entry(
      const clap_plugin_entry_t* entry, const std::string& path = "");
  ~ClapModule();  // deinit, then dlclose
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  const clap_plugin_entry_t* entry() const noexcept { return entry_; }
  const void* factory(const char* id) const { return entry_->get_factory(id); }
  const clap_plugin_factory_t* plugin_factory() const {
    return static_cast<const clap_plugin_factory_t*>(factory(CLAP_PLUGIN_FACTORY_ID));
  }

 private:
  ClapModule() = default;
  void* handle_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
};

struct ParamEvent {
  std::uint32_t offset = 0;
  clap_id param_id = 0;
  double value = 0.0;
};

struct OutEvent {
  std::uint16_t type = 0;
  clap_id param_id = 0;
  double value = 0.0;
};

// How a state stream behaves: bytes per call, and after how many bytes it fails (-1 returned).
struct StreamBehaviour {
  std::size_t bytes_per_call = 1u << 16;
  std::optional<std::size_t> fail_after;
};

// What the host saw from the plug-in through its own extensions.
struct HostLog {
  int restart_requests = 0;
  int latency_changed = 0;
  int flush_requests = 0;
  int rescans = 0;
  std::vector<std::string> messages;
};

class HostInstance {
 public:
  static std::expected<std::unique_ptr<HostInstance>, std::string> create(const ClapModule& module,
                                                                          const char* plugin_id);
  ~HostInstance();  // deactivates when needed, then destroys the plug-in
  HostInstance(const HostInstance&) = delete;
  HostInstance& operator=(const HostInstance&) = delete;

  const clap_plugin_t* plugin() const noexcept { return plugin_; }
  template <class Ext>
  const Ext* extension(const char* id) const {
    return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
  }
  HostLog& log() noexcept { return log_; }

  bool activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  bool start_processing();
  void stop_processing();

  // One process call on planar float buffers (inputs and outputs may be the same buffers).
  // Events must be sorted by offset. Output events are collected in out_events.
  clap_process_status process(const std::vector<float*>& inputs, const std::vector<float*>& outputs,
                              std::uint32_t frames, const std::vector<ParamEvent>& events = {});
  std::vector<OutEvent>& out_events() noexcept { return out_events_; }
  void flush(const std::vector<ParamEvent>& events = {});

  std::vector<clap_param_info_t> param_infos() const;
  std::optional<clap_id> param_id(std::string_view name_or_module_name) const;
  std::optional<double> value(clap_id id) const;
  std::optional<std::string> value_text(clap_id id, double value) const;
  std::optional<double> text_value(clap_id id, const char* text) const;
  std::uint32_t latency() const;

  std::optional<std::string> save_state(StreamBehaviour behaviour = {});
  bool load_state(std::string_view bytes, StreamBehaviour behaviour = {});

 private:
  HostInstance() = default;
  static const void* get_extension(const clap_host_t* host, const char* id);
  static HostInstance* self(const clap_host_t* host);

  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
  std::int64_t steady_time_ = 0;
  HostLog log_;
  std::vector<OutEvent> out_events_;
};

}  // namespace pfw_host
