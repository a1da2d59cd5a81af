// The CLAP face of one plug-in instance.
#include "pfw/clap/clap_plugin_base.hpp"
#include "pfw/clap/gui_extension.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "pfw/ftz_guard.hpp"
#include "pfw/logger.hpp"
#include "pfw/state.hpp"

namespace pfw::clap {
namespace {

// Target name under which report() writes this class's own records to the framework log.
constexpr std::string_view kLogTarget = "pfw";

// Copies text into a host buffer of size bytes, cut at a whole UTF-8 character.
bool copy_text(std::string_view text, char* out, std::uint32_t size) {
  // A null buffer or a zero size writes nothing and returns false, so callers that ignore the
  // result leave the host buffer as it was.
  if (out == nullptr || size == 0) return false;
  // At most size - 1 bytes are kept, leaving room for the terminator. If the cut lands inside a
  // character, the loop below steps back past its continuation bytes (10xxxxxx). Example: "aé" is
  // the bytes 'a', 0xC3, 0xA9, and size 3 gives n = 2. text[2] = 0xA9 is a continuation byte, so n
  // drops to 1 and only "a" is copied.
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}

// Debug, info and warning map one to one; every other severity, including error and fatal, becomes
// an spdlog error record.
spdlog::level::level_enum spd_level(clap_log_severity s) {
  switch (s) {
    case CLAP_LOG_DEBUG: return spdlog::level::debug;
    case CLAP_LOG_INFO: return spdlog::level::info;
    case CLAP_LOG_WARNING: return spdlog::level::warn;
    default: return spdlog::level::err;
  }
}

// Runs f, turning anything thrown into the fallback value.
template <class F, class R>
R guarded(F&& f, R fallback) noexcept {
  // A Panic comes from ensure(), which has logged it already, so it is swallowed silently. Any
  // other exception is logged under the "panic" target. Whatever was thrown, the caller gets the
  // fallback, and the noexcept keeps it from reaching the host.
  try {
    return f();
  } catch (const Panic&) {
    // Its record is written already.
  } catch (const std::exception& e) {
    log_record("panic", spdlog::level::err, e.what());
  } catch (...) {
    log_record("panic", spdlog::level::err, "unknown exception at a host entry point");
  }
  return fallback;
}

}  // namespace

// The plain functions the host calls; each finds its instance (a null plug-in gets the
// fallback) and keeps exceptions inside.
template <class R, class F>
R call(const clap_plugin_t* p, R fallback, F&& f) noexcept {
  // A null plug-in pointer resolves to no instance and returns the fallback without calling f.
  auto* s = ClapPluginBase::self(p);
  if (s == nullptr) return fallback;
  return guarded([&] { return f(*s); }, fallback);
}

// Static entry points whose addresses fill the CLAP tables. Each one looks up its instance and
// forwards the call through call(), so a throw becomes that entry's fallback.
struct Thunks {
  using Self = ClapPluginBase;
  static bool init(const clap_plugin_t* p) {
    return call(p, false, [](Self& s) { return s.init(); });
  }
  // The instance is deleted even when on_destroy throws, because guarded absorbs the exception
  // first.
  static void destroy(const clap_plugin_t* p) {
    auto* s = Self::self(p);
    if (s == nullptr) return;
    guarded([&] { s->on_destroy(); return 0; }, 0);
    delete s;
  }
  static bool activate(const clap_plugin_t* p, double rate, std::uint32_t min_f, std::uint32_t max_f) {
    return call(p, false, [&](Self& s) { return s.activate(rate, min_f, max_f); });
  }
  static void deactivate(const clap_plugin_t* p) {
    // Lambdas for void entry points return 0 so that call() has a return type; that value is
    // discarded.
    call(p, 0, [](Self& s) { s.deactivate(); return 0; });
  }
  static bool start_processing(const clap_plugin_t* p) {
    return call(p, false, [](Self& s) { return s.start_processing(); });
  }
  static void stop_processing(const clap_plugin_t* p) {
    call(p, 0, [](Self& s) { s.stop_processing(); return 0; });
  }
  static void reset(const clap_plugin_t* p) {
    call(p, 0, [](Self& s) { s.reset(); return 0; });
  }
  static clap_process_status process(const clap_plugin_t* p, const clap_process_t* pr) {
    // A null plug-in or an exception while processing reports CLAP_PROCESS_ERROR for the block.
    return call(p, clap_process_status{CLAP_PROCESS_ERROR}, [&](Self& s) { return s.process(pr); });
  }
  static const void* get_extension(const clap_plugin_t* p, const char* id) {
    return call(p, static_cast<const void*>(nullptr), [&](Self& s) { return s.get_extension(id); });
  }
  static void on_main_thread(const clap_plugin_t*) {}

  // One main port per direction whenever the object offers any layout; is_input is not needed
  // because both directions count the same.
  static std::uint32_t ports_count(const clap_plugin_t* p, bool) {
    return call(p, 0u, [](Self& s) { return s.layouts().empty() ? 0u : 1u; });
  }
  static bool ports_get(const clap_plugin_t* p, std::uint32_t index, bool is_input,
                        clap_audio_port_info_t* info) {
    return call(p, false, [&](Self& s) {
      // Only port 0 exists. Its channel count comes from the selected layout. The port type is
      // left null for counts other than 1 or 2.
      if (index != 0 || info == nullptr || s.layouts().empty()) return false;
      const auto layout = s.current_layout();
      const auto channels = is_input ? layout.main_input_channels : layout.main_output_channels;
      info->id = 0;
      copy_text(is_input ? "Input" : "Output", info->name, CLAP_NAME_SIZE);
      info->flags = CLAP_AUDIO_PORT_IS_MAIN;
      info->channel_count = channels;
      info->port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
      info->in_place_pair = 0;
      return true;
    });
  }

  // One configuration per layout the object offers, in the object's order.
  static std::uint32_t configs_count(const clap_plugin_t* p) {
    return call(p, 0u, [](Self& s) { return static_cast<std::uint32_t>(s.layouts().size()); });
  }
  // The config id is the layout's index, which configs_select later receives back. Example: a
  // layout {1, 1} becomes "Mono" with mono input and output types.
  static bool configs_get(const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* c) {
    return call(p, false, [&](Self& s) {
      const auto layouts = s.layouts();
      if (c == nullptr || index >= layouts.size()) return false;
      const auto& l = layouts[index];
      const auto type = [](std::uint32_t n) {
        return n == 1 ? CLAP_PORT_MONO : n == 2 ? CLAP_PORT_STEREO : nullptr;
      };
      *c = clap_audio_ports_config_t{};
      c->id = index;
      copy_text(l.main_output_channels == 1 ? "Mono" : l.main_output_channels == 2 ? "Stereo"
                                                                                     : "Main",
                c->name, CLAP_NAME_SIZE);
      c->input_port_count = 1;
      c->output_port_count = 1;
      c->has_main_input = true;
      c->main_input_channel_count = l.main_input_channels;
      c->main_input_port_type = type(l.main_input_channels);
      c->has_main_output = true;
      c->main_output_channel_count = l.main_output_channels;
      c->main_output_port_type = type(l.main_output_channels);
      return true;
    });
  }
  static bool configs_select(const clap_plugin_t* p, clap_id id) {
    return call(p, false, [&](Self& s) {
      std::lock_guard lock(s.lock_);
      // A new layout is taken only while inactive, so the next activate initializes the object
      // with it. The check and the store happen under lock_, the same lock activate holds.
      if (s.active_ || id >= s.layouts().size()) return false;  // only while deactivated
      s.layout_index_ = id;
      return true;
    });
  }

  static std::uint32_t params_count(const clap_plugin_t* p) {
    return call(p, 0u, [](Self& s) { return s.params_count(); });
  }
  static bool params_get_info(const clap_plugin_t* p, std::uint32_t i, clap_param_info_t* info) {
    return call(p, false, [&](Self& s) { return s.params_get_info(i, info); });
  }
  static bool params_get_value(const clap_plugin_t* p, clap_id id, double* v) {
    return call(p, false, [&](Self& s) { return s.params_get_value(id, v); });
  }
  static bool params_value_to_text(const clap_plugin_t* p, clap_id id, double v, char* out,
                                   std::uint32_t size) {
    return call(p, false, [&](Self& s) { return s.params_value_to_text(id, v, out, size); });
  }
  static bool params_text_to_value(const clap_plugin_t* p, clap_id id, const char* text, double* v) {
    return call(p, false, [&](Self& s) { return s.params_text_to_value(id, text, v); });
  }
  static void params_flush(const clap_plugin_t* p, const clap_input_events_t* in,
                           const clap_output_events_t* out) {
    call(p, 0, [&](Self& s) { s.params_flush(in, out); return 0; });
  }
  static bool state_save(const clap_plugin_t* p, const clap_ostream_t* st) {
    return call(p, false, [&](Self& s) { return s.state_save(st); });
  }
  static bool state_load(const clap_plugin_t* p, const clap_istream_t* st) {
    return call(p, false, [&](Self& s) { return s.state_load(st); });
  }
  static std::uint32_t latency_get(const clap_plugin_t* p) {
    // Latency known to the host, as last accepted at activation.
    return call(p, 0u, [](Self& s) { return s.latency_.load(); });
  }
  static bool render_hard_realtime(const clap_plugin_t*) { return false; }
  static bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
    return call(p, false, [&](Self& s) {
      // Only realtime and offline are accepted; any other mode returns false and leaves the mode
      // unchanged.
      if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
      const auto m = mode == CLAP_RENDER_OFFLINE ? ProcessMode::Offline : ProcessMode::Realtime;
      // exchange stores the new mode and returns the old one, so the object is re-initialized only
      // when the mode really changed and only while active. Otherwise the mode is used at the next
      // activation.
      if (s.render_mode_.exchange(m) != m) {
        std::lock_guard lock(s.lock_);
        if (s.active_) s.reinitialize_locked();
      }
      return true;
    });
  }
};

// Fixed tables shared by all instances; each function recovers its instance from the plug-in
// pointer it is given.
const clap_plugin_audio_ports_t ClapPluginBase::kAudioPorts{&Thunks::ports_count, &Thunks::ports_get};
const clap_plugin_params_t ClapPluginBase::kParams{
    &Thunks::params_count,         &Thunks::params_get_info,      &Thunks::params_get_value,
    &Thunks::params_value_to_text, &Thunks::params_text_to_value, &Thunks::params_flush};
const clap_plugin_state_t ClapPluginBase::kState{&Thunks::state_save, &Thunks::state_load};
const clap_plugin_latency_t ClapPluginBase::kLatency{&Thunks::latency_get};
const clap_plugin_render_t ClapPluginBase::kRender{&Thunks::render_hard_realtime, &Thunks::render_set};
const clap_plugin_audio_ports_config_t ClapPluginBase::kPortsConfig{
    &Thunks::configs_count, &Thunks::configs_get, &Thunks::configs_select};

// plugin_data = this is what self() reads back, so every thunk reaches this instance.
ClapPluginBase::ClapPluginBase(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor)
    : host_(host) {
  plugin_.desc = descriptor;
  plugin_.plugin_data = this;
  plugin_.init = &Thunks::init;
  plugin_.destroy = &Thunks::destroy;
  plugin_.activate = &Thunks::activate;
  plugin_.deactivate = &Thunks::deactivate;
  plugin_.start_processing = &Thunks::start_processing;
  plugin_.stop_processing = &Thunks::stop_processing;
  plugin_.reset = &Thunks::reset;
  plugin_.process = &Thunks::process;
  plugin_.get_extension = &Thunks::get_extension;
  plugin_.on_main_thread = &Thunks::on_main_thread;
}

ClapPluginBase::~ClapPluginBase() = default;

ClapPluginBase* ClapPluginBase::self(const clap_plugin_t* plugin) noexcept {
  return plugin == nullptr ? nullptr : static_cast<ClapPluginBase*>(plugin->plugin_data);
}

// Every message goes to the framework log and, when the host offers its log extension, to the host
// as well. The string copy supplies the terminator the host's C call needs. The catch-all keeps
// the noexcept promise.
void ClapPluginBase::report(clap_log_severity severity, std::string_view message) const noexcept {
  try {
    log_record(kLogTarget, spd_level(severity), message);
    if (host_log_ != nullptr && host_log_->log != nullptr) {
      host_log_->log(host_, severity, std::string(message).c_str());
    }
  } catch (...) {
  }
}

// A second init returns true without running on_init again. The host extensions stay null when the
// host lacks them, and every later use checks for null. A failed on_init leaves initialized_
// false, so activate refuses.
bool ClapPluginBase::init() {
  if (initialized_) return true;
  if (host_ != nullptr && host_->get_extension != nullptr) {
    host_params_ = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    host_latency_ =
        static_cast<const clap_host_latency_t*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
    host_log_ = static_cast<const clap_host_log_t*>(host_->get_extension(host_, CLAP_EXT_LOG));
  }
  initialized_ = on_init();
  return initialized_;
}

// On a failed build the message goes to the logs and map_ keeps its previous content.
bool ClapPluginBase::build_param_map() {
  auto map = ParamMap::build(params());
  if (!map) {
    report(CLAP_LOG_ERROR, map.error());
    return false;
  }
  map_ = std::move(*map);
  return true;
}

// Every parameter gets a walk length for the new rate, then snaps to its current value so that the
// first block starts without a walk. Example: 48000 Hz and 5 ms give 240 steps; 0 ms gives 0
// steps, so targets jump.
void ClapPluginBase::prepare_smoothers(double sample_rate) {
  for (const auto& e : map_.entries()) {
    auto& p = *e.param;
    p.smoother().prepare(sample_rate, p.def().smoothing_ms);
    p.smoother().snap(p.value());
  }
}

bool ClapPluginBase::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  if (!initialized_) return false;
  std::lock_guard lock(lock_);
  // The host's rate and block bounds, plus the render mode chosen before activation.
  BufferConfig config{static_cast<float>(sample_rate), min_frames, max_frames, render_mode_.load()};
  std::uint32_t latency = latency_.load();
  // do_initialize may change latency through the InitContext. On failure nothing is marked active.
  if (!do_initialize(current_layout(), config, latency, false)) return false;
  config_ = config;
  prepare_smoothers(sample_rate);
  active_ = true;
  // A fresh activation tells the host its latency directly, so any pending restart request is
  // forgotten.
  restart_asked_for_ = kNoRestart;
  // exchange publishes the new latency and returns the old one. The host hears of it only when the
  // two differ and it offers the latency extension.
  if (latency != latency_.exchange(latency) && host_latency_ != nullptr &&
      host_latency_->changed != nullptr) {
    host_latency_->changed(host_);
  }
  return true;
}

void ClapPluginBase::deactivate() {
  std::lock_guard lock(lock_);
  // Once this is cleared, process and reset do nothing until the next activate.
  active_ = false;
}

bool ClapPluginBase::start_processing() {
  std::lock_guard lock(lock_);
  if (!active_) return false;
  FtzGuard ftz;
  do_reset();
  // While processing, gestures travel out with each block instead of through a flush request (see
  // queue_gesture).
  processing_ = true;
  return true;
}

void ClapPluginBase::stop_processing() { processing_ = false; }

void ClapPluginBase::reset() {
  std::lock_guard lock(lock_);
  if (!active_) return;
  FtzGuard ftz;
  do_reset();
}

// The caller holds lock_. The object is set up again with the stored block bounds and the current
// render mode, and is told it is active. A latency change is not published here; it only leads to
// a restart request. On failure config_ stays as it was.
bool ClapPluginBase::reinitialize_locked() {
  BufferConfig config = config_;
  config.mode = render_mode_.load();
  std::uint32_t latency = latency_.load();
  if (!do_initialize(current_layout(), config, latency, true)) return false;
  config_ = config;
  FtzGuard ftz;
  do_reset();
  report_latency_change(latency);
  return true;
}

// With no layouts this returns the default stereo layout. An out-of-range index is clamped to the
// last layout; for example, 3 layouts and index 7 give layout 2.
AudioPortLayout ClapPluginBase::current_layout() const {
  const auto all = layouts();
  if (all.empty()) return AudioPortLayout{};
  return all[std::min<std::size_t>(layout_index_.load(), all.size() - 1)];
}

void ClapPluginBase::report_latency_change(std::uint32_t latency) {
  // An active plug-in may not change the latency the host knows: it asks to be restarted (once
  // per new value) and reports the value at the next activation.
  if (latency == latency_.load()) {
    restart_asked_for_ = kNoRestart;
    return;
  }
  if (restart_asked_for_ == latency) return;
  restart_asked_for_ = latency;
  if (host_ != nullptr && host_->request_restart != nullptr) host_->request_restart(host_);
}

void ClapPluginBase::apply_param_event(const clap_event_header_t* h) {
  // Only full-sized core parameter value events are applied; every other event passes by
  // untouched.
  if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
      h->size < sizeof(clap_event_param_value_t)) {
    return;
  }
  const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(h);
  const auto index = map_.index_of_numeric(ev->param_id);
  // Numeric ids that are not in the map are ignored.
  if (index < 0) return;
  // Non-finite values are refused by the parameter; out-of-range ones are clamped.
  map_.entry(static_cast<std::size_t>(index)).param->set_plain(ev->value);
}

void ClapPluginBase::retarget_smoothers() {
  for (const auto& e : map_.entries()) {
    // Each smoothed parameter walks from where it is now toward the value set by the events so
    // far.
    if (e.param->has_smoothing()) e.param->smoother().set_target(e.param->value());
  }
}

void ClapPluginBase::advance_smoothers(std::uint32_t frames) {
  for (const auto& e : map_.entries()) {
    if (e.param->has_smoothing()) e.param->smoother().advance(frames);
  }
}

// lock_ is held for the whole block, so a state load or re-initialization on another thread waits
// for the block to finish.
clap_process_status ClapPluginBase::process(const clap_process_t* pr) {
  if (pr == nullptr) return CLAP_PROCESS_ERROR;
  std::lock_guard lock(lock_);
  if (!active_) return CLAP_PROCESS_ERROR;
  // Flush-to-zero applies for this block; the previous setting comes back when the function
  // returns.
  FtzGuard ftz;

  // The buffer: outputs processed in place, holding a copy of the inputs.
  const std::uint32_t frames = pr->frames_count;
  AudioBuffer whole;
  whole.frames = frames;
  // Only the first output port is processed, with at most kMaxChannels channels.
  if (pr->audio_outputs_count > 0 && pr->audio_outputs != nullptr &&
      pr->audio_outputs[0].data32 != nullptr) {
    const auto& out = pr->audio_outputs[0];
    const clap_audio_buffer_t* in =
        (pr->audio_inputs_count > 0 && pr->audio_inputs != nullptr &&
         pr->audio_inputs[0].data32 != nullptr)
            ? &pr->audio_inputs[0]
            : nullptr;
    whole.channel_count = std::min(out.channel_count, AudioBuffer::kMaxChannels);
    for (std::uint32_t c = 0; c < whole.channel_count; ++c) {
      float* dst = out.data32[c];
      // A null output channel ends the channel list there.
      if (dst == nullptr) {
        whole.channel_count = c;
        break;
      }
      whole.channels[c] = dst;
      const float* src = (in != nullptr && c < in->channel_count) ? in->data32[c] : nullptr;
      if (src == nullptr) {
        // Output channels without a matching input channel start silent. Example: 2 output and 1
        // input channels zero-fill output channel 1. When the host passes the same buffer as input
        // and output, the copy is skipped.
        std::fill(dst, dst + frames, 0.0f);
      } else if (src != dst) {
        std::copy(src, src + frames, dst);
      }
    }
  }

  // Local copy that do_process may change through its ProcessContext; it is compared with the
  // host's value after the block.
  std::uint32_t latency = latency_.load();
  ProcessStatus status = ProcessStatus::Normal;
  bool any_piece = false;
  // A host that sends more frames than it announced at activation still gets pieces no longer
  // than the maximum block length, which the object sized its buffers for.
  const std::uint32_t longest = config_.max_block > 0 ? config_.max_block : frames;
  // Splits [from, to) into pieces no longer than longest. Example: 5000 frames with a maximum of
  // 4096 give pieces of 4096 and 904. Around each piece the smoothers are retargeted and then
  // advanced by its length. One Error marks the whole block as failed.
  auto run_piece = [&](std::uint32_t from, std::uint32_t to) {
    // The do/while runs at least once, so even an empty range gives one zero-frame call.
    do {
      AudioBuffer piece;
      piece.channel_count = whole.channel_count;
      piece.frames = std::min(to - from, longest);
      for (std::uint32_t c = 0; c < whole.channel_count; ++c) {
        piece.channels[c] = whole.channels[c] + from;
      }
      retarget_smoothers();
      if (do_process(piece, latency) == ProcessStatus::Error) status = ProcessStatus::Error;
      advance_smoothers(piece.frames);
      from += piece.frames;
      any_piece = true;
    } while (from < to);
  };

  std::uint32_t pos = 0;
  const auto* in_events = pr->in_events;
  // A missing event list or size function counts as no events.
  const std::uint32_t count =
      (in_events != nullptr && in_events->size != nullptr) ? in_events->size(in_events) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* h = in_events->get != nullptr ? in_events->get(in_events, i) : nullptr;
    if (h == nullptr) continue;
    // Events out of order or beyond the block take effect at the earliest place they can.
    const std::uint32_t at = std::clamp(h->time, pos, frames);
    // Only parameter values split the block: the audio before the event is processed with the old
    // values first. Events at pos need no split, because they apply before the next piece.
    if (at > pos && h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE) {
      run_piece(pos, at);
      pos = at;
    }
    apply_param_event(h);
  }
  // Processes the tail after the last split. !any_piece makes sure the object is called once even
  // for an empty block without events.
  if (pos < frames || !any_piece) run_piece(pos, frames);

  // Editor gestures queued since the last block go out with this block's output events.
  push_gestures(pr->out_events);
  report_latency_change(latency);
  return status == ProcessStatus::Normal ? CLAP_PROCESS_CONTINUE_IF_NOT_QUIET : CLAP_PROCESS_ERROR;
}

// The gui and timer tables are offered only when the plug-in has an editor, and the ports-config
// table only when it has more than one layout. Any other id goes to extension(s).
const void* ClapPluginBase::get_extension(const char* id) {
  if (id == nullptr) return nullptr;
  const std::string_view s(id);
  if (s == CLAP_EXT_AUDIO_PORTS) return &kAudioPorts;
  if (s == CLAP_EXT_PARAMS) return &kParams;
  if (s == CLAP_EXT_STATE) return &kState;
  if (s == CLAP_EXT_LATENCY) return &kLatency;
  if (s == CLAP_EXT_RENDER) return &kRender;
  if (gui_extension() != nullptr) {
    if (s == CLAP_EXT_GUI) return &GuiExtension::kGui;
    if (s == CLAP_EXT_TIMER_SUPPORT) return &GuiExtension::kTimer;
  }
  if (s == CLAP_EXT_AUDIO_PORTS_CONFIG && layouts().size() > 1) return &kPortsConfig;
  return extension(s);
}

// The index is the position in map order. The id is the stable numeric id, not that position.
// Stepped marks every kind except float. The module is the group path, for example "filter/env".
bool ClapPluginBase::params_get_info(std::uint32_t index, clap_param_info_t* info) const {
  if (info == nullptr || index >= map_.size()) return false;
  const auto& e = map_.entry(index);
  *info = clap_param_info_t{};
  info->id = map_.numeric_id(index);
  info->flags = static_cast<clap_param_info_flags>(CLAP_PARAM_IS_AUTOMATABLE) |
                (e.param->is_stepped() ? static_cast<clap_param_info_flags>(CLAP_PARAM_IS_STEPPED) : 0u);
  info->cookie = nullptr;
  copy_text(e.param->name(), info->name, CLAP_NAME_SIZE);
  copy_text(e.group, info->module, CLAP_PATH_SIZE);
  info->min_value = e.param->min();
  info->max_value = e.param->max();
  info->default_value = e.param->default_value();
  return true;
}

bool ClapPluginBase::params_get_value(clap_id id, double* value) const {
  const auto index = map_.index_of_numeric(id);
  if (index < 0 || value == nullptr) return false;
  *value = map_.entry(static_cast<std::size_t>(index)).param->value();
  return true;
}

bool ClapPluginBase::params_value_to_text(clap_id id, double value, char* display,
                                          std::uint32_t size) const {
  const auto index = map_.index_of_numeric(id);
  // Non-finite values are refused before formatting. Text too long for the host buffer is cut at a
  // whole character.
  if (index < 0 || !std::isfinite(value)) return false;
  return copy_text(map_.entry(static_cast<std::size_t>(index)).param->text_for_plain(value), display,
                   size);
}

bool ClapPluginBase::params_text_to_value(clap_id id, const char* display, double* value) const {
  const auto index = map_.index_of_numeric(id);
  if (index < 0 || display == nullptr || value == nullptr) return false;
  // No value when the text cannot be read or is not finite; the host's output stays untouched in
  // that case.
  const auto v = map_.entry(static_cast<std::size_t>(index)).param->plain_for_text(display);
  if (!v) return false;
  *value = *v;
  return true;
}

// All parameter values are applied immediately, whatever their time. lock_ keeps this apart from
// any block that process may run on another thread.
void ClapPluginBase::params_flush(const clap_input_events_t* in, const clap_output_events_t* out) {
  std::lock_guard lock(lock_);
  const std::uint32_t count = (in != nullptr && in->size != nullptr) ? in->size(in) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    apply_param_event(in->get != nullptr ? in->get(in, i) : nullptr);
  }
  push_gestures(out);
}

void ClapPluginBase::push_gestures(const clap_output_events_t* out) {
  // The queue is always drained. Without a usable output list the events are dropped, so they do
  // not pile up for a later block.
  while (auto g = gesture_queue_.try_pop()) {
    if (out == nullptr || out->try_push == nullptr) continue;
    if (g->kind == GestureEvent::Kind::Value) {
      clap_event_param_value_t ev{};
      // Time 0 and no flags. The -1 note id, port, channel and key are CLAP's wildcards, so the
      // value applies to the parameter as a whole.
      ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      ev.param_id = g->numeric_id;
      ev.note_id = -1;
      ev.port_index = -1;
      ev.channel = -1;
      ev.key = -1;
      ev.value = g->plain;
      out->try_push(out, &ev.header);
    } else {
      clap_event_param_gesture_t ev{};
      const auto type = g->kind == GestureEvent::Kind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                             : CLAP_EVENT_PARAM_GESTURE_END;
      ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, static_cast<std::uint16_t>(type), 0};
      ev.param_id = g->numeric_id;
      out->try_push(out, &ev.header);
    }
  }
}

void ClapPluginBase::queue_gesture(GestureEvent event) {
  // A full queue loses the host's copy of the gesture; the value itself is already set.
  gesture_queue_.try_push(event);
  // Outside processing, no block will carry the events out, so the host is asked to call
  // params_flush, which pushes them.
  if (!processing_.load() && host_params_ != nullptr && host_params_->request_flush != nullptr) {
    host_params_->request_flush(host_);
  }
}

void ClapPluginBase::begin(std::string_view id) {
  // Unknown string ids are ignored. begin and end carry no value.
  const auto index = map_.index_of(id);
  if (index < 0) return;
  queue_gesture({GestureEvent::Kind::Begin, map_.numeric_id(static_cast<std::size_t>(index)), 0.0});
}

void ClapPluginBase::set_normalized(std::string_view id, double normalized) {
  const auto index = map_.index_of(id);
  if (index < 0) return;
  auto* p = map_.entry(static_cast<std::size_t>(index)).param;
  // The parameter is written first. A non-finite value is refused and queues nothing. The host
  // receives the clamped, snapped plain value, and the audio thread picks it up at its next
  // retarget.
  if (!p->set_normalized(normalized)) return;
  queue_gesture({GestureEvent::Kind::Value, map_.numeric_id(static_cast<std::size_t>(index)), p->value()});
}

void ClapPluginBase::end(std::string_view id) {
  const auto index = map_.index_of(id);
  if (index < 0) return;
  queue_gesture({GestureEvent::Kind::End, map_.numeric_id(static_cast<std::size_t>(index)), 0.0});
}

bool ClapPluginBase::state_save(const clap_ostream_t* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  // The version comes from the descriptor; it is written empty when the descriptor lacks one.
  const char* version = (plugin_.desc != nullptr && plugin_.desc->version != nullptr) ? plugin_.desc->version : "";
  const std::string text = save_state(map_, params(), version);
  std::size_t done = 0;
  // The host may accept fewer bytes than offered, so the loop writes until everything is taken. A
  // zero, negative or larger-than-asked count ends the save as a failure.
  while (done < text.size()) {
    const auto want = static_cast<std::uint64_t>(text.size() - done);
    const std::int64_t n = stream->write(stream, text.data() + done, want);
    if (n <= 0 || static_cast<std::uint64_t>(n) > want) {
      report(CLAP_LOG_ERROR, "state save: the host's stream stopped accepting bytes");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ClapPluginBase::state_load(const clap_istream_t* stream) {
  if (stream == nullptr || stream->read == nullptr) return false;
  std::string text;
  char chunk[16384];
  for (;;) {
    const std::int64_t n = stream->read(stream, chunk, sizeof chunk);
    // A read of 0 bytes marks the end of the stream.
    if (n == 0) break;
    if (n < 0 || static_cast<std::uint64_t>(n) > sizeof chunk) {
      report(CLAP_LOG_ERROR, "state load refused: the host's stream failed; the state is unchanged");
      return false;
    }
    // The size is checked before appending, so at most kMaxStateBytes (8 MiB) is ever held.
    if (text.size() + static_cast<std::size_t>(n) > kMaxStateBytes) {
      report(CLAP_LOG_ERROR, "state load refused: the state is too large; the state is unchanged");
      return false;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // The whole document is checked without the lock; a refused document leaves every parameter and
  // field unchanged.
  auto doc = parse_state(map_, text);
  if (!doc) {
    report(CLAP_LOG_ERROR, fmt::format("state load refused: {}; the state is unchanged", doc.error()));
    return false;
  }
  {
    // Applying under lock_ means no block sees half of the new state. An active object is then set
    // up again with the new values.
    std::lock_guard lock(lock_);
    apply_state(map_, params(), *doc);
    if (active_) reinitialize_locked();
  }
  // Done after the lock is released, so the host re-reads the values through params_get_value.
  if (host_params_ != nullptr && host_params_->rescan != nullptr) {
    host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  }
  return true;
}

}  // namespace pfw::clap
