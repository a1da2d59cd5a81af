// The equalizer's parameter set: 2 x 31 side parameters and five global ones, plus the three
// persisted fields of the saved state (editor size, selected preset, visible panel).
//
// Any thread reads the plain values (param.value(), float_value(), ...); the framework writes
// them. The engine takes a plain snapshot of them per block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pfw/params.hpp"
#include "pfw/rw_cell.hpp"
#include "vrk_h47/engine_params.hpp"  // StereoMode

namespace vrk_h47 {

inline constexpr std::size_t kBandCount = 29;
inline constexpr double kSmoothingMs = 30.0;
inline constexpr float kLevelDefault = 0.5514f;

enum class SaturationLevel : std::uint8_t { M12 = 0, Z0 = 1, P6 = 2, P12 = 3, P18 = 4 };

// The editor's size in logical pixels (persisted) and whether it is open (not persisted).
class EditorSize {
 public:
  static constexpr std::uint32_t kDefaultWidth = 1315;
  static constexpr std::uint32_t kDefaultHeight = 250;
  // Sizes read from a saved state are clamped to this many pixels per side.
  static constexpr std::uint32_t kMaxSide = 16384;

  std::uint32_t width() const noexcept { return static_cast<std::uint32_t>(packed_.load() >> 32); }
  std::uint32_t height() const noexcept { return static_cast<std::uint32_t>(packed_.load()); }
  void set(std::uint32_t w, std::uint32_t h) noexcept {
    packed_.store((static_cast<std::uint64_t>(w) << 32) | h);
  }
  std::atomic<bool> open{false};

 private:
  std::atomic<std::uint64_t> packed_{(std::uint64_t{kDefaultWidth} << 32) | kDefaultHeight};
};

// The identity of the chosen preset.
struct Selected {
  std::string category;
  std::string name;
  bool user = false;
  bool operator==(const Selected&) const = default;
};

class SideParams {
 public:
  // letter: "L" or "R".
  explicit SideParams(std::string_view letter);

  std::array<pfw::Param, kBandCount> bands;
  pfw::Param level;
  pfw::Param eq_on;

  // band_1 ... band_29, level, eq_on with local ids and empty groups.
  std::vector<pfw::ParamEntry> parameter_list();
  pfw::PersistedFields serialize_persisted_fields() const { return {}; }
  void deserialize_persisted_fields(const pfw::PersistedFields&) {}
};

class EqParams {
 public:
  EqParams();

  SideParams left;
  SideParams right;
  pfw::Param power;
  pfw::Param mode;
  pfw::Param os;
  pfw::Param xfmr;
  pfw::Param xsat;

  StereoMode stereo_mode() const noexcept { return static_cast<StereoMode>(mode.index() & 1u); }
  SaturationLevel saturation() const noexcept {
    return static_cast<SaturationLevel>(std::min<std::size_t>(xsat.index(), 4));
  }

  // The 67 parameters in host order: "l_" side, "r_" side, then the five global ones.
  std::vector<pfw::ParamEntry> parameter_list();
  pfw::PersistedFields serialize_persisted_fields() const { return {}; }
  void deserialize_persisted_fields(const pfw::PersistedFields& fields);
};

class PluginParams final : public pfw::Params {
 public:
  PluginParams();

  EqParams eq;
  std::shared_ptr<EditorSize> editor_state = std::make_shared<EditorSize>();
  std::shared_ptr<pfw::RwCell<Selected>> selected = std::make_shared<pfw::RwCell<Selected>>();
  std::shared_ptr<pfw::RwCell<bool>> panel_right = std::make_shared<pfw::RwCell<bool>>(false);

  std::vector<pfw::ParamEntry> parameter_list() override { return eq.parameter_list(); }
  // "editor-state", "panel-right" and "preset".
  pfw::PersistedFields serialize_persisted_fields() const override;
  void deserialize_persisted_fields(const pfw::PersistedFields& fields) override;
};

}  // namespace vrk_h47
