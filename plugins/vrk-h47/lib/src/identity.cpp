// The plug-in's identity records and factories.
#include "vrk-h47-plugin/identity.hpp"

#include <cstring>
#include <string>

#include "pfw/clap/clap_plugin.hpp"
#include "pfw/logger.hpp"
#include "vrk-h47-plugin/editor_factory.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"
#include "vrk-h47-plugin/product_identity.hpp"

namespace vrk_h47 {
namespace {

// kPluginId is a character array here, so sizeof counts its terminating null; that is why one is
// subtracted before comparing with 22.
static_assert(sizeof(kPluginId) - 1 == 22, "the plug-in id has 22 characters");

// Owns the texts the descriptor points at.
struct DescriptorRecord {
  std::string name{kPluginName};
  std::string vendor{kVendor};
  std::string version{kVersion};
  std::string description{kDescription};
  // CLAP reads the feature list up to the first null pointer, so the trailing nullptr ends the
  // list and must stay last.
  const char* features[6] = {"audio-effect", "stereo", "mono", "equalizer", "mastering", nullptr};
  // The descriptor's text fields point into this record's own strings and array, so the record
  // must stay where it was built; descriptor() keeps the only instance as a function-local static.
  clap_plugin_descriptor_t desc{};

  DescriptorRecord() {
    desc.clap_version = pfw::clap::kClapVersion;
    desc.id = kPluginId;
    desc.name = name.c_str();
    desc.vendor = vendor.c_str();
    desc.url = kVendorUrl;
    desc.manual_url = kVendorUrl;
    desc.support_url = nullptr;
    desc.version = version.c_str();
    desc.description = description.c_str();
    desc.features = features;
  }
};

std::uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
  // There is one plug-in, so index 0 is the only valid index; every other index gets a null
  // descriptor.
  return index == 0 ? descriptor() : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host,
                                    const char* plugin_id) {
  try {
    // The host may ask for any id; a null id or one that differs from kPluginId creates nothing.
    if (plugin_id == nullptr || std::strcmp(plugin_id, kPluginId) != 0) return nullptr;
    auto* instance = new pfw::clap::ClapPlugin<EqPlugin>(host, descriptor(), &make_editor);
    return instance->clap_plugin();
  } catch (...) {
    pfw::log_record("panic", spdlog::level::err, "the plug-in instance could not be created");
    return nullptr;
  }
}

struct Vst3Record {
  std::string vendor{kVendor};
  std::string features{kVst3Subcategories};
  array_of_16_bytes id{};
  clap_plugin_info_as_vst3_t info{};

  Vst3Record() {
    const auto bytes = component_id_bytes();
    // Copies the 16 bytes from component_id_bytes() into the record's own array, which componentId
    // then points at.
    std::memcpy(id, bytes.data(), bytes.size());
    info.vendor = vendor.c_str();
    info.componentId = &id;
    info.features = features.c_str();
  }
};

const clap_plugin_info_as_vst3_t* get_vst3_info(const clap_plugin_factory_as_vst3_t*, std::uint32_t index) {
  // A function-local static is built on the first call, and the language makes that construction
  // happen once even with concurrent callers.
  static const Vst3Record record;  // built on the first request
  return index == 0 ? &record.info : nullptr;
}

struct Vst3FactoryRecord {
  std::string vendor{kVendor};
  clap_plugin_factory_as_vst3_t factory{};
  Vst3FactoryRecord() {
    factory.vendor = vendor.c_str();
    factory.vendor_url = kVendorUrl;
    factory.email_contact = kContact;
    factory.get_vst3_info = &get_vst3_info;
  }
};

}  // namespace

std::array<std::uint8_t, 16> component_id_bytes() {
  std::array<std::uint8_t, 16> out{};
  const auto t = kComponentIdText;
  // Output byte i is text character order[i]: the first four characters are reversed, each of the
  // next two pairs is swapped, and the last eight stay in place. For example out[0] is t[3] and
  // out[4] is t[5].
  constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(order[i])]);
  return out;
}

const clap_plugin_descriptor_t* descriptor() {
  static const DescriptorRecord record;
  return &record.desc;
}

const clap_plugin_factory_t* plugin_factory() {
  static const clap_plugin_factory_t factory{&factory_count, &factory_descriptor, &factory_create};
  return &factory;
}

const clap_plugin_factory_as_vst3_t* vst3_factory() {
  static const Vst3FactoryRecord record;
  return &record.factory;
}

// The plug-in path is ignored, and init reports success even when the logger could not be
// installed.
bool entry_init(const char* /*plugin_path*/) {
  try {
    pfw::install_logger(spdlog::level::info);
  } catch (...) {
    // Without a logger the plug-in still works.
  }
  return true;
}

void entry_deinit() {}

// The id is compared by content as a string_view; an unknown id gets null.
const void* entry_get_factory(const char* factory_id) {
  if (factory_id == nullptr) return nullptr;
  const std::string_view id(factory_id);
  if (id == CLAP_PLUGIN_FACTORY_ID) return plugin_factory();
  if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) return vst3_factory();
  return nullptr;
}

}  // namespace vrk_h47
