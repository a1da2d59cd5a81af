// One CLAP instance of a plug-in object P (see pfw/plugin_object.hpp for what P provides): it
// makes the object, the parameter map and the "bg-worker" thread at init, and ends the worker
// before the object at destroy.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "pfw/clap/clap_plugin_base.hpp"
#include "pfw/clap/gui_extension.hpp"
#include "pfw/worker.hpp"

namespace pfw::clap {

template <class P>
class ClapPlugin final : public ClapPluginBase {
 public:
  using Task = typename P::Task;

  // Makes the object's editor at init; empty for a plug-in without one.
  using GuiFactory = std::function<std::unique_ptr<GuiEditor>(P& object)>;

  ClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, GuiFactory gui = {})
      : ClapPluginBase(host, descriptor), host_(host), gui_factory_(std::move(gui)) {}

  // The plug-in object; exists between init and destroy.
  P* object() noexcept { return object_.get(); }
  GuiExtension* gui_extension() noexcept override { return gui_.get(); }

 protected:
  bool on_init() override {
    object_ = std::make_unique<P>();
    params_ = object_->shared_params();
    if (!params_ || !build_param_map()) return false;
    worker_ = std::make_unique<Worker<Task>>(object_->background_executor());
    if (gui_factory_) gui_ = std::make_unique<GuiExtension>(host_, gui_factory_(*object_), gestures());
    return true;
  }
  void on_destroy() noexcept override {
    gui_.reset();  // closes the window; a gesture left open is ended
    worker_.reset();  // joins the thread; queued tasks are freed here
    object_.reset();
    params_.reset();
  }
  Params& params() override { return *params_; }
  std::span<const AudioPortLayout> layouts() const override { return P::audio_layouts(); }
  bool do_initialize(const AudioPortLayout& layout, const BufferConfig& config,
                     std::uint32_t& latency, bool active) override {
    InitContext context(latency, active);
    return object_->initialize(layout, config, context);
  }
  void do_reset() override { object_->reset(); }
  // A plug-in object with an editor answers the GUI extension here:
  //   const void* clap_extension(std::string_view id, ClapPluginBase& wrapper);
  const void* extension(std::string_view id) override {
    if constexpr (requires(P& p, ClapPluginBase& w) { p.clap_extension(id, w); }) {
      return object_ ? object_->clap_extension(id, *this) : nullptr;
    } else {
      return nullptr;
    }
  }
  ProcessStatus do_process(AudioBuffer& buffer, std::uint32_t& latency) override {
    ProcessContext<Task> context(worker_.get(), latency);
    return object_->process(buffer, context);
  }

 private:
  const clap_host_t* host_;
  GuiFactory gui_factory_;
  std::unique_ptr<GuiExtension> gui_;
  std::unique_ptr<P> object_;
  std::shared_ptr<Params> params_;
  std::unique_ptr<Worker<Task>> worker_;
};

}  // namespace pfw::clap
