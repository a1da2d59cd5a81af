// The module's one exported symbol: the CLAP entry record.
#include "pfw/clap/clap_abi.hpp"
#include "vrk-h47-plugin/identity.hpp"

namespace {

bool init(const char* plugin_path) { return vrk_h47::entry_init(plugin_path); }
void deinit() { vrk_h47::entry_deinit(); }
const void* get_factory(const char* factory_id) { return vrk_h47::entry_get_factory(factory_id); }

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {1, 2, 2},
    &init,
    &deinit,
    &get_factory,
};
