// KUV_NOFAST: any text forbids the fast path, absence or invalid text allows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "solver/mna/fast_path.hpp"

namespace solver {
namespace {

TEST(FastPath, PermissionFromTheVariable) {
    EXPECT_TRUE(fast_path_allowed_from(nullptr));
    EXPECT_FALSE(fast_path_allowed_from(""));
    EXPECT_FALSE(fast_path_allowed_from("0"));
    EXPECT_FALSE(fast_path_allowed_from("1"));
    EXPECT_FALSE(fast_path_allowed_from("áno"));
    EXPECT_TRUE(fast_path_allowed_from("\xff"));        // not valid UTF-8
    EXPECT_TRUE(fast_path_allowed_from("ok\xc3\x28"));  // broken sequence
}

TEST(FastPath, ReadOnceAndStable) {
    const char* original = std::getenv("KUV_NOFAST");
    const std::optional<std::string> saved = original ? std::optional<std::string>(original) : std::nullopt;
    const bool first = static_cast<bool>(FAST_PATH_ALLOWED);
    EXPECT_EQ(first, fast_path_allowed_from(original));
    ::setenv("KUV_NOFAST", first ? "" : "\xff", 1);  // flipping the variable later changes nothing
    EXPECT_EQ(static_cast<bool>(FAST_PATH_ALLOWED), first);
    if (saved) {
        ::setenv("KUV_NOFAST", saved->c_str(), 1);
    } else {
        ::unsetenv("KUV_NOFAST");
    }
}

}  // namespace
}  // namespace solver
