/*
 * Checks the module's identity records directly, without loading the built module. It covers
 * factory lookup by id, the single plug-in descriptor and its fields, the VST3 factory and its one
 * info record, and create_plugin refusing every other id.
 */
#include "vrk-h47-plugin/identity.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "vrk-h47-plugin/product_identity.hpp"

namespace vrk_h47 {
namespace {

// Only the two exact ids return a factory. A trailing space, an extra suffix or slash, a shorter
// prefix, the empty string and an upper-case spelling all give null.
TEST(Identity, FactoryIdsNeedTheExactText) {
  EXPECT_EQ(entry_get_factory(nullptr), nullptr);
  EXPECT_EQ(entry_get_factory("clap.plugin-factory"), plugin_factory());
  EXPECT_EQ(entry_get_factory("clap.plugin-factory-info-as-vst3/0"), vst3_factory());
  EXPECT_EQ(entry_get_factory("clap.plugin-factory-info-as-vst3/0"), vst3_factory());  // same record
  for (const char* other : {"clap.plugin-factory-info-as-vst3/1", "clap.plugin-factory ",
                            "clap.plugin-factoryX", "clap.plugin-facto", "", "CLAP.PLUGIN-FACTORY",
                            "clap.plugin-factory-info-as-vst3/0/"}) {
    EXPECT_EQ(entry_get_factory(other), nullptr) << other;
  }
}

TEST(Identity, Descriptor) {
  const auto* d = descriptor();
  // descriptor() and factory index 0 return the same pointer. Index 1 is out of range.
  EXPECT_EQ(d, plugin_factory()->get_plugin_descriptor(plugin_factory(), 0));
  EXPECT_EQ(plugin_factory()->get_plugin_descriptor(plugin_factory(), 1), nullptr);
  EXPECT_EQ(plugin_factory()->get_plugin_count(plugin_factory()), 1u);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  EXPECT_EQ(std::strlen(d->id), 22u);
  EXPECT_STREQ(d->id, kPluginId);
  EXPECT_STREQ(d->name, "KUV VRK-H47");
  EXPECT_STREQ(d->vendor, "KUV Plugin");
  EXPECT_STREQ(d->url, kVendorUrl);
  EXPECT_STREQ(d->manual_url, kVendorUrl);
  EXPECT_EQ(d->support_url, nullptr);
  EXPECT_STREQ(d->version, "1.6.1");
  EXPECT_STREQ(d->description,
               "Third-octave graphic equalizer, 29 bands \xe2\x80\x94 real-time component-level "
               "model of the whole board");
  const char* expected[] = {"audio-effect", "stereo", "mono", "equalizer", "mastering"};
  // Five features, then a null terminator at index 5.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(d->features[i], expected[i]);
  EXPECT_EQ(d->features[5], nullptr);
}

TEST(Identity, Vst3Records) {
  const auto* f = vst3_factory();
  EXPECT_STREQ(f->vendor, "KUV Plugin");
  EXPECT_STREQ(f->vendor_url, kVendorUrl);
  EXPECT_STREQ(f->email_contact, kContact);
  EXPECT_EQ(f->get_vst3_info(f, 1), nullptr);
  const auto* info = f->get_vst3_info(f, 0);
  ASSERT_NE(info, nullptr);
  // Repeated calls for index 0 return the same pointer.
  EXPECT_EQ(info, f->get_vst3_info(f, 0));
  EXPECT_STREQ(info->vendor, "KUV Plugin");
  EXPECT_STREQ(info->features, "Fx|EQ");
  const std::string id(reinterpret_cast<const char*>(*info->componentId), 16);
  // "KuvV" reversed, "rk" and "H4" swapped, "7GraphEq" as it is.
  EXPECT_EQ(id, "VvuKkr4H7GraphEq");
}

TEST(Identity, CreateRefusesOtherIds) {
  // A null id is refused as well as a foreign one. The host argument is null in both calls.
  EXPECT_EQ(plugin_factory()->create_plugin(plugin_factory(), nullptr, nullptr), nullptr);
  EXPECT_EQ(plugin_factory()->create_plugin(plugin_factory(), nullptr, "com.example.other"), nullptr);
}

}  // namespace
}  // namespace vrk_h47
