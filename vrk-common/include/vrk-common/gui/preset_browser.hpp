// The editor-side preset state behind the preset bar: the list, the selection, the bar's texts,
// the modified flag, and the link to the persisted `Selected`. Nothing here draws.
//
// Per frame: `sync_selection` before the bar is drawn, `store_selection` after it. The bar's
// controls call the actions below; only applying a preset changes parameters, through gestures.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pfw/gestures.hpp"
#include "pfw/param_view.hpp"
#include "vrk-common/preset/preset_spec.hpp"
#include "vrk-common/preset/preset_store.hpp"
#include "vrk-common/preset/selected.hpp"

namespace vrk {

// What the browser needs of the editor: the current values and the parameters to move.
class PresetEditorContext {
public:
    virtual ~PresetEditorContext() = default;
    // Every parameter's current value by id, in the saved state's tagged form.
    virtual ParamValues current_values() const = 0;
    // The plug-in's parameters in the host's order.
    virtual std::span<const pfw::ParamView* const> parameters() const = 0;
    // The parameter's own conversion of a plain value to its normalized value.
    virtual double plain_to_normalized(const pfw::ParamView& param, double plain) const = 0;
    virtual pfw::Gestures& gestures() = 0;
};

class PresetBrowser {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The modified check is held off this long after applying a preset.
    static constexpr std::chrono::milliseconds RECHECK_DELAY{250};

    // Scans the preset folder. The product description must outlive the browser.
    explicit PresetBrowser(const PresetSpec& preset_spec, Clock clock = std::chrono::steady_clock::now);

    // Per frame: follows a changed persisted selection, then recomputes the modified flag.
    void sync_selection(const SharedSelected& shared, const PresetEditorContext& context);
    // Per frame: writes the selection back when it changed.
    void store_selection(SharedSelected& shared);

    // Rescans; selects nothing, or the user entry of `category` and `name`, or the entry of `path`.
    void reload();
    void reload(std::string_view category, std::string_view name);
    void reload_selecting(const std::filesystem::path& path);

    // Categories for the drop-downs: first form met of each (ASCII case ignored), "User" always.
    std::vector<std::string> categories() const;
    // The categories offered by the save-as row (all but "Init").
    std::vector<std::string> save_categories() const;
    // Indices of the entries shown in the preset drop-down (the category text's entries).
    std::vector<std::size_t> entries_in_category() const;

    // --- Actions of the preset bar ---
    // Moves every parameter to the entry's merged value (one gesture each, unchanged ones skipped).
    void apply(std::size_t index, PresetEditorContext& context);
    // Applies the first entry of the category; without one, shows the category and selects nothing.
    void choose_category(std::string_view category, PresetEditorContext& context);
    // "◀" (-1) and "▶" (+1): the neighbour in the whole list, wrapping; Init without a selection.
    void step(int direction, PresetEditorContext& context);
    // "Save": overwrites the selected user entry's own file.
    void save_selected(const PresetEditorContext& context);
    void open_save_as();
    void confirm_save_as(const PresetEditorContext& context);
    void cancel_save_as();
    // "Delete" arms; "Really delete?" deletes the selected user entry.
    void click_delete();

    // --- State for drawing ---
    const std::vector<PresetEntry>& entries() const { return entries_; }
    std::optional<std::size_t> selection() const { return selection_; }
    const PresetEntry* selected_entry() const { return selection_ ? &entries_[*selection_] : nullptr; }
    const std::string& category_text() const { return category_text_; }
    const std::string& status() const { return status_; }
    bool save_as_open() const { return save_as_open_; }
    bool delete_armed() const { return delete_armed_; }
    bool modified() const { return modified_; }
    bool can_save_or_delete() const { return selected_entry() != nullptr && selected_entry()->user; }
    // The fields of the save-as row, edited in place by the text fields.
    std::string& save_as_name() { return save_as_name_; }
    std::string& save_as_category() { return save_as_category_; }
    const std::optional<Selected>& last_selected() const { return last_selected_; }

private:
    const PresetSpec& spec_;
    Clock clock_;
    std::optional<std::size_t> selection_;
    std::vector<PresetEntry> entries_;
    std::string category_text_;
    std::string save_as_name_;
    std::string save_as_category_;
    std::string status_;
    std::optional<Selected> last_selected_;
    std::optional<std::chrono::steady_clock::time_point> recheck_deadline_;
    bool save_as_open_ = false;
    bool delete_armed_ = false;
    bool modified_ = false;

    void rescan();
    // Every change of the selection goes through here: it disarms a pending delete.
    void select(std::optional<std::size_t> index);
};

// The preset bar's name for applying one entry of the list.
inline void apply_preset_params(PresetBrowser& browser, std::size_t index, PresetEditorContext& context) {
    browser.apply(index, context);
}

}  // namespace vrk
