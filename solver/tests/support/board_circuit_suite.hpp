// A test suite on the equalizer board's circuit, parsed and numbered once for the whole suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "board_fixture.hpp"

namespace solver::testing {

class BoardCircuitSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto parsed = board_circuit();
        ASSERT_TRUE(parsed) << parsed.error();
        circuit_ = std::make_unique<Circuit>(std::move(*parsed));
    }
    static void TearDownTestSuite() { circuit_.reset(); }
    static const Circuit& circuit() { return *circuit_; }

private:
    static inline std::unique_ptr<Circuit> circuit_;
};

}  // namespace solver::testing
