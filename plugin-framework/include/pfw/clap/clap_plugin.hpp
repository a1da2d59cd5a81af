// One CLAP instance of a plug-in object P (see pfw/plugin_object.hpp for what P provides): it
// makes the object, the parameter map and the "bg-worker" thread at init, and ends the worker
// before the object at destroy.
#pragma once

#include <memory>
#include <span>

#include "pfw/clap/clap_plugin_base.hpp"
#include "pfw/worker.hpp"

namespace pfw::clap {

template <class P>
class ClapPlugin final : public ClapPluginBase {
 public:
  using Task = typename P::Task;

  ClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor)
      : ClapPluginBase(host, descriptor) {}

  // The plug-in object; exists between init and destroy.
  P* object() noexcept { return object_.get(); }

 protected:
  bool on_init() override {
    object_ = std::make_unique<P>();
    params_ = object_->shared_params();
    if (!params_ || !build_param_map()) return false;
    worker_ = std::make_unique<Worker<Task>>(object_->background_executor());
    return true;
  }
  void on_destroy() noexcept override {
    worker_.reset();  // joins the thread; queued tasks are freed here
    object_.reset();
    params_.reset();
  }
  Params& params() override { return *params_; }
  std::span<const AudioPortLayout> layouts() const override { return P::audio_layouts(); }
  bool do_initialize(const AudioPortLayout& layout, const BufferConfig& config,
                     std::uint32_t& latency) override {
    InitContext context(latency);
    return object_->initialize(layout, config, context);
  }
  void do_reset() override { object_->reset(); }
  ProcessStatus do_process(AudioBuffer& buffer, std::uint32_t& latency) override {
    ProcessContext<Task> context(worker_.get(), latency);
    return object_->process(buffer, context);
  }

 private:
  std::unique_ptr<P> object_;
  std::shared_ptr<Params> params_;
  std::unique_ptr<Worker<Task>> worker_;
};

}  // namespace pfw::clap
