// The product's five embedded factory preset documents: Air, Loudness, Mud Cut, Presence, Telephone.
#pragma once

#include <span>
#include <string_view>

namespace vrk {

std::span<const std::string_view> vrk_h47_factory_texts() noexcept;

}  // namespace vrk
