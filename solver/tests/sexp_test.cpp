// The S-expression reader: tokens, quoting, top-level rules and errors.
#include <gtest/gtest.h>

#include <string>

#include "solver/sexp.hpp"

namespace solver {
namespace {

// Renders a tree as "(a \"b c\" (d))" with atoms quoted only when needed.
std::string render(const Sexp& node) {
    // Atoms are written bare only when non-empty and free of space, parentheses, quote and
    // backslash; anything else is wrapped in quotes with no escaping inside, so an atom holding a
    // quote renders as "(\"x\"y\")" in the table below.
    if (!node.is_list) {
        const bool plain = !node.atom.empty() && node.atom.find_first_of(" ()\"\\") == std::string::npos;
        return plain ? node.atom : "\"" + node.atom + "\"";
    }
    std::string out = "(";
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i > 0) out += ' ';
        out += render(node.items[i]);
    }
    return out + ")";
}

// Folding failures into "ERR " plus the reader's message lets one string column in the table check
// both parsed trees and error texts.
std::string read(std::string_view text) {
    auto tree = read_sexpr(text);
    return tree ? render(*tree) : "ERR " + tree.error();
}

TEST(ReadSexpr, Table) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // As the expectations show, the last complete top-level list is the result, an unclosed list
    // after it is dropped, and unfinished input with no complete list gets the same error as empty
    // input.
    const Case cases[] = {
        {"", "ERR prázdny vstup"},
        {" \t\r\n ", "ERR prázdny vstup"},
        {"(a", "ERR prázdny vstup"},
        {"(a)(b)", "(b)"},
        {"(a) (b", "(a)"},
        {"x (a)", "ERR atóm mimo zoznamu"},
        {"(a) x", "ERR atóm mimo zoznamu"},
        {"(a))", "ERR nevyvážená )"},
        {")", "ERR nevyvážená )"},
        {"(a (b c) ((d)))", "(a (b c) ((d)))"},
        {"(\"a b\")", "(\"a b\")"},
        {"(a\"b)", "(\"a\"b\")"},
        {"(\"\")", "(\"\")"},
        {"(\"x\\\"y\")", "(\"x\"y\")"},
        {"(\"x\\\\y\")", "(\"x\\y\")"},
        {"(\"x\\ny\")", "(xny)"},
        {"(\"abc", "ERR prázdny vstup"},
        {"(\"ab\\", "ERR prázdny vstup"},
        {"(a\xC2\xA0" "b)", "(a b)"},            // no-break space
        {"(a\xE3\x80\x80" "b)", "(a b)"},        // ideographic space
        {"(a\xC2\x85" "b\x0B" "c\x0C" "d)", "(a b c d)"},  // next line, vertical tab, form feed
        {"(č ž)", "(č ž)"},
        {"(a)b", "ERR atóm mimo zoznamu"},
        {"(a(b)c)", "(a (b) c)"},
    };
    // The input is printed with each mismatch so a failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << "input: " << c.text;
}

TEST(ReadSexpr, QuotedTextKeepsParenthesesAndWhiteSpace) {
    auto tree = read_sexpr("(\"(a) b\\\"\")");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->items.size(), 1u);
    EXPECT_EQ(tree->items[0].atom, "(a) b\"");
}

TEST(ReadSexpr, RefusesBytesThatAreNotUtf8) {
    // Every malformed sequence must fail with the same message prefix; only the byte offset at its
    // end may differ.
    const std::string bad[] = {"(a \xFF)", "(\xC3)", "(\xED\xA0\x80)", "(\xC0\xAF)", "(\xF4\x90\x80\x80)"};
    for (const std::string& text : bad) {
        auto tree = read_sexpr(text);
        ASSERT_FALSE(tree);
        EXPECT_EQ(tree.error().rfind("netlist: neplatné UTF-8 na bajte ", 0), 0u) << tree.error();
    }
    // The offset counts from zero: '(' is byte 0, 'a' byte 1, the space byte 2, so the bad byte is
    // 3.
    EXPECT_EQ(read_sexpr("(a \xFF)").error(), "netlist: neplatné UTF-8 na bajte 3");
}

TEST(ReadSexpr, DeepNestingNeedsNoRecursion) {
    // A reader that recursed once per level could exhaust the stack at this depth, so parsing it
    // shows the nesting is handled without recursion.
    constexpr std::size_t depth = 100000;
    std::string text(depth, '(');
    text += "leaf";
    text.append(depth, ')');
    auto tree = read_sexpr(text);
    ASSERT_TRUE(tree);
    std::size_t levels = 1;
    const Sexp* node = &*tree;
    // Follow the first child down while it is a list; each step is one level, so a chain of depth
    // lists ends on the one holding the atom.
    while (node->is_list && !node->items.empty() && node->items[0].is_list) {
        node = &node->items[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(node->items.at(0).atom, "leaf");
    // Reassigning and destroying the tree must not recurse either.
    *tree = Sexp::make_list();
    EXPECT_TRUE(tree->items.empty());
}

TEST(ReadSexpr, UnclosedDeepNestingIsDroppedQuietly) {
    std::string text = "(done)";
    // The 200000 opening parentheses never close, yet the earlier complete list is still returned.
    text.append(200000, '(');
    EXPECT_EQ(read(text), "(done)");
}

}  // namespace
}  // namespace solver
