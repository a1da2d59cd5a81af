// A loadable module that uses the GUI library, to check that it exports nothing but its own entry.
#include "vrk-common/gui/fonts.hpp"
#include "vrk-common/gui/gui_context.hpp"

extern "C" __attribute__((visibility("default"))) int kuv_symbol_probe() {
    vrk::gui::HeadlessBackend backend;
    vrk::gui::XdgOpen urls;
    vrk::gui::GuiContext context(backend, urls);
    vrk::gui::install_fonts(context);
    context.begin_frame({10, 10, 1, 0.01}, {});
    context.end_frame();
    return 0;
}
