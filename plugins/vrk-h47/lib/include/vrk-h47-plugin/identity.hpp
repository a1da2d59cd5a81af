// What the plug-in tells hosts and adapters about itself: the CLAP descriptor, the plug-in
// factory and the as-VST3 factory record. Every record is built once, on first request, and
// lives until the module is unloaded.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pfw/clap/clap_abi.hpp"

namespace vrk_h47 {

inline constexpr std::string_view kPluginName = "KUV VRK-H47";
inline constexpr std::string_view kVendor = "KUV Plugin";
inline constexpr std::string_view kVersion = "1.6.1";
inline constexpr std::string_view kDescription =
    "Third-octave graphic equalizer, 29 bands \u2014 real-time component-level model of the whole "
    "board";
inline constexpr std::string_view kVst3Subcategories = "Fx|EQ";
inline constexpr std::string_view kComponentIdText = "KuvVrkH47GraphEq";

// The component id text in Windows GUID byte order: the first 4 characters reversed, the next
// two pairs swapped, the last 8 as they are.
std::array<std::uint8_t, 16> component_id_bytes();

const clap_plugin_descriptor_t* descriptor();
const clap_plugin_factory_t* plugin_factory();
const clap_plugin_factory_as_vst3_t* vst3_factory();

// The entry's three operations.
bool entry_init(const char* plugin_path);
void entry_deinit();
const void* entry_get_factory(const char* factory_id);

}  // namespace vrk_h47
