// Extracting components, nets and pin keys from netlist texts.
#include <gtest/gtest.h>

#include <fstream>

#include "solver/netlist.hpp"

namespace solver {
namespace {

// On failure the test is marked failed and an empty Netlist is returned, so later checks fail
// instead of dereferencing an error.
Netlist parse_ok(std::string_view text) {
    auto netlist = parse_netlist(text);
    EXPECT_TRUE(netlist) << (netlist ? "" : netlist.error());
    return netlist ? std::move(*netlist) : Netlist{};
}

TEST(ParseNetlist, IllustrationFromTheFormat) {
    // Pin keys are "ref.pin". Leading slashes are stripped from net names, so /IN is stored as IN.
    const Netlist n = parse_ok(
        "(export (components (comp (ref R1) (value 10k) (libsource (part R))))"
        " (nets (net (name /IN) (node (ref R1) (pin 1)))))");
    ASSERT_EQ(n.components.size(), 1u);
    EXPECT_EQ(n.components[0].ref, "R1");
    EXPECT_EQ(n.components[0].value, "10k");
    EXPECT_EQ(n.components[0].part, "R");
    ASSERT_TRUE(n.nets.contains("IN"));
    EXPECT_EQ(n.nets.at("IN"), std::vector<std::string>{"R1.1"});
    EXPECT_EQ(n.pin_to_net.at("R1.1"), "IN");
}

TEST(ParseNetlist, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Both the bare list and the list with only nets lack components and share one message.
    // Components without nets gives the other. An unclosed list leaves no complete top-level list
    // and is reported like empty input. The last two cases are an extra ')' and an atom after the
    // list.
    const Case cases[] = {
        {"", "prázdny vstup"},
        {"(export)", "netlist: časť 1"},
        {"(export (nets (net (name A))))", "netlist: časť 1"},
        {"(export (components))", "netlist: časť 2"},
        {"(export (components) x", "prázdny vstup"},  // the atom sits inside the open list
        {"(export (components)))", "nevyvážená )"},
        {"(export (components) (nets)) junk", "atóm mimo zoznamu"},
    };
    for (const Case& c : cases) {
        auto n = parse_netlist(c.text);
        ASSERT_FALSE(n) << c.text;
        EXPECT_EQ(n.error(), c.error) << c.text;
    }
}

TEST(ParseNetlist, EntryRules) {
    const Netlist n = parse_ok(
        "(export"
        " (components"
        "   (comp (ref R1) (ref R9) (value) (libsource (part R) (part X)))"
        "   (comp (ref C1) (value (weird)) (libsource (lib L)))"
        "   (comp (value 1k))"
        "   (comp (ref R1) (value 2k) (libsource (part R)))"
        "   (notcomp (ref Q1)))"
        " (components (comp (ref IGNORED)))"
        " (nets"
        "   (net (name //OUT) (node (ref R1) (pin 2)))"
        "   (net (node (ref R1)) (node (pin 1)))"
        "   (net (name (nested)) (node (ref C1) (pin 1)))))");
    // notcomp is skipped and the second components section is ignored. The comp with no ref and
    // the repeated R1 both count, which makes four.
    ASSERT_EQ(n.components.size(), 4u);
    EXPECT_EQ(n.components[0].ref, "R1");  // the second ref entry is ignored
    EXPECT_EQ(n.components[0].value, "");
    EXPECT_EQ(n.components[0].part, "R");
    EXPECT_EQ(n.components[1].value, "");  // a list in value position reads as empty
    EXPECT_EQ(n.components[1].part, "");
    EXPECT_EQ(n.components[2].ref, "");
    EXPECT_EQ(n.components[3].value, "2k");  // duplicates kept
    EXPECT_TRUE(n.nets.contains("OUT"));
    EXPECT_EQ(n.pin_to_net.at("R1.2"), "OUT");
    // A net without a name and a net whose name is a list are both stored under "".
    ASSERT_TRUE(n.nets.contains(""));
    // The nameless net and the net named by a list share the key "". The later one replaces the
    // earlier pin list, so only C1.1 is left.
    EXPECT_EQ(n.nets.at(""), std::vector<std::string>{"C1.1"});
    // A node without a pin gives "R1.", and a node without a ref gives ".1".
    EXPECT_EQ(n.pin_to_net.at("R1."), "");
    EXPECT_EQ(n.pin_to_net.at(".1"), "");
}

TEST(ParseNetlist, LastNetWinsForAPinAndARepeatedNameReplacesItsPins) {
    const Netlist n = parse_ok(
        "(e (components) (nets"
        " (net (name A) (node (ref R1) (pin 1)) (node (ref R2) (pin 1)))"
        " (net (name B) (node (ref R1) (pin 1)))"
        " (net (name A) (node (ref R3) (pin 1)))))");
    // R1.1 appears in A and then in B, and the later net wins. The second A replaces A's list
    // outright.
    EXPECT_EQ(n.pin_to_net.at("R1.1"), "B");
    EXPECT_EQ(n.nets.at("A"), std::vector<std::string>{"R3.1"});
    EXPECT_EQ(n.pin_to_net.at("R2.1"), "A");  // still points to the name whose list was replaced
    // A and B are the only names.
    EXPECT_EQ(n.nets.size(), 2u);
}

TEST(ParseNetlist, LastCompleteTopLevelListIsTheNetlist) {
    // The last complete top-level list is used, and the unfinished tail after it is not an error.
    const Netlist n = parse_ok(
        "(old (components (comp (ref X1))) (nets))"
        "(new (components (comp (ref Y1))) (nets)) (unfinished");
    ASSERT_EQ(n.components.size(), 1u);
    EXPECT_EQ(n.components[0].ref, "Y1");
}

TEST(ParseNetlistFile, ReadsExampleAndReportsMissingFile) {
    auto n = parse_netlist_file(KUV_EXAMPLES_DIR "/inverting_stage.net");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->components.size(), 5u);
    auto missing = parse_netlist_file("/nonexistent/dir/x.net");
    ASSERT_FALSE(missing);
    // A missing file returns the system error text.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(NextNameNotInSet, Filter) {
    const std::vector<NetlistComponent> comps{{"R1", "", ""}, {"R2", "", ""}, {"R3", "", ""}, {"R4", "", ""}};
    const NetsByRef nets{{"R1", {"A", "B"}}, {"R2", {"A", "X"}}, {"R3", {}}};
    const NetSet set{"A", "B"};
    // next_name_not_in_set moves the span cursor forward and yields only the components that count
    // as outside the set.
    std::span<const NetlistComponent> cursor(comps);
    std::vector<std::string> got;
    while (auto name = next_name_not_in_set(cursor, nets, set)) got.push_back(*name);
    // R1 wholly inside, R3 without nets counts as inside; R2 has X outside, R4 has no entry.
    EXPECT_EQ(got, (std::vector<std::string>{"R2", "R4"}));

    std::span<const NetlistComponent> all(comps);
    std::size_t count = 0;
    while (next_name_not_in_set(all, NetsByRef{}, set)) ++count;
    EXPECT_EQ(count, 4u);
}

TEST(FindNet, CollectsNumbersAndStopsAtTheFirstMissingName) {
    // find_net consumes names from the cursor and yields each node number. A name not in nodes
    // sets error and ends the loop.
    const std::unordered_map<std::string, std::uint64_t> nodes{{"GND", 0}, {"A", 1}, {"B", 2}};
    const std::vector<std::string> ok{"B", "A", "GND"};
    std::span<const std::string> cursor(ok);
    std::optional<std::string> error;
    std::vector<std::uint64_t> got;
    while (auto n = find_net(cursor, nodes, error)) got.push_back(*n);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_FALSE(error);

    const std::vector<std::string> bad{"A", "Q", "B"};
    // The cursor is rebound to the new list; error is still empty from the first run.
    cursor = bad;
    got.clear();
    while (auto n = find_net(cursor, nodes, error)) got.push_back(*n);
    // The loop ends at Q, so B after it is never reported.
    EXPECT_EQ(got, std::vector<std::uint64_t>{1});
    EXPECT_EQ(error, "chýba net Q");
}

}  // namespace
}  // namespace solver
