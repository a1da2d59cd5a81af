// The hidden texts and lists of the switch board.
#include <charconv>
#include <string>
#include <vector>

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/skryte.hpp"
#include "solver/board/switch_store.hpp"

namespace solver::board {
namespace {

// Entries used singly, one net or one base each; every accessor below returns one of them through
// text().
constinit HiddenText kInput1{raw::SWITCH_INPUT_1};
constinit HiddenText kInput2{raw::SWITCH_INPUT_2};
constinit HiddenText kOutput{raw::SWITCH_OUTPUT};
constinit HiddenText kFreqLow{raw::SWITCH_FREQ_LOW};
constinit HiddenText kFreqMid{raw::SWITCH_FREQ_MID};
constinit HiddenText kFreqHigh{raw::SWITCH_FREQ_HIGH};
constinit HiddenText kCut1{raw::SWITCH_CUT_1};
constinit HiddenText kCut2{raw::SWITCH_CUT_2};

// These texts are read as name lists by the HiddenList objects below. The tolerance entry is an M5
// one kept with them, and m5_tolerance_names at the end returns it.
constinit HiddenText kIdealOpampsText{raw::SWITCH_IDEAL_OPAMPS};
constinit HiddenText kFlagsText{raw::SWITCH_FLAGS};
constinit HiddenText kGainText{raw::SWITCH_GAIN};
constinit HiddenText kToleranceText{raw::M5_TOLERANCE_NAMES};
// The order low, mid, high, cut is the group number shared by parse_group, kGroups and
// switch_capacitor_group, so the four entries must stay in this order.
constinit HiddenText kGroupText[4]{HiddenText{raw::SWITCH_GROUP_LOW}, HiddenText{raw::SWITCH_GROUP_MID},
                                   HiddenText{raw::SWITCH_GROUP_HIGH}, HiddenText{raw::SWITCH_GROUP_CUT}};

// Each list is built from the text object of the same stem declared above, so those texts must be
// declared before the lists.
constinit HiddenList kIdealOpamps{kIdealOpampsText};
constinit HiddenList kFlags{kFlagsText};
constinit HiddenList kGain{kGainText};
constinit HiddenList kToleranceNames{kToleranceText};

// A group text holds name and value alternately.
std::vector<NamedCapacitor> parse_group(std::size_t group) {
    // The words alternate name and value: "Ca 1e-8 Cb 4.7e-9" gives two capacitors, {Ca, 1e-8} and
    // {Cb, 4.7e-9}.
    const auto words = split_names(kGroupText[group].text());
    // An odd count would leave a name with no value, so it is reported as a data violation naming
    // the group. An empty text gives zero words and an empty group.
    if (words.size() % 2 != 0) board_data_violation("capacitor group " + std::to_string(group) + ": odd word count");
    std::vector<NamedCapacitor> out;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        double value = 0.0;
        const std::string_view text = words[i + 1];
        // from_chars must succeed and must also consume the whole word. "4.7n" parses 4.7 but
        // stops before "n", so it is rejected like a word that will not parse. A value out of
        // range fails through ec.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) {
            board_data_violation("capacitor group " + std::to_string(group) + ": value " + std::string(text));
        }
        // The name is the even word and the value is the word after it.
        out.emplace_back(words[i], value);
    }
    return out;
}
// Each wrapper fixes one group index, because each HiddenCompound below is given a callable that
// takes no arguments.
std::vector<NamedCapacitor> group_0() { return parse_group(0); }
std::vector<NamedCapacitor> group_1() { return parse_group(1); }
std::vector<NamedCapacitor> group_2() { return parse_group(2); }
std::vector<NamedCapacitor> group_3() { return parse_group(3); }
// Element k wraps group_k, so kGroups keeps the index order of kGroupText.
constinit HiddenCompound<std::vector<NamedCapacitor>> kGroups[4]{
    HiddenCompound<std::vector<NamedCapacitor>>{group_0}, HiddenCompound<std::vector<NamedCapacitor>>{group_1},
    HiddenCompound<std::vector<NamedCapacitor>>{group_2}, HiddenCompound<std::vector<NamedCapacitor>>{group_3}};

}  // namespace

std::string_view switch_input_1_net() { return kInput1.text(); }
std::string_view switch_input_2_net() { return kInput2.text(); }
std::string_view switch_output_net() { return kOutput.text(); }
std::span<const std::string_view> switch_ideal_opamp_names() { return kIdealOpamps.names(); }
std::span<const std::string_view> switch_flag_names() { return kFlags.names(); }
std::string_view switch_freq_low_base() { return kFreqLow.text(); }
std::string_view switch_freq_mid_base() { return kFreqMid.text(); }
std::string_view switch_freq_high_base() { return kFreqHigh.text(); }
std::span<const std::string_view> switch_gain_bases() { return kGain.names(); }
std::string_view switch_cut_base_1() { return kCut1.text(); }
std::string_view switch_cut_base_2() { return kCut2.text(); }
std::span<const NamedCapacitor> switch_capacitor_group(std::size_t group) {
    // Group numbers 4 and above are rejected before the four-element kGroups is indexed.
    if (group >= 4) board_data_violation("capacitor group " + std::to_string(group) + " of 4");
    return kGroups[group].get();
}
std::span<const std::string_view> m5_tolerance_names() { return kToleranceNames.names(); }

}  // namespace solver::board
