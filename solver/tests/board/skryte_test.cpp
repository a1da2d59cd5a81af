// The hidden store: descrambling, list splitting and the one-time entries.
#include <gtest/gtest.h>

#include <array>

#include <fstream>
#include <map>
#include <sstream>
#include <type_traits>

#include "board_store_raw.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/skryte.hpp"
#include "solver/board/skryte_scheme.hpp"
#include "solver/model_params.hpp"

namespace solver::board {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    // The span views s's bytes and is valid only while s lives. For a temporary, that means until
    // the end of the full expression.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string read_file(const std::string& path) {
    // Binary mode keeps line endings as they are in the file. A missing file yields an empty
    // string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The boards as the build hands them to the scrambling tool: names file, netlist file, netlist key.
struct BoardFiles {
    const char* names;
    const char* netlist;
    const char* netlist_key;
};
// The netlist keys listed here choose netlist descrambling. Every other entry is read as a plain
// string.
constexpr BoardFiles kBoards[] = {
    {"/board_names.txt", "/board.net", "BOARD_NETLIST"},
    {"/twin/names.txt", "/twin/board.net", "TWIN_NETLIST"},
    {"/switch/names.txt", "/switch/board.net", "SWITCH_NETLIST"},
    {"/jfet/names.txt", "/jfet/board.net", "W85_NETLIST"},
    {"/inductor/names.txt", "/inductor/board.net", "INDUCTOR_NETLIST"},
    {"/fast/names.txt", "/fast/board.net", "FAST_NETLIST"},
    {"/frontback/names.txt", "/frontback/front.net", "FB_FRONT_NETLIST"},
    {"/frontback/back_names.txt", "/frontback/back.net", "FB_BACK_NETLIST"},
};

bool is_netlist_key(std::string_view key) {
    for (const BoardFiles& board : kBoards) {
        if (key == board.netlist_key) return true;
    }
    return false;
}

// The plain board texts as the scrambling tool reads them; a key given twice is a failure.
std::map<std::string, std::string> plain_entries() {
    std::map<std::string, std::string> out;
    for (const BoardFiles& board : kBoards) {
        std::map<std::string, std::string> own;
        std::istringstream lines(read_file(std::string(KUV_BOARD_DATA_DIR) + board.names));
        std::string line;
        std::string last;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == ' ') {
                own[last] += "\n" + line.substr(line.find_first_not_of(' '));
                continue;
            }
            const auto colon = line.find(':');
            last = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            own[last] = value;
        }
        // The netlist file's whole text is stored under the board's netlist key.
        own[board.netlist_key] = read_file(std::string(KUV_BOARD_DATA_DIR) + board.netlist);
        for (auto& [key, text] : own) {
            // A key supplied by two boards fails, and the later board's text replaces the earlier
            // one.
            EXPECT_FALSE(out.contains(key)) << key << " is given by two boards";
            out[key] = std::move(text);
        }
    }
    return out;
}

TEST(Skryte, EveryEntryDescramblesToItsPlainTextAndScramblesBack) {
    const auto plain = plain_entries();
    // Equal counts, together with plain.at throwing on an absent key, mean each run has a plain
    // entry and no plain entry is left without a run.
    ASSERT_EQ(plain.size(), std::size(raw::kAllRuns));
    for (const auto& [key, run] : raw::kAllRuns) {
        SCOPED_TRACE(key);
        const std::string text = is_netlist_key(key) ? descramble_netlist(run) : descramble_str(run);
        EXPECT_EQ(text, plain.at(key));
        const std::string again = scramble(text);
        // The four-iterator std::equal also requires equal lengths, so re-scrambling the plain
        // text must reproduce the stored run byte for byte.
        EXPECT_TRUE(std::equal(again.begin(), again.end(), run.begin(), run.end(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_EQ(descramble_str(bytes_of(scramble(text))), text);
    }
}

TEST(Skryte, TransformationCases) {
    // Empty run: empty text.
    EXPECT_EQ(descramble_str({}), "");
    // One byte goes through the fixed byte only, not through the generator.
    const std::uint8_t one[] = {static_cast<std::uint8_t>('A' ^ kSkryteSingleByteKey)};
    EXPECT_EQ(descramble_str(one), "A");
    std::uint8_t generated[2] = {'A', 'A'};
    skryte_apply(generated, generated, 2);
    // Two bytes go through skryte_apply. Its first byte differs from the one-byte result, which
    // shows that single bytes take the separate path.
    EXPECT_NE(generated[0], one[0]) << "the first key byte of the generator should differ from the fixed byte";
    // Descramble, scramble again with the same scheme, descramble: same text.
    const std::string text = "korektor špička výstup";
    const std::string hidden = scramble(text);
    EXPECT_NE(hidden, text);
    const std::string shown = descramble_str(bytes_of(hidden));
    EXPECT_EQ(shown, text);
    EXPECT_EQ(descramble_str(bytes_of(scramble(shown))), text);
}

TEST(SkryteDeathTest, BytesThatAreNotUtf8StopTheProgram) {
    const std::string bad = scramble(std::string("\xff\xfe", 2));
    // The death messages only have to contain "skr" and "netlist" respectively.
    EXPECT_DEATH(descramble_str(bytes_of(bad)), "skr");
    EXPECT_DEATH(descramble_netlist(bytes_of(bad)), "netlist");
}

TEST(Skryte, SplittingLists) {
    struct Case {
        std::string text;
        std::vector<std::string_view> names;
    };
    // Runs of ASCII, no-break and ideographic spaces all separate names. Empty or all-space text
    // yields no names, and multi-byte letters stay whole.
    const Case cases[] = {
        {" \t\n ", {}},
        {"", {}},
        {"R1  C2\n R3", {"R1", "C2", "R3"}},
        {"  R1 ", {"R1"}},
        {"a\u00a0b\u3000c", {"a", "b", "c"}},  // no-break and ideographic space separate too
        {"špička výstup", {"špička", "výstup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = split_names(c.text);
        EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.names);
    }
}

// Entries over one shared byte run.
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> hidden(const char (&text)[N]) {
    std::array<std::uint8_t, N - 1> run{};
    for (std::size_t i = 0; i + 1 < N; ++i) run[i] = static_cast<std::uint8_t>(text[i]);
    // As in the one-time test, the literal's bytes without the NUL are scrambled at compile time.
    skryte_apply(run.data(), run.data(), run.size());
    return run;
}
constexpr auto kSharedRun = hidden("EQ ON");
constinit HiddenText kFirst{kSharedRun};
// Both entries read the same 5-byte run.
constinit HiddenText kSecond{kSharedRun};

TEST(Skryte, EntriesSharingARunAreEqualAndIndependent) {
    // Reading the first entry leaves the second uninitialised. Each entry then holds its own
    // descrambled copy: equal text at different addresses.
    EXPECT_FALSE(kFirst.guard().initialised());
    const std::string_view first = kFirst.text();
    EXPECT_TRUE(kFirst.guard().initialised());
    EXPECT_FALSE(kSecond.guard().initialised());
    EXPECT_EQ(kSecond.text(), first);
    EXPECT_NE(kSecond.text().data(), first.data());
}

// Entry values are never freed: no entry has a destructor that could free its value at exit
// while another thread (a host quitting with a worker still busy) reads it.
TEST(Skryte, EntriesAreNeverDestroyed) {
    // A trivially destructible type runs no code at exit, so its value stays readable by threads
    // still running then.
    EXPECT_TRUE(std::is_trivially_destructible_v<HiddenText>);
    EXPECT_TRUE(std::is_trivially_destructible_v<HiddenNetlist>);
    EXPECT_TRUE(std::is_trivially_destructible_v<HiddenList>);
    EXPECT_TRUE(std::is_trivially_destructible_v<HiddenCompound<std::vector<std::string>>>);
}

TEST(Skryte, IdenticalTextsShareOneRun) {
    // Texts that are byte-for-byte equal are stored as one run, so their raw spans share a data
    // pointer.
    EXPECT_EQ(raw::DEFAULT_INPUT_1.data(), raw::INPUT_NET.data());
    EXPECT_EQ(raw::DEFAULT_INPUT_2.data(), raw::SECOND_INPUT.data());
    EXPECT_EQ(raw::DEFAULT_SUPPLY_1.data(), raw::SUPPLY_POS.data());
    EXPECT_EQ(raw::DEFAULT_SWITCH_1.data(), raw::EQ_SWITCH.data());
    // The default record's net, supply and switch names must equal the board's accessors.
    const ModelParams defaults = ModelParams::defaults();
    EXPECT_EQ(defaults.input1_net, input_net_name());
    EXPECT_EQ(defaults.input2_net, second_input_net_name());
    EXPECT_EQ(defaults.supplies[0].first, positive_supply_net_name());
    EXPECT_EQ(defaults.supplies[1].first, negative_supply_net_name());
    EXPECT_TRUE(defaults.switch_states.at(std::string(eq_switch_name())));
}

TEST(Skryte, StoreEntriesThatShareATextAgree) {
    // The clip node's text is also the slow block's net list.
    ASSERT_EQ(slow_block_nets().size(), 1u);
    // The slow block's only net is the clip detector node.
    EXPECT_EQ(slow_block_nets()[0], pk_node_name());
    // Accessors return the same storage every time.
    EXPECT_EQ(en_node_name().data(), en_node_name().data());
    EXPECT_EQ(band_pot_names().data(), band_pot_names().data());
}

}  // namespace
}  // namespace solver::board

namespace solver::board {
namespace {

TEST(Skryte, ReaderAccessorsServeTheBoardTexts) {
    // size() counts bytes, so the short name is five bytes long.
    EXPECT_EQ(board_short_name().size(), 5u);
    EXPECT_EQ(board_name_list().size(), 3u);
    // The board name list holds three names, and the second is "korektor".
    EXPECT_EQ(board_name_list()[1], "korektor");
}

}  // namespace
}  // namespace solver::board
