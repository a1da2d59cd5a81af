#include <gtest/gtest.h>
#include "solver/hash_uniform.hpp"
TEST(HashUniform, Placeholder) { EXPECT_LT(solver::hash_uniform(1, "x"), 1.0); }
