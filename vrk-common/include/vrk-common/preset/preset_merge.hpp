// What a preset stands for (Init's values with its own over them) and whether the current
// values still match it.
#pragma once

#include "vrk-common/preset/preset.hpp"
#include "vrk-common/preset/preset_spec.hpp"

namespace vrk {

// The current values with Init's and then the preset's values put over them; ids the current
// values lack are dropped, excluded ids keep their current value.
ParamValues merge_over_defaults(const PresetSpec& preset_spec, const Preset& preset, const ParamValues& current);

// Whether any merged value differs from the current one: floats within 1e-4 × max(|expected|, 1),
// integers and enumeration variant ids compared by variant index.
bool is_modified(const PresetSpec& preset_spec, const Preset& preset, const ParamValues& current);

}  // namespace vrk
