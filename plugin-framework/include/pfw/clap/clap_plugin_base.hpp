// The CLAP face of one plug-in instance: the clap_plugin_t record and the audio-ports, params,
// state, latency and render extensions, driving a plug-in object through a few hooks.
//
// Every call into the plug-in object (initialize, reset, process, state restore) holds one lock,
// so process never runs while anything else changes the object. Reset, start-processing and
// process run with flush-to-zero on. A host block is split at the sample positions of its
// parameter-value events; each piece is processed after the changes that fall at its start.
// Nothing thrown inside escapes to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "pfw/bounded_queue.hpp"
#include "pfw/clap/clap_abi.hpp"
#include "pfw/gestures.hpp"
#include "pfw/param_map.hpp"
#include "pfw/plugin_object.hpp"

namespace pfw::clap {

class GuiExtension;

class ClapPluginBase : private Gestures {
 public:
  ClapPluginBase(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
  ~ClapPluginBase() override;
  ClapPluginBase(const ClapPluginBase&) = delete;
  ClapPluginBase& operator=(const ClapPluginBase&) = delete;

  const clap_plugin_t* clap_plugin() const noexcept { return &plugin_; }
  // What the editor changes parameters through (GUI thread).
  Gestures& gestures() noexcept { return *this; }
  const ParamMap& param_map() const noexcept { return map_; }
  // The editor's gui extension, when the plug-in has an editor.
  virtual GuiExtension* gui_extension() noexcept { return nullptr; }
  // The instance behind a clap_plugin_t of this framework; nullptr for a null pointer.
  static ClapPluginBase* self(const clap_plugin_t* plugin) noexcept;

 protected:
  // Construct the plug-in object and start its worker; false refuses the instance.
  virtual bool on_init() = 0;
  // Stop the worker and free the plug-in object.
  virtual void on_destroy() noexcept = 0;
  virtual Params& params() = 0;
  virtual std::span<const AudioPortLayout> layouts() const = 0;
  // The plug-in object's calls; the lock is held. `active`: the instance is active already
  // (re-initialised by a state load or a render-mode change).
  virtual bool do_initialize(const AudioPortLayout& layout, const BufferConfig& config,
                             std::uint32_t& latency, bool active) = 0;
  virtual void do_reset() = 0;
  virtual ProcessStatus do_process(AudioBuffer& buffer, std::uint32_t& latency) = 0;
  // Further extensions (the editor's), nullptr when there is none.
  virtual const void* extension(std::string_view /*id*/) { return nullptr; }

  // Builds the parameter map; called by on_init implementations once the object exists.
  bool build_param_map();
  // A framework record to the logger and to the host's log.
  void report(clap_log_severity severity, std::string_view message) const noexcept;

 private:
  struct GestureEvent {
    enum class Kind : std::uint8_t { Begin, Value, End } kind;
    std::uint32_t numeric_id;
    double plain;
  };

  // clap_plugin_t
  bool init();
  bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  bool start_processing();
  void stop_processing();
  void reset();
  clap_process_status process(const clap_process_t* process);
  const void* get_extension(const char* id);

  // Parameter events and the editor's gestures.
  void apply_param_event(const clap_event_header_t* header);
  void push_gestures(const clap_output_events_t* out);
  void retarget_smoothers();
  void advance_smoothers(std::uint32_t frames);
  void prepare_smoothers(double sample_rate);
  void report_latency_change(std::uint32_t latency);
  bool reinitialize_locked();
  AudioPortLayout current_layout() const;

  // Gestures (GUI thread)
  void begin(std::string_view id) override;
  void set_normalized(std::string_view id, double normalized) override;
  void end(std::string_view id) override;
  void queue_gesture(GestureEvent event);

  // Extensions
  std::uint32_t params_count() const noexcept { return static_cast<std::uint32_t>(map_.size()); }
  bool params_get_info(std::uint32_t index, clap_param_info_t* info) const;
  bool params_get_value(clap_id id, double* value) const;
  bool params_value_to_text(clap_id id, double value, char* display, std::uint32_t size) const;
  bool params_text_to_value(clap_id id, const char* display, double* value) const;
  void params_flush(const clap_input_events_t* in, const clap_output_events_t* out);
  bool state_save(const clap_ostream_t* stream);
  bool state_load(const clap_istream_t* stream);

  static const clap_plugin_audio_ports_t kAudioPorts;
  static const clap_plugin_params_t kParams;
  static const clap_plugin_state_t kState;
  static const clap_plugin_latency_t kLatency;
  static const clap_plugin_render_t kRender;
  static const clap_plugin_audio_ports_config_t kPortsConfig;
  friend struct Thunks;

  const clap_host_t* host_;
  clap_plugin_t plugin_{};
  const clap_host_params_t* host_params_ = nullptr;
  const clap_host_latency_t* host_latency_ = nullptr;
  const clap_host_log_t* host_log_ = nullptr;

  std::mutex lock_;  // around every call into the plug-in object
  ParamMap map_;
  bool initialized_ = false;
  bool active_ = false;
  std::atomic<bool> processing_{false};
  BufferConfig config_{};
  std::atomic<ProcessMode> render_mode_{ProcessMode::Realtime};
  std::atomic<std::uint32_t> layout_index_{0};  // the port layout the host selected
  std::atomic<std::uint32_t> latency_{0};  // last latency the host was told about
  static constexpr std::uint32_t kNoRestart = 0xFFFFFFFFu;
  std::uint32_t restart_asked_for_ = kNoRestart;  // latency a restart was asked for (locked)
  BoundedQueue<GestureEvent> gesture_queue_{1024};
};

}  // namespace pfw::clap
