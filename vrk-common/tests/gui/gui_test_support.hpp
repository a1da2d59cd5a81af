// Test doubles for the GUI tests: a parameter, a gesture log, and a headless GUI that runs frames
// with injected input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pfw/gestures.hpp"
#include "pfw/param_view.hpp"
#include "vrk-common/gui/gui_context.hpp"

namespace vrk::gui::testing {

class FakeParam final : public pfw::ParamView {
public:
    FakeParam(std::string id, pfw::ParamKind kind, double value, double default_value, int steps = 0)
        : id_(std::move(id)), kind_(kind), value_(value), default_(default_value), steps_(steps) {}
    std::string_view id() const override { return id_; }
    pfw::ParamKind kind() const override { return kind_; }
    double normalized() const override { return value_; }
    double default_normalized() const override { return default_; }
    int step_count() const override { return steps_; }
    std::string text_for_normalized(double v) const override { return std::to_string(v); }
    void set(double v) { value_ = v; }

private:
    std::string id_;
    pfw::ParamKind kind_;
    double value_, default_;
    int steps_;
};

// Records every call; `apply` (when set) writes set values back into the parameter, as the host would.
class GestureLog final : public pfw::Gestures {
public:
    struct Entry {
        char what;  // 'b' begin, 's' set, 'e' end
        std::string id;
        double value;
    };
    void begin(std::string_view id) override { entries.push_back({'b', std::string(id), 0}); }
    void set_normalized(std::string_view id, double v) override {
        entries.push_back({'s', std::string(id), v});
        if (apply) apply(v);
    }
    void end(std::string_view id) override { entries.push_back({'e', std::string(id), 0}); }
    std::string shape() const;  // "bse..." for compact comparisons
    std::vector<Entry> entries;
    std::function<void(double)> apply;
};

class NoUrls final : public UrlOpener {
public:
    bool open(std::string_view url) override {
        opened.emplace_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// A GUI context on the headless backend with the family's fonts installed and in effect.
class HeadlessGui {
public:
    explicit HeadlessGui(float width = 1315, float height = 250);
    // One frame: the events, then `build` inside a full-window host window, then end_frame.
    void frame(const std::function<void()>& build, std::vector<InputEvent> events = {});
    // Moves the pointer (one frame), presses (one frame), releases (one frame).
    void click(ImVec2 at, const std::function<void()>& build, int button = 0);
    void move(ImVec2 to, const std::function<void()>& build);
    void press(ImVec2 at, const std::function<void()>& build, int button = 0, Modifiers m = {});
    void release(const std::function<void()>& build, int button = 0);
    void wheel(float points, const std::function<void()>& build, Modifiers m = {});

    HeadlessBackend backend;
    NoUrls urls;
    GuiContext context;
    FrameInput input;
    std::vector<InputEvent> leftover;
    double time_step = 0.015;
};

}  // namespace vrk::gui::testing
