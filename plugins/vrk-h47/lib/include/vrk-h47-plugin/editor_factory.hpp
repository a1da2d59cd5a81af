// The plug-in's editor for the framework's gui extension; made once per instance at its creation.
#pragma once

#include <memory>

#include "pfw/clap/gui_extension.hpp"

namespace vrk_h47 {

class EqPlugin;

// Builds the editor (and with it the preset browser, which scans the preset folders now).
std::unique_ptr<pfw::clap::GuiEditor> make_editor(EqPlugin& plugin);

}  // namespace vrk_h47
