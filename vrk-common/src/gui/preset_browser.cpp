// The preset browser's state changes: selection, reload, apply, save, delete.
#include "vrk-common/gui/preset_browser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vrk-common/preset/preset_merge.hpp"

namespace vrk {

namespace {

// A float value cut to a 32-bit integer: NaN gives 0, values beyond the range saturate.
std::int32_t saturate_to_i32(float v) {
    if (std::isnan(v)) return 0;
    // Comparisons happen in float, where INT32_MAX rounds up to 2147483648.0f, so that value and
    // anything above it saturate. Floats strictly between the bounds fit, and the cast truncates
    // toward zero: 3.9f gives 3 and -3.9f gives -3.
    if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// The normalized target for one parameter, or nothing when the value does not apply to it.
std::optional<double> target_normalized(const PresetSpec& preset_spec, const PresetEditorContext& context,
                                        const pfw::ParamView& param, const PresetValue& value) {
    // Int and Enum parameters take whole plain values, so a stored float such as 2.7 is cut to 2
    // first; other kinds keep the fraction.
    const bool stepped = param.kind() == pfw::ParamKind::Int || param.kind() == pfw::ParamKind::Enum;
    if (const auto* f = std::get_if<float>(&value)) {
        const double plain = stepped ? static_cast<double>(saturate_to_i32(*f)) : static_cast<double>(*f);
        return context.plain_to_normalized(param, plain);
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) return context.plain_to_normalized(param, *i);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    // The remaining case is a variant name: its position in the variant list is the plain value,
    // so the third name gives 2. A name not in the list yields nothing, and apply leaves that
    // parameter alone.
    const auto& text = std::get<std::string>(value);
    const auto variants = preset_spec.variants_of(param.id());
    const auto it = std::find(variants.begin(), variants.end(), text);
    if (it == variants.end()) return std::nullopt;
    return context.plain_to_normalized(param, static_cast<double>(it - variants.begin()));
}

}  // namespace

PresetBrowser::PresetBrowser(const PresetSpec& preset_spec, Clock clock) : spec_(preset_spec), clock_(std::move(clock)) {
    rescan();
    category_text_ = entries_.empty() ? std::string() : entries_.front().category;
}

void PresetBrowser::rescan() {
    // Replacing the entries makes old indices meaningless, so the selection and an armed delete
    // are dropped with them; last_selected_ is kept.
    entries_ = list_presets(spec_);
    selection_.reset();
    delete_armed_ = false;
}

void PresetBrowser::select(std::optional<std::size_t> index) {
    // Only a real change, including a change to or from none, disarms delete; selecting the same
    // index again keeps it armed. Clearing the selection leaves the category text as it was.
    if (index != selection_) delete_armed_ = false;
    selection_ = index;
    if (index) category_text_ = entries_[*index].category;
}

void PresetBrowser::reload() { rescan(); }

void PresetBrowser::reload(std::string_view category, std::string_view name) {
    rescan();
    select(find_preset_entry(Selected{std::string(category), std::string(name), true}, entries_));
}

void PresetBrowser::reload_selecting(const std::filesystem::path& path) {
    rescan();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].path == path) {
            select(i);
            return;
        }
    }
}

void PresetBrowser::sync_selection(const SharedSelected& shared, const PresetEditorContext& context) {
    const Selected current = shared.read();
    // Work happens only when the shared value differs from the last one read or written here, so
    // this browser's own store_selection writes are not applied back. An empty name means no
    // selection.
    if (!last_selected_ || *last_selected_ != current) {
        if (current.name.empty()) {
            select(std::nullopt);
        } else {
            auto found = find_preset_entry(current, entries_);
            // A user preset saved (by another instance) after this browser's scan: look once more.
            if (!found && current.user) {
                rescan();
                found = find_preset_entry(current, entries_);
            }
            if (found) select(found);
            else select(std::nullopt);
        }
        last_selected_ = current;
    }
    // Until the deadline set by apply passes, no comparison is made and modified_ keeps the false
    // that apply set. After that the deadline is dropped and every call compares.
    if (recheck_deadline_ && clock_() < *recheck_deadline_) return;
    recheck_deadline_.reset();
    modified_ = selection_ && is_modified(spec_, entries_[*selection_].preset, context.current_values());
}

void PresetBrowser::store_selection(SharedSelected& shared) {
    const Selected current = selection_ ? Selected::from_entry(entries_[*selection_]) : Selected{};
    // Writes only on a change; recording the write in last_selected_ keeps sync_selection from
    // taking it for an outside change.
    if (last_selected_ && *last_selected_ == current) return;
    shared.write(current);
    last_selected_ = current;
}

std::vector<std::string> PresetBrowser::categories() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        const bool known = std::any_of(out.begin(), out.end(), [&](const auto& c) { return same_category(c, e.category); });
        if (!known) out.push_back(e.category);
    }
    // A user folder "user" is the same category as "User", shown as met first.
    if (std::none_of(out.begin(), out.end(), [](const auto& c) { return same_category(c, "User"); }))
        out.emplace_back("User");
    return out;
}

std::vector<std::string> PresetBrowser::save_categories() const {
    auto out = categories();
    // Only an entry spelled exactly Init is removed, because std::erase compares with == and not
    // with same_category.
    std::erase(out, "Init");
    return out;
}

std::vector<std::size_t> PresetBrowser::entries_in_category() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (same_category(entries_[i].category, category_text_)) out.push_back(i);
    return out;
}

void PresetBrowser::apply(std::size_t index, PresetEditorContext& context) {
    if (index >= entries_.size()) return;
    // merged holds every live parameter, with the init preset's values laid over them and this
    // preset's values laid over those.
    const ParamValues merged = merge_over_defaults(spec_, entries_[index].preset, context.current_values());
    for (const pfw::ParamView* param : context.parameters()) {
        const auto it = merged.find(param->id());
        if (it == merged.end()) continue;
        const auto target = target_normalized(spec_, context, *param, it->second);
        // A gesture goes out only when the target moves by at least 1e-7: a parameter at 0.5 with
        // target 0.50000005 is left untouched. Values with no mapping are skipped.
        if (!target || std::fabs(param->normalized() - *target) < 1e-7) continue;
        context.gestures().gesture(param->id(), *target);
    }
    select(index);
    modified_ = false;
    delete_armed_ = false;
    status_.clear();
    recheck_deadline_ = clock_() + RECHECK_DELAY;
}

void PresetBrowser::choose_category(std::string_view category, PresetEditorContext& context) {
    // Choosing a category applies its first entry in scan order; only a category with no entries
    // ends with no selection.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (same_category(entries_[i].category, category)) {
            apply(i, context);
            return;
        }
    }
    select(std::nullopt);
    // select(nullopt) leaves category_text_ alone, so the chosen category is written after it.
    category_text_ = category;
}

void PresetBrowser::step(int direction, PresetEditorContext& context) {
    if (entries_.empty()) return;
    const auto n = static_cast<std::ptrdiff_t>(entries_.size());
    if (!selection_) {
        apply(0, context);
        return;
    }
    // A negative direction steps back and any other steps forward, wrapping at both ends. C++ %
    // keeps the sign, hence the added n: with 5 entries, stepping back from 0 gives ((0 - 1) % 5 +
    // 5) % 5 = 4.
    const auto next = ((static_cast<std::ptrdiff_t>(*selection_) + (direction < 0 ? -1 : 1)) % n + n) % n;
    apply(static_cast<std::size_t>(next), context);
}

void PresetBrowser::save_selected(const PresetEditorContext& context) {
    if (!can_save_or_delete()) return;
    const auto written = save_preset_over(spec_, *selected_entry(), context.current_values());
    if (!written) {
        status_ = written.error();
        return;
    }
    reload_selecting(*written);
    status_ = "saved";
}

void PresetBrowser::open_save_as() {
    save_as_open_ = true;
    delete_armed_ = false;
    status_.clear();
    // The dialog starts from the selection's name and the current category, with Init turned into
    // User, since save_categories never offers Init.
    save_as_name_ = selected_entry() ? selected_entry()->name : std::string();
    save_as_category_ = category_text_ == "Init" ? std::string("User") : category_text_;
}

void PresetBrowser::confirm_save_as(const PresetEditorContext& context) {
    const auto written = save_preset_in_store(spec_, save_as_category_, save_as_name_, context.current_values());
    if (!written) {
        status_ = written.error();
        return;
    }
    reload_selecting(*written);
    save_as_open_ = false;
    status_ = "saved";
}

void PresetBrowser::cancel_save_as() {
    save_as_open_ = false;
    status_.clear();
}

void PresetBrowser::click_delete() {
    if (!can_save_or_delete()) return;
    // Delete takes two clicks: the first only arms it, and a selection change, a rescan or opening
    // save-as in between disarms it.
    if (!delete_armed_) {
        delete_armed_ = true;
        return;
    }
    // Without a root folder no folder is removed; the file itself still goes.
    const auto root = presets_dir(spec_);
    const auto deleted = delete_preset(root ? *root : std::filesystem::path(), *selected_entry());
    // The list is rescanned whether or not the delete worked, which also clears the selection; the
    // status then shows the outcome.
    reload();
    delete_armed_ = false;
    status_ = deleted ? std::string("deleted") : deleted.error();
}

}  // namespace vrk
