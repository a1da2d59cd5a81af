// A small CLAP host for tests and tools.
#include "pfw_host/clap_host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace pfw_host {
namespace {

// Presents a vector of parameter-value events to the plug-in as a clap_input_events_t: ctx points
// at the EventList, size reports the vector's length, and get returns nullptr for an index past
// the end instead of reading out of range.
struct EventList {
  std::vector<clap_event_param_value_t> events;
  static std::uint32_t size(const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->events.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i) {
    const auto* self = static_cast<const EventList*>(l->ctx);
    return i < self->events.size() ? &self->events[i].header : nullptr;
  }
};

// Builds one CLAP parameter-value event per ParamEvent, keeping the caller's order, since nothing
// here sorts by offset. Note id, port, channel and key are -1, CLAP's wildcard, so each event
// targets the parameter as a whole.
EventList make_events(const std::vector<ParamEvent>& in) {
  EventList list;
  for (const auto& e : in) {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, e.offset, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = e.param_id;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = e.value;
    list.events.push_back(ev);
  }
  return list;
}

// Receives the plug-in's output events into the OutEvent vector in ctx. Every non-null event is
// appended, so other event types are kept with their type and a zero id and value. A null header
// is refused with false.
bool push_out(const clap_output_events_t* list, const clap_event_header_t* h) {
  auto* out = static_cast<std::vector<OutEvent>*>(list->ctx);
  if (h == nullptr) return false;
  OutEvent ev{h->type, 0, 0.0};
  // The size check keeps a shorter event from being read as the larger record.
  if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
    ev.param_id = v->param_id;
    ev.value = v->value;
  } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
             h->size >= sizeof(clap_event_param_gesture_t)) {
    ev.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id;
  }
  out->push_back(ev);
  return true;
}

// One stream object serves both directions: for save, data grows and pos counts bytes written; for
// load, data holds the input and pos counts bytes read.
struct ByteStream {
  std::string data;
  std::size_t pos = 0;
  StreamBehaviour behaviour;

  // Decides how many bytes this call may move. With bytes_per_call 3 and fail_after 5, a 10-byte
  // request gets 3, then 2, then -1. A bytes_per_call of 0 is treated as 1, so the stream always
  // makes progress.
  std::int64_t take(std::size_t want) {
    if (behaviour.fail_after && pos >= *behaviour.fail_after) return -1;
    std::size_t n = std::min(want, std::max<std::size_t>(behaviour.bytes_per_call, 1));
    if (behaviour.fail_after) n = std::min(n, *behaviour.fail_after - pos);
    return static_cast<std::int64_t>(n);
  }
  static std::int64_t read(const clap_istream_t* s, void* buffer, std::uint64_t size) {
    auto* self = static_cast<ByteStream*>(s->ctx);
    const auto n64 = self->take(static_cast<std::size_t>(size));
    if (n64 < 0) return -1;
    // Also clamps to what is left, so a read at the end returns 0, which the plug-in sees as end
    // of stream.
    const auto n = std::min(static_cast<std::size_t>(n64), self->data.size() - self->pos);
    std::memcpy(buffer, self->data.data() + self->pos, n);
    self->pos += n;
    return static_cast<std::int64_t>(n);
  }
  static std::int64_t write(const clap_ostream_t* s, const void* buffer, std::uint64_t size) {
    auto* self = static_cast<ByteStream*>(s->ctx);
    const auto n64 = self->take(static_cast<std::size_t>(size));
    if (n64 < 0) return -1;
    const auto n = static_cast<std::size_t>(n64);
    self->data.append(static_cast<const char*>(buffer), n);
    self->pos += n;
    return static_cast<std::int64_t>(n);
  }
};

}  // namespace

std::expected<std::unique_ptr<ClapModule>, std::string> ClapModule::open(const std::string& path) {
  // RTLD_NODELETE: the module stays mapped after dlclose, so that its initialise-once tables
  // (alive for the whole process by design) stay reachable for leak checkers.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return std::unexpected(std::string("dlopen: ") + ::dlerror());
  auto* entry = static_cast<const clap_plugin_entry_t*>(::dlsym(handle, "clap_entry"));
  if (entry == nullptr) {
    ::dlclose(handle);
    return std::unexpected("no clap_entry in " + path);
  }
  // from_entry runs init. On failure the library is closed here, because handle_ is only stored
  // once a module exists to own it.
  auto module = from_entry(entry, path);
  if (!module) {
    ::dlclose(handle);
    return module;
  }
  (*module)->handle_ = handle;
  return module;
}

// The version check comes before init, so an incompatible entry is never initialised. A module
// made here has no handle, so its destructor calls deinit but not dlclose.
std::expected<std::unique_ptr<ClapModule>, std::string> ClapModule::from_entry(
    const clap_plugin_entry_t* entry, const std::string& path) {
  if (entry == nullptr || !clap_version_is_compatible(entry->clap_version)) {
    return std::unexpected("incompatible CLAP entry");
  }
  if (!entry->init(path.c_str())) return std::unexpected("clap_entry.init failed");
  std::unique_ptr<ClapModule> module(new ClapModule());
  module->entry_ = entry;
  return module;
}

// deinit runs before dlclose because the entry's code lives in the mapped library.
ClapModule::~ClapModule() {
  if (entry_ != nullptr) entry_->deinit();
  if (handle_ != nullptr) ::dlclose(handle_);
}

// Works because create stores the owning HostInstance in host_data, and the plug-in passes that
// same host record back to every callback.
HostInstance* HostInstance::self(const clap_host_t* host) { return static_cast<HostInstance*>(host->host_data); }

// The extension tables are function-local statics shared by all instances; each callback finds its
// own instance through self(h), so every instance counts into its own log. The clear callback does
// nothing. A null or unknown id yields nullptr.
const void* HostInstance::get_extension(const clap_host_t* /*host*/, const char* id) {
  static const clap_host_params_t params{
      [](const clap_host_t* h, clap_param_rescan_flags) { ++self(h)->log_.rescans; },
      [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
      [](const clap_host_t* h) { ++self(h)->log_.flush_requests; }};
  static const clap_host_latency_t latency{[](const clap_host_t* h) { ++self(h)->log_.latency_changed; }};
  static const clap_host_log_t log{[](const clap_host_t* h, clap_log_severity, const char* msg) {
    self(h)->log_.messages.emplace_back(msg != nullptr ? msg : "");
  }};
  const std::string_view s(id != nullptr ? id : "");
  if (s == CLAP_EXT_PARAMS) return &params;
  if (s == CLAP_EXT_LATENCY) return &latency;
  if (s == CLAP_EXT_LOG) return &log;
  return nullptr;
}

// host_ is filled in before create_plugin, because the plug-in may call back through it at once.
// host_ lives inside the heap-allocated HostInstance, so its address stays fixed when the
// unique_ptr is returned.
std::expected<std::unique_ptr<HostInstance>, std::string> HostInstance::create(const ClapModule& module,
                                                                               const char* plugin_id) {
  const auto* factory = module.plugin_factory();
  if (factory == nullptr) return std::unexpected("no plug-in factory");
  std::unique_ptr<HostInstance> inst(new HostInstance());
  inst->host_.clap_version = CLAP_VERSION;
  inst->host_.host_data = inst.get();
  inst->host_.name = "kuv-test-host";
  inst->host_.vendor = "KUV";
  inst->host_.url = "";
  inst->host_.version = "1";
  inst->host_.get_extension = &HostInstance::get_extension;
  inst->host_.request_restart = [](const clap_host_t* h) { ++self(h)->log_.restart_requests; };
  inst->host_.request_process = [](const clap_host_t*) {};
  inst->host_.request_callback = [](const clap_host_t*) {};
  inst->plugin_ = factory->create_plugin(factory, &inst->host_, plugin_id);
  if (inst->plugin_ == nullptr) return std::unexpected("create_plugin refused");
  // On a failed init the plug-in is destroyed and plugin_ nulled, so the destructor of the
  // discarded instance does nothing more.
  if (!inst->plugin_->init(inst->plugin_)) {
    inst->plugin_->destroy(inst->plugin_);
    inst->plugin_ = nullptr;
    return std::unexpected("plugin init failed");
  }
  return inst;
}

// Unwinds in the order CLAP requires: stop processing, then deactivate, then destroy.
HostInstance::~HostInstance() {
  if (plugin_ == nullptr) return;
  if (processing_) stop_processing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

bool HostInstance::activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  active_ = plugin_->activate(plugin_, rate, min_frames, max_frames);
  return active_;
}

void HostInstance::deactivate() {
  plugin_->deactivate(plugin_);
  active_ = false;
}

bool HostInstance::start_processing() {
  processing_ = plugin_->start_processing(plugin_);
  return processing_;
}

void HostInstance::stop_processing() {
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

// Describes exactly one input port and one output port, each with as many channels as pointers
// were given. The pointer vectors are copied because clap_audio_buffer_t takes non-const float**.
// The event lists live on the stack and are only valid during the call.
clap_process_status HostInstance::process(const std::vector<float*>& inputs,
                                          const std::vector<float*>& outputs, std::uint32_t frames,
                                          const std::vector<ParamEvent>& events) {
  auto list = make_events(events);
  const clap_input_events_t in{&list, &EventList::size, &EventList::get};
  const clap_output_events_t out{&out_events_, &push_out};
  std::vector<float*> in_ptrs = inputs;
  std::vector<float*> out_ptrs = outputs;
  clap_audio_buffer_t in_buf{in_ptrs.data(), nullptr, static_cast<std::uint32_t>(in_ptrs.size()), 0, 0};
  clap_audio_buffer_t out_buf{out_ptrs.data(), nullptr, static_cast<std::uint32_t>(out_ptrs.size()), 0, 0};
  clap_process_t p{};
  p.steady_time = steady_time_;
  p.frames_count = frames;
  p.transport = nullptr;
  p.audio_inputs = &in_buf;
  p.audio_outputs = &out_buf;
  p.audio_inputs_count = 1;
  p.audio_outputs_count = 1;
  p.in_events = &in;
  p.out_events = &out;
  // The plug-in still sees the value from before this increment: two calls of 256 frames get
  // steady_time 0 and then 256.
  steady_time_ += frames;
  return plugin_->process(plugin_, &p);
}

// Delivers parameter events outside process through the params extension. Its output is appended
// to out_events_ like process output. Without the extension it returns silently.
void HostInstance::flush(const std::vector<ParamEvent>& events) {
  const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  if (params == nullptr) return;
  auto list = make_events(events);
  const clap_input_events_t in{&list, &EventList::size, &EventList::get};
  const clap_output_events_t out{&out_events_, &push_out};
  params->flush(plugin_, &in, &out);
}

// Indices whose get_info fails are skipped, so a parameter's position in the result can differ
// from its CLAP index.
std::vector<clap_param_info_t> HostInstance::param_infos() const {
  std::vector<clap_param_info_t> out;
  const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  if (params == nullptr) return out;
  const auto n = params->count(plugin_);
  for (std::uint32_t i = 0; i < n; ++i) {
    clap_param_info_t info{};
    if (params->get_info(plugin_, i, &info)) out.push_back(info);
  }
  return out;
}

// Compares only the name field, exactly; the first match wins. The info list is rebuilt on every
// call.
std::optional<clap_id> HostInstance::param_id(std::string_view name) const {
  for (const auto& info : param_infos()) {
    if (name == info.name) return info.id;
  }
  return std::nullopt;
}

std::optional<double> HostInstance::value(clap_id id) const {
  const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  double v = 0.0;
  if (params == nullptr || !params->get_value(plugin_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> HostInstance::value_text(clap_id id, double value) const {
  const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  // The zeroed buffer has room for CLAP_NAME_SIZE bytes, and that size is what the plug-in is told
  // it may write.
  char text[CLAP_NAME_SIZE] = {};
  if (params == nullptr || !params->value_to_text(plugin_, id, value, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::optional<double> HostInstance::text_value(clap_id id, const char* text) const {
  const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
  double v = 0.0;
  if (params == nullptr || !params->text_to_value(plugin_, id, text, &v)) return std::nullopt;
  return v;
}

// Returns 0 when the plug-in has no latency extension, which reads the same as a reported latency
// of zero.
std::uint32_t HostInstance::latency() const {
  const auto* l = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
  return l == nullptr ? 0 : l->get(plugin_);
}

// The behaviour makes the output stream chunked or failing. Bytes are returned only when save
// reports success; a partial write is discarded.
std::optional<std::string> HostInstance::save_state(StreamBehaviour behaviour) {
  const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  if (state == nullptr) return std::nullopt;
  ByteStream bs{{}, 0, behaviour};
  const clap_ostream_t os{&bs, &ByteStream::write};
  if (!state->save(plugin_, &os)) return std::nullopt;
  return bs.data;
}

// The bytes are copied into the stream, and the plug-in's result is returned as is.
bool HostInstance::load_state(std::string_view bytes, StreamBehaviour behaviour) {
  const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  if (state == nullptr) return false;
  ByteStream bs{std::string(bytes), 0, behaviour};
  const clap_istream_t is{&bs, &ByteStream::read};
  return state->load(plugin_, &is);
}

}  // namespace pfw_host
