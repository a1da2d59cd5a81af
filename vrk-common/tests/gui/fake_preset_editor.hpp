// The product's parameters as fakes with a gesture log, for tests of the preset browser and bar.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "preset_fixture.hpp"
#include "vrk-common/gui/preset_browser.hpp"

namespace vrk::test {

// One parameter with a linear range; the plain value is what the gestures last set.
class FakeParam final : public pfw::ParamView {
public:
    // default_ keeps the value given at construction and does not follow later changes.
    FakeParam(std::string id, pfw::ParamKind kind, double min, double max, double value)
        : id_(std::move(id)), kind_(kind), min_(min), max_(max), value_(value), default_(value) {}
    std::string_view id() const override { return id_; }
    pfw::ParamKind kind() const override { return kind_; }
    // Linear in the range: a band at +6 on −12..12 gives 18/24 = 0.75.
    double normalized() const override { return (value_ - min_) / (max_ - min_); }
    double default_normalized() const override { return (default_ - min_) / (max_ - min_); }
    // Float parameters are continuous (0 steps). Others have max − min steps, so os (0..2) has 2.
    int step_count() const override { return kind_ == pfw::ParamKind::Float ? 0 : static_cast<int>(max_ - min_); }
    std::string text_for_normalized(double n) const override { return fmt::format("{}", n); }

    // Clamps before normalizing, so a plain value of 20 on a band maps to 1.
    double to_normalized(double plain) const { return (std::clamp(plain, min_, max_) - min_) / (max_ - min_); }
    void set_normalized(double n) {
        value_ = min_ + n * (max_ - min_);
        // Non-float kinds are rounded. For os, n = 0.6 gives 1.2, which rounds to 1.
        if (kind_ != pfw::ParamKind::Float) value_ = std::round(value_);
    }
    double plain() const { return value_; }
    // Unlike set_normalized, this neither clamps nor rounds.
    void set_plain(double v) { value_ = v; }

private:
    std::string id_;
    pfw::ParamKind kind_;
    double min_, max_, value_, default_;
};

// The product's 67 parameters with their defaults, and a log of the gestures sent.
class FakeEditor final : public PresetEditorContext, public pfw::Gestures {
public:
    // Ids are classified in order: "band_" first, then a "level" ending, then eq_on/power, mode,
    // os and xfmr. Anything else becomes an enum 0..4 with default 2.
    FakeEditor() {
        using K = pfw::ParamKind;
        for (const auto& id : test::parameter_ids()) {
            std::unique_ptr<FakeParam> p;
            if (id.find("band_") != std::string::npos) p = std::make_unique<FakeParam>(id, K::Float, -12, 12, 0);
            else if (id.ends_with("level")) p = std::make_unique<FakeParam>(id, K::Float, 0, 1, 0.5514f);
            else if (id.ends_with("eq_on") || id == "power") p = std::make_unique<FakeParam>(id, K::Bool, 0, 1, 1);
            else if (id == "mode") p = std::make_unique<FakeParam>(id, K::Enum, 0, 1, 0);
            else if (id == "os") p = std::make_unique<FakeParam>(id, K::Int, 0, 2, 1);
            else if (id == "xfmr") p = std::make_unique<FakeParam>(id, K::Bool, 0, 1, 0);
            else p = std::make_unique<FakeParam>(id, K::Enum, 0, 4, 2);  // xsat
            // views_ holds raw pointers to objects owned by params_. The unique_ptr keeps each
            // address stable while the vectors grow.
            views_.push_back(p.get());
            params_.push_back(std::move(p));
        }
    }

    // Converts each plain value to a PresetValue by kind. For an enum, the plain value is used as
    // an index into the product's variant ids, so it must lie within that list.
    ParamValues current_values() const override {
        ParamValues v;
        for (const auto& p : params_) {
            switch (p->kind()) {
            case pfw::ParamKind::Float: v.emplace(p->id(), PresetValue{static_cast<float>(p->plain())}); break;
            case pfw::ParamKind::Int: v.emplace(p->id(), PresetValue{static_cast<std::int32_t>(p->plain())}); break;
            case pfw::ParamKind::Bool: v.emplace(p->id(), PresetValue{p->plain() != 0.0}); break;
            case pfw::ParamKind::Enum: {
                const auto ids = test::product_spec().variants_of(p->id());
                v.emplace(p->id(), PresetValue{std::string(ids[static_cast<std::size_t>(p->plain())])});
                break;
            }
            }
        }
        return v;
    }
    std::span<const pfw::ParamView* const> parameters() const override { return views_; }
    double plain_to_normalized(const pfw::ParamView& param, double plain) const override {
        return static_cast<const FakeParam&>(param).to_normalized(plain);
    }
    // Returns itself, so every gesture the code under test sends is both logged and applied to the
    // fake parameters.
    pfw::Gestures& gestures() override { return *this; }

    void begin(std::string_view id) override { log.push_back(fmt::format("begin {}", id)); }
    void set_normalized(std::string_view id, double n) override {
        log.push_back(fmt::format("set {} {}", id, n));
        // The log line is written before the value changes. An unknown id still leaves its line
        // before param throws.
        param(id).set_normalized(n);
    }
    void end(std::string_view id) override { log.push_back(fmt::format("end {}", id)); }

    // Linear search by id; an unknown id throws runtime_error.
    FakeParam& param(std::string_view id) {
        for (auto& p : params_)
            if (p->id() == id) return *p;
        throw std::runtime_error("no such parameter");
    }
    // The ids that received a "set" since the log was last cleared.
    std::vector<std::string> set_ids() const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.starts_with("set ")) out.push_back(line.substr(4, line.find(' ', 4) - 4));
        return out;
    }

    // Public so tests can read it and clear it between steps.
    std::vector<std::string> log;

private:
    std::vector<std::unique_ptr<FakeParam>> params_;
    std::vector<const pfw::ParamView*> views_;
};

}  // namespace vrk::test
