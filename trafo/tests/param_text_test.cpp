// Reading transformer parameter texts: line rules, later keys, missing keys, the built-in sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "trafo/embedded_params.hpp"
#include "trafo/param_text.hpp"
#include "trafo/trafo_model.hpp"

namespace trafo {
namespace {

TEST(ReadParamText, LineRules) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> ms;  // nullopt: the key is missing
    };
    const Case cases[] = {
        {"plain", "ms = 1e6\n", 1e6},
        {"no blanks", "ms=1e6", 1e6},
        {"trailing comment", "ms = 1e6   # saturation\n", 1e6},
        {"blanks and tabs around", " \t ms \t=\t 1e6 \t\n", 1e6},
        {"carriage return", "ms = 2.5\r\nk = 1\r\n", 2.5},
        {"carriage return before comment end", "ms = 2.5 # x\r\n", 2.5},
        {"later key wins", "ms = 1\nms = 2\n", 2.0},
        {"unreadable later line keeps the earlier", "ms = 1\nms = lots\n", 1.0},
        {"value not a number", "ms = lots\n", std::nullopt},
        {"value with trailing text", "ms = 1e6 A/m\n", std::nullopt},
        {"no equals sign", "ms 1e6\n", std::nullopt},
        {"whole line commented", "# ms = 1e6\n", std::nullopt},
        {"equals only inside the comment", "ms # = 1e6\n", std::nullopt},
        {"empty value", "ms =\n", std::nullopt},
        {"key is case sensitive", "MS = 1\n", std::nullopt},
        {"explicit plus sign", "ms = +3\n", 3.0},
        {"negative", "ms = -0.5\n", -0.5},
        {"first equals splits", "ms = 4 = 5\n", std::nullopt},
        {"last line without line feed", "k = 1\nms = 7", 7.0},
        {"empty text", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const TrafoParamMap params = read_param_text(c.text);
        const auto value = trafo_param(params, "ms");
        if (c.ms) {
            ASSERT_TRUE(value) << c.name;
            EXPECT_EQ(*value, *c.ms) << c.name;
        } else {
            ASSERT_FALSE(value) << c.name;
            EXPECT_EQ(value.error(), "params.txt: chýba `ms`") << c.name;
        }
    }
}

TEST(ParseTrafoParams, BuiltInSetsHoldTheTableValues) {
    EXPECT_EQ(TRAFO_PARAMS_SET_A.size(), 291u);
    EXPECT_EQ(TRAFO_PARAMS_SET_B.size(), 291u);
    const TrafoModel b = TrafoModel::embedded(true);
    EXPECT_EQ(b.n1, 3.131711e+03);
    EXPECT_EQ(b.ratio, 9.026709e-01);
    EXPECT_EQ(b.lg, 9.900000e-06);
    EXPECT_EQ(b.rl, 1.466667e+04);
    EXPECT_EQ(b.cs, 1.926818e-10);
    EXPECT_EQ(b.rs, 2.000000e+02);
    EXPECT_EQ(b.c, 6.314058e-02);
    const TrafoModel a = TrafoModel::embedded(false);
    EXPECT_EQ(a.n1, 6.980798e+03);
    EXPECT_EQ(a.rl, 5.664842e+05);
    EXPECT_EQ(a.k, 6.249882e-01);
    EXPECT_EQ(a.c, 1.154868e-01);
}

TEST(ParseTrafoParams, BuiltInSetsHoldEveryTabulatedValue) {
    // key, set A, set B, as tabulated for the two built-in texts.
    struct Row {
        const char* key;
        double a, b;
    };
    const Row rows[16] = {
        {"n1", 6.980798e+03, 3.131711e+03},   {"ratio", 1.240000e+01, 9.026709e-01}, {"ae", 3.240000e-05, 3.240000e-05},
        {"le", 8.860000e-02, 8.860000e-02},   {"lg", 1.051695e-05, 9.900000e-06},    {"rp", 1.220000e+03, 2.455348e+02},
        {"rsec", 2.075760e+03, 3.793627e+02}, {"rl", 5.664842e+05, 1.466667e+04},    {"llk", 3.350986e-01, 6.744129e-02},
        {"cs", 1.021072e-12, 1.926818e-10},   {"rc", 1.283081e+07, 2.582303e+06},    {"rs", 2.000000e+02, 2.000000e+02},
        {"ms", 5.781703e+05, 1.174443e+06},   {"a", 7.820252e-01, 9.011723e-01},     {"k", 6.249882e-01, 3.497333e+00},
        {"c", 1.154868e-01, 6.314058e-02},
    };
    const TrafoModel models[2] = {TrafoModel::embedded(false), TrafoModel::embedded(true)};
    for (int set = 0; set < 2; ++set) {
        const TrafoModel& m = models[set];
        const double fields[16] = {m.n1, m.ratio, m.ae, m.le, m.lg, m.rp, m.rsec, m.rl,
                                   m.llk, m.cs, m.rc, m.rs, m.ms, m.a, m.k, m.c};
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(TRAFO_PARAM_KEYS[i], rows[i].key);
            EXPECT_EQ(fields[i], set == 0 ? rows[i].a : rows[i].b) << (set == 0 ? "A " : "B ") << rows[i].key;
        }
    }
}

TEST(ParseTrafoParams, FirstMissingKeyInTableOrderIsReported) {
    std::string text(TRAFO_PARAMS_SET_B);
    // Drop the lines of "le" and "k"; "le" comes first in the key order.
    for (const char* line : {"le = 8.860000e-02\n", "k = 3.497333e+00\n"}) text.erase(text.find(line), std::string(line).size());
    const auto model = parse_trafo_params(text);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error(), "params.txt: chýba `le`");
}

// Set B with one key's value replaced (a later line wins).
std::string set_b_with(std::string_view key, std::string_view value) {
    return std::string(TRAFO_PARAMS_SET_B) + std::string(key) + " = " + std::string(value) + "\n";
}

// The core step divides by the turns, the shape and pinning parameters, the load, stray
// capacitance, leakage inductance and core-loss resistance: each must be a positive finite number.
// Every other key must at least be finite. A refused text names the key.
TEST(ParseTrafoParams, ValuesTheModelCannotUseAreRefusedByKey) {
    const std::string_view divisors[] = {"n1", "a", "k", "cs", "rl", "llk", "rc"};
    for (const std::string_view key : divisors) {
        for (const std::string_view bad : {"0", "-0", "-1", "nan", "inf", "-inf"}) {
            SCOPED_TRACE(std::string(key) + " = " + std::string(bad));
            const auto model = parse_trafo_params(set_b_with(key, bad));
            ASSERT_FALSE(model);
            EXPECT_EQ(model.error(), "params.txt: neplatná hodnota `" + std::string(key) + "`");
        }
        EXPECT_TRUE(parse_trafo_params(set_b_with(key, "1e-3"))) << key;
    }
    for (const std::string_view key : TRAFO_PARAM_KEYS) {
        for (const std::string_view bad : {"nan", "inf", "-inf"}) {
            SCOPED_TRACE(std::string(key) + " = " + std::string(bad));
            const auto model = parse_trafo_params(set_b_with(key, bad));
            ASSERT_FALSE(model);
            EXPECT_EQ(model.error(), "params.txt: neplatná hodnota `" + std::string(key) + "`");
        }
    }
    // Zero where nothing divides by it is a usable value (no air gap, no series resistance).
    for (const std::string_view key : {"lg", "rp", "rsec"}) EXPECT_TRUE(parse_trafo_params(set_b_with(key, "0"))) << key;
    // A missing key is still reported first, in key order.
    std::string text = set_b_with("k", "nan");
    text.erase(text.find("le = 8.860000e-02\n"), std::string("le = 8.860000e-02\n").size());
    EXPECT_EQ(parse_trafo_params(text).error(), "params.txt: chýba `le`");
}

TEST(ParseTrafoParams, CommentedAndReorderedTextGivesTheSameModel) {
    std::string text = "# set B, reordered\r\n";
    for (const std::string_view key : TRAFO_PARAM_KEYS) {
        const auto params = read_param_text(TRAFO_PARAMS_SET_B);
        text.insert(0, std::string(key) + "=" + std::to_string(*trafo_param(params, key)) + "\r\n");
    }
    text += std::string(TRAFO_PARAMS_SET_B);  // the exact values again, later, so they win
    const auto model = parse_trafo_params(text);
    ASSERT_TRUE(model) << model.error();
    const TrafoModel b = TrafoModel::embedded(true);
    EXPECT_EQ(model->a, b.a);
    EXPECT_EQ(model->llk, b.llk);
    EXPECT_EQ(model->ms, b.ms);
}

}  // namespace
}  // namespace trafo
