// The plug-in's editor as the framework's gui extension sees it: the editor object, made with the
// instance, and its window while the host shows it.
#include <memory>

#include "vrk-h47-editor/editor.hpp"
#include "vrk-h47-editor/editor_window.hpp"
#include "vrk-h47-plugin/editor_factory.hpp"
#include "vrk-h47-plugin/eq_plugin.hpp"

namespace vrk_h47 {
namespace {

// Adapts EditorWindow to the framework's window interface; destroying this wrapper destroys the
// EditorWindow and so closes the window.
class Window final : public pfw::clap::GuiWindow {
public:
    explicit Window(std::unique_ptr<editor::EditorWindow> w) : window_(std::move(w)) {}
    bool show() override { return window_->show(); }
    bool hide() override { return window_->hide(); }
    bool set_size(std::uint32_t w, std::uint32_t h) override { return window_->set_size(w, h); }
    void tick() override { window_->tick(); }
    // Turns the shell's size into the framework's pair; no request comes when the window already
    // has the persisted size.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_request() const override {
        const auto s = window_->size_request();
        if (!s) return std::nullopt;
        return std::make_pair(s->width, s->height);
    }

private:
    std::unique_ptr<editor::EditorWindow> window_;
};

// The editor object lives as long as the instance's GuiEditor. Each open puts a new EditorWindow
// over this same editor.
class GuiEditor final : public pfw::clap::GuiEditor {
public:
    explicit GuiEditor(EqPlugin& plugin) : editor_(plugin.params(), plugin.clip()) {}
    bool is_api_supported(std::string_view api, bool is_floating) const override {
        return wsh::is_api_supported(api, is_floating);
    }
    std::pair<std::uint32_t, std::uint32_t> size() const override {
        const EditorSize& s = *editor_.params()->editor_state;
        // Reports the persisted size after the shell's adjustment, the same size open creates the
        // window with.
        return adjust_size(s.width(), s.height());
    }
    std::pair<std::uint32_t, std::uint32_t> adjust_size(std::uint32_t w, std::uint32_t h) const override {
        const wsh::WindowSize a = wsh::adjust_size({w, h});
        return {a.width, a.height};
    }
    std::expected<std::unique_ptr<pfw::clap::GuiWindow>, std::string> open(unsigned long parent,
                                                                           pfw::Gestures& gestures) override {
        // Uses the default steady clock.
        auto w = editor::EditorWindow::open(editor_, gestures, parent);
        if (!w) return std::unexpected(w.error());
        return std::make_unique<Window>(std::move(*w));
    }

private:
    editor::Editor editor_;
};

}  // namespace

std::unique_ptr<pfw::clap::GuiEditor> make_editor(EqPlugin& plugin) { return std::make_unique<GuiEditor>(plugin); }

}  // namespace vrk_h47
