// Value codes: a placeholder until the table lands.
#include <gtest/gtest.h>
#include "solver/value/rkm_value.hpp"
TEST(RkmValue, Placeholder) { EXPECT_EQ(solver::parse_resistance("4k7"), 4700.0); }
