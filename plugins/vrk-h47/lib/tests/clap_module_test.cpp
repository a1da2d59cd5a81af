// The built .clap loaded with dlopen exactly as a host loads it.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pfw/param_map.hpp"
#include "pfw_host/clap_host.hpp"

namespace {

// Fixture: SetUp opens the module at the KUV_CLAP_MODULE path and takes descriptor 0 from its
// plug-in factory. Each test then makes its own instances with make(), so no plug-in state carries
// over between tests.
struct ModuleTest : ::testing::Test {
  std::unique_ptr<pfw_host::ClapModule> module;
  const clap_plugin_descriptor_t* desc = nullptr;

  void SetUp() override {
    auto m = pfw_host::ClapModule::open(KUV_CLAP_MODULE);
    ASSERT_TRUE(m.has_value()) << m.error();
    module = std::move(*m);
    desc = module->plugin_factory()->get_plugin_descriptor(module->plugin_factory(), 0);
    ASSERT_NE(desc, nullptr);
  }
  // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void. A failed creation is recorded and nullptr is returned.
  std::unique_ptr<pfw_host::HostInstance> make() {
    auto inst = pfw_host::HostInstance::create(*module, desc->id);
    EXPECT_TRUE(inst.has_value()) << inst.error();
    return inst ? std::move(*inst) : nullptr;
  }
  // Tests name parameters by their text id. pfw::stable_param_id turns that text into the clap_id
  // the host sees.
  static clap_id id(const char* s) { return pfw::stable_param_id(s); }
};

TEST_F(ModuleTest, ExportsOnlyTheEntry) {
  // RTLD_NOLOAD returns a handle only if the library is already loaded, which the fixture's open
  // has done. The extra reference taken here is released by the dlclose below.
  void* h = ::dlopen(KUV_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  // Only the CLAP entry symbol may be visible. The two mangled C++ names checked next must not be
  // exported from the module.
  EXPECT_NE(::dlsym(h, "clap_entry"), nullptr);
  EXPECT_EQ(::dlsym(h, "_ZN7vrk_h4710descriptorEv"), nullptr);  // vrk_h47::descriptor()
  EXPECT_EQ(::dlsym(h, "_ZN3pfw15stable_param_idESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  ::dlclose(h);
  // The entry reports CLAP 1.2.2, the same version the descriptor carries.
  const auto* e = module->entry();
  EXPECT_EQ(e->clap_version.major, 1u);
  EXPECT_EQ(e->clap_version.minor, 2u);
  EXPECT_EQ(e->clap_version.revision, 2u);
}

TEST_F(ModuleTest, FactoriesAndRecords) {
  // Lookup of a null id or any unknown id returns null without failing. The "/1" variant and a
  // trailing "!" are both refused.
  EXPECT_EQ(module->factory(nullptr), nullptr);
  EXPECT_EQ(module->factory("clap.plugin-factory-info-as-vst3/1"), nullptr);
  EXPECT_EQ(module->factory("clap.plugin-factory!"), nullptr);
  const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
      module->factory("clap.plugin-factory-info-as-vst3/0"));
  ASSERT_NE(vst3, nullptr);
  // A second lookup returns the same pointer, so each lookup hands out one and the same record.
  EXPECT_EQ(module->factory("clap.plugin-factory-info-as-vst3/0"), vst3);
  EXPECT_STREQ(vst3->vendor, "KUV Plugin");
  EXPECT_EQ(vst3->get_vst3_info(vst3, 1), nullptr);
  const auto* info = vst3->get_vst3_info(vst3, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->features, "Fx|EQ");
  // componentId points to an array of 16 bytes, and dereferencing it gives the array. The bytes
  // are compared as 16 raw chars, not as a C string.
  const auto* bytes = *info->componentId;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 16), "VvuKkr4H7GraphEq");

  const auto* f = module->plugin_factory();
  EXPECT_EQ(f->get_plugin_count(f), 1u);
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  // The id is checked here by length only. Its text is compared with kPluginId in the identity
  // tests.
  EXPECT_EQ(std::strlen(desc->id), 22u);
  EXPECT_STREQ(desc->name, "KUV VRK-H47");
  EXPECT_STREQ(desc->version, "1.6.1");
  EXPECT_EQ(desc->clap_version.minor, 2u);
  int n = 0;
  while (desc->features[n] != nullptr) ++n;
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(desc->features[0], "audio-effect");
  // Creating an instance for any id other than the descriptor's fails.
  EXPECT_EQ(pfw_host::HostInstance::create(*module, "com.example.other").has_value(), false);
}

TEST_F(ModuleTest, ParameterListAsTheHostSeesIt) {
  auto inst = make();
  const auto infos = inst->param_infos();
  // The checks pin the layout. Left bands start at index 0 with left level at 29. Right bands run
  // from 31 to 59 with right level at 60. xsat comes last at 66, with an empty module name and
  // default 2.0.
  ASSERT_EQ(infos.size(), 67u);
  EXPECT_EQ(infos[0].id, id("l_band_1"));
  EXPECT_STREQ(infos[0].name, "L 31.5 Hz");
  EXPECT_STREQ(infos[0].module, "L");
  EXPECT_EQ(infos[29].id, id("l_level"));
  EXPECT_EQ(infos[31].id, id("r_band_1"));
  EXPECT_STREQ(infos[59].name, "R 20 kHz");
  EXPECT_STREQ(infos[60].name, "R Level");
  EXPECT_STREQ(infos[60].module, "R");
  EXPECT_EQ(infos[66].id, id("xsat"));
  EXPECT_STREQ(infos[66].module, "");
  EXPECT_EQ(infos[66].default_value, 2.0);
  // Band gains show one decimal and a dB unit, so -3.46 becomes "-3.5 dB". The os value 2.0 shows
  // as 4 followed by the multiplication sign.
  EXPECT_EQ(inst->value_text(id("l_band_3"), -3.46), "-3.5 dB");
  EXPECT_EQ(inst->value_text(id("os"), 2.0), "4\u00d7");
  // Text input is strict about unit spelling and case, so "2X" and "3 db" are refused.
  // Out-of-range input is clamped: "20" gives the 12 dB band maximum, and "+20 dB" gives the top
  // level position, 1.0.
  EXPECT_EQ(inst->text_value(id("os"), "2X"), std::nullopt);
  EXPECT_EQ(inst->text_value(id("l_band_3"), "3 db"), std::nullopt);
  EXPECT_EQ(inst->text_value(id("l_band_3"), "20"), 12.0);
  EXPECT_EQ(inst->text_value(id("l_level"), "+20 dB"), 1.0);

  // Port layouts: stereo first, then mono.
  const auto* configs = inst->extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
  ASSERT_NE(configs, nullptr);
  // The same struct c is reused for both get calls. The second call is only checked for the mono
  // output count.
  ASSERT_EQ(configs->count(inst->plugin()), 2u);
  clap_audio_ports_config_t c{};
  ASSERT_TRUE(configs->get(inst->plugin(), 0, &c));
  EXPECT_EQ(c.main_input_channel_count, 2u);
  EXPECT_EQ(c.main_output_channel_count, 2u);
  ASSERT_TRUE(configs->get(inst->plugin(), 1, &c));
  EXPECT_EQ(c.main_output_channel_count, 1u);
}

TEST_F(ModuleTest, ActivatesAtSeveralRatesAndProcessesAudio) {
  // Fixed seeds make the random input the same on every run.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    auto inst = make();
    // The 1 and 4096 bound the block sizes used below, and 4096 is the largest block processed.
    ASSERT_TRUE(inst->activate(rate, 1, 4096)) << rate;
    // From 44.1 kHz upward the board model runs and reports a latency above zero. Below 32 kHz the
    // latency is 0.
    EXPECT_GT(inst->latency(), 0u);
    ASSERT_TRUE(inst->start_processing());
    for (std::uint32_t frames : {1u, 7u, 64u, 4096u}) {
      for (std::uint32_t channels : {2u, 1u}) {
        std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
        // Output is prefilled with 9.0, so a sample the plug-in never wrote fails the check below.
        std::vector<std::vector<float>> out(channels, std::vector<float>(frames, 9.0f));
        for (auto& c : in) for (auto& s : c) s = d(rng);
        std::vector<float*> ip, op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : out) op.push_back(c.data());
        // The gain is minus the block size modulo 11. For example, 7 frames gives -7, 64 gives -9
        // (64 = 5·11 + 9), and 4096 gives -4 (4096 = 372·11 + 4).
        const double gain = -static_cast<double>(frames % 11);
        // Events are stamped with a sample position. With one frame, frames/2 and frames-1 are
        // both 0, so every event lands on sample 0. The two l_band_1 changes then share one
        // timestamp, and 2.5 must still be the value left afterwards.
        const auto status = inst->process(
            ip, op, frames,
            {{0, id("l_band_1"), 1.0}, {frames / 2, id("l_band_1"), 2.5}, {frames / 2, id("os"), 0.0},
             {frames - 1, id("r_band_29"), gain}, {frames - 1, id("l_level"), 0.25}});
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        for (const auto& c : out)
          for (float x : c) ASSERT_TRUE(std::isfinite(x) && x != 9.0f) << rate << " " << frames;
        // After each block, every parameter holds the value of its last event, whatever the block
        // length.
        EXPECT_EQ(inst->value(id("l_band_1")), 2.5);
        EXPECT_EQ(inst->value(id("r_band_29")), gain);
        EXPECT_EQ(inst->value(id("os")), 0.0);
        EXPECT_EQ(inst->value(id("l_level")), 0.25);
      }
    }
    // In place, as many hosts do it.
    std::vector<float> l(64, 0.5f), r(64, -0.5f);
    inst->process({l.data(), r.data()}, {l.data(), r.data()}, 64);
    for (float x : l) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NE(l, std::vector<float>(64, 0.5f));  // through the board, not passed along
  }
  auto inst = make();
  // A zero rate and a NaN rate are both refused by activate.
  EXPECT_FALSE(inst->activate(0.0, 1, 64));
  EXPECT_FALSE(inst->activate(std::nan(""), 1, 64));
}

TEST_F(ModuleTest, StateTravelsBetweenInstances) {
  auto a = make();
  ASSERT_TRUE(a->activate(48000, 1, 512));
  a->start_processing();
  std::vector<float> l(16), r(16);
  a->process({l.data(), r.data()}, {l.data(), r.data()}, 16,
             {{0, id("l_band_7"), -4.5}, {3, id("r_level"), 0.9}, {5, id("mode"), 1.0},
              {9, id("xsat"), 4.0}, {9, id("power"), 0.0}});
  const auto saved = a->save_state();
  ASSERT_TRUE(saved.has_value());
  // Saving through a stream that takes one byte per write call gives exactly the text of the
  // default save.
  EXPECT_EQ(a->save_state({.bytes_per_call = 1, .fail_after = {}}), saved);
  // The saved text carries the version as a JSON-style field.
  EXPECT_NE(saved->find(R"("version":"1.6.1")"), std::string::npos);

  auto b = make();
  ASSERT_TRUE(b->activate(96000, 1, 256));
  // b's state at its defaults, recorded before any load, as the reference for the failed load
  // below.
  const auto b_before = b->save_state().value();
  // A stream that fails midway leaves b as it was.
  EXPECT_FALSE(b->load_state(*saved, {.bytes_per_call = 3, .fail_after = saved->size() / 2}));
  EXPECT_EQ(b->save_state(), b_before);
  // One byte per call works.
  ASSERT_TRUE(b->load_state(*saved, {.bytes_per_call = 1, .fail_after = {}}));
  // b now saves the same text as a, although b was activated at 96 kHz with another block size.
  // Rate and block size therefore do not appear in the state.
  EXPECT_EQ(b->save_state(), saved);
  EXPECT_EQ(b->value(id("l_band_7")), -4.5);
  EXPECT_EQ(b->value(id("mode")), 1.0);
  // Garbage is refused and logged; the state stays whole.
  std::mt19937 rng(9);
  // One MiB of bytes from a fixed seed.
  std::string junk(1 << 20, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  EXPECT_FALSE(b->load_state(junk));
  // A lone brace, a truncated document, is refused as well.
  EXPECT_FALSE(b->load_state("{"));
  EXPECT_EQ(b->save_state(), saved);
  // The refusal is reported through the instance's log. The last message must contain "state load
  // refused".
  ASSERT_FALSE(b->log().messages.empty());
  EXPECT_NE(b->log().messages.back().find("state load refused"), std::string::npos);
}

}  // namespace
