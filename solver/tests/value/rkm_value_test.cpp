// Value codes and plain numbers: one table of readings, compared bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "solver/value/plain_number.hpp"
#include "solver/value/rkm_value.hpp"

namespace solver {
namespace {

using Reader = std::optional<double> (*)(std::string_view);

std::optional<double> rkm_res(std::string_view t) { return parse_rkm_value(t, RES_UNITS); }
std::optional<double> rkm_cap(std::string_view t) { return parse_rkm_value(t, CAP_UNITS); }
std::optional<double> rkm_ind(std::string_view t) { return parse_rkm_value(t, IND_UNITS); }
// A table with a letter of more than one UTF-8 byte.
constexpr std::array<UnitEntry, 1> kMicroSign{{{U'\u00b5', 1e-6}}};
std::optional<double> rkm_micro(std::string_view t) { return parse_rkm_value(t, kMicroSign); }
std::optional<double> resistance(std::string_view t) { return parse_resistance(t); }
std::optional<double> capacitance(std::string_view t) { return parse_capacitance(t); }
std::optional<double> inductance(std::string_view t) { return parse_inductance(t); }
std::optional<double> plain(std::string_view t) { return parse_plain_number(t); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::nullopt_t kAbsent = std::nullopt;

struct Case {
    const char* reader_name;
    Reader reader;
    std::string text;
    std::optional<double> expected;
};

// A unit code reads multiplier × (integer + digits / 10^count), in that order of operations.
constexpr double code(double multiplier, double integer, double digits, double scale) {
    return multiplier * (integer + digits / scale);
}

#define READER(f) #f, f

const Case kCases[] = {
    // Unit codes with each table.
    {READER(rkm_res), "4k7", code(1000.0, 4, 7, 10)},
    {READER(rkm_res), "4K7", code(1000.0, 4, 7, 10)},
    {READER(rkm_res), "2R2", code(1.0, 2, 2, 10)},
    {READER(rkm_res), "0R1", code(1.0, 0, 1, 10)},
    {READER(rkm_res), "1M", 1e6},
    {READER(rkm_res), "10k", 10000.0},
    {READER(rkm_res), "1k05", code(1000.0, 1, 5, 100)},
    {READER(rkm_res), "1R", 1.0},
    {READER(rkm_cap), "4u7", code(1e-6, 4, 7, 10)},
    {READER(rkm_cap), "2n2", code(1e-9, 2, 2, 10)},
    {READER(rkm_cap), "100n", code(1e-9, 100, 0, 1)},
    {READER(rkm_cap), "3p3", code(1e-12, 3, 3, 10)},
    {READER(rkm_cap), "1m", 1e-3},
    {READER(rkm_ind), "1m5", code(1e-3, 1, 5, 10)},
    {READER(rkm_ind), "470u", code(1e-6, 470, 0, 1)},
    {READER(rkm_micro), "4\u00b57", code(1e-6, 4, 7, 10)},
    // Plain numbers when no letter qualifies.
    {READER(rkm_res), "47", 47.0},
    {READER(rkm_res), "1e3", 1000.0},
    {READER(rkm_cap), "4.7e-6", 4.7e-6},
    {READER(rkm_cap), "4k7", kAbsent},  // no capacitor letter, not a plain number
    // Letters that do not qualify.
    {READER(rkm_res), "k7", kAbsent},      // letter first
    {READER(rkm_res), "R1", kAbsent},
    {READER(rkm_res), "1.5k", kAbsent},    // a point beside a unit letter
    {READER(rkm_cap), "100nF", kAbsent},   // a non-digit after the letter
    {READER(rkm_res), "12k5k", kAbsent},   // only the first 'k' is examined
    {READER(rkm_res), "1kk", kAbsent},
    {READER(rkm_res), "4M7k", kAbsent},
    {READER(rkm_cap), "1u0m", kAbsent},
    {READER(rkm_res), "-4k7", kAbsent},    // a sign is not a digit
    {READER(rkm_res), "4k-7", kAbsent},
    {READER(rkm_res), "4k7 ", kAbsent},    // no trimming at this level
    // The strict plain-number grammar.
    {READER(plain), "0", 0.0},
    {READER(plain), "-0", -0.0},
    {READER(plain), "+1", 1.0},
    {READER(plain), "-2.5", -2.5},
    {READER(plain), ".5", 0.5},
    {READER(plain), "5.", 5.0},
    {READER(plain), "1e+3", 1000.0},
    {READER(plain), "1E-3", 0.001},
    {READER(plain), "4.9e-324", 4.9e-324},  // smallest subnormal
    {READER(plain), "1e400", kInf},
    {READER(plain), "-1e400", -kInf},
    {READER(plain), "1e-400", 0.0},
    {READER(plain), "inf", kInf},
    {READER(plain), "-Infinity", -kInf},
    {READER(plain), "NaN", kNaN},
    {READER(plain), "", kAbsent},
    {READER(plain), ".", kAbsent},
    {READER(plain), "-", kAbsent},
    {READER(plain), "e5", kAbsent},
    {READER(plain), "1e", kAbsent},
    {READER(plain), "1e+", kAbsent},
    {READER(plain), "--1", kAbsent},
    {READER(plain), "+-1", kAbsent},
    {READER(plain), "0x10", kAbsent},
    {READER(plain), "1_000", kAbsent},
    {READER(plain), "1,5", kAbsent},
    {READER(plain), " 1", kAbsent},
    {READER(plain), "1 ", kAbsent},
    {READER(plain), "nan(1)", kAbsent},
    {READER(plain), "infinit", kAbsent},
    {READER(plain), "\u0661", kAbsent},  // a digit, but not an ASCII one
    // The quantity readers: trimming and the cut before '/'.
    {READER(resistance), " 10k /1%", 10000.0},
    {READER(resistance), "4k7/1%", code(1000.0, 4, 7, 10)},
    {READER(resistance), "/1%", kAbsent},
    {READER(resistance), "1.5k", kAbsent},
    {READER(capacitance), "4.7u", kAbsent},
    {READER(capacitance), "4.7e-6", 4.7e-6},
    {READER(capacitance), "\u00a0100n\u3000", code(1e-9, 100, 0, 1)},  // Unicode spaces trimmed
    {READER(capacitance), "100n/50V", kAbsent},                         // only resistances cut at '/'
    {READER(inductance), "\t1m5\n", code(1e-3, 1, 5, 10)},
    {READER(inductance), "1n", 1e-9},
};

bool same_reading(const std::optional<double>& got, const std::optional<double>& want) {
    if (got.has_value() != want.has_value()) return false;
    if (!got) return true;
    if (std::isnan(*want)) return std::isnan(*got);
    return std::bit_cast<std::uint64_t>(*got) == std::bit_cast<std::uint64_t>(*want);
}

std::string show(const std::optional<double>& v) {
    if (!v) return "absent";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *v);
    return buf;
}

TEST(ValueCodes, Table) {
    for (const Case& c : kCases) {
        const auto got = c.reader(c.text);
        EXPECT_TRUE(same_reading(got, c.expected))
            << c.reader_name << "(\"" << c.text << "\") = " << show(got) << ", want " << show(c.expected);
    }
}

// The prescribed arithmetic is not the same as reading the decimal text: 2n2
// is 1e-9 × 2.2, which is not the double nearest to 2.2e-9.
TEST(ValueCodes, ArithmeticIsMultiplierTimesSum) {
    const auto v = parse_capacitance("2n2");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 1e-9 * 2.2);
    EXPECT_NE(*v, 2.2e-9);
}

TEST(ValueCodes, TrimOnlyWhiteSpace) {
    EXPECT_EQ(trim_unicode("  \u2003ab c\u2029 "), "ab c");
    EXPECT_EQ(trim_unicode("\u00a0\u3000"), "");
    EXPECT_EQ(trim_unicode(" \xff "), "\xff");  // not UTF-8: ASCII spaces only
}

}  // namespace
}  // namespace solver
