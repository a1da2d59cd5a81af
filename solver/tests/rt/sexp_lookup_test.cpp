#include <gtest/gtest.h>

#include "solver/sexp_lookup.hpp"

namespace solver {
namespace {

TEST(SexpLookup, FirstChildWithTheHeadDecides) {
    const auto tree = read_sexpr("(top (b 1) (b 2) (c (x)) () ((b) 3) (d) b)");
    ASSERT_TRUE(tree) << tree.error();
    ASSERT_NE(sexp_child(*tree, "b"), nullptr);
    EXPECT_EQ(sexp_child_value(*tree, "b"), "1");
    EXPECT_NE(sexp_child(*tree, "c"), nullptr);
    EXPECT_EQ(sexp_child_value(*tree, "c"), std::nullopt);  // second item is a list
    EXPECT_NE(sexp_child(*tree, "d"), nullptr);
    EXPECT_EQ(sexp_child_value(*tree, "d"), std::nullopt);  // no second item
    EXPECT_EQ(sexp_child(*tree, "x"), nullptr);             // not a direct child
    EXPECT_EQ(sexp_child(*tree, "top"), nullptr);           // the list's own head is no child
    const Sexp atom = Sexp::make_atom("b");
    EXPECT_EQ(sexp_child(atom, "b"), nullptr);
}

}  // namespace
}  // namespace solver
