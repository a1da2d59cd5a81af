// The hidden names of the fast board and the engine record built from them.
#include <array>
#include <string>

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/fast_store.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

using rt_fast::FastBoard;
using rt_fast::RoleNets;

// How many nets a role's entry names: a part between two nets, a part to ground (the
// second net is ground, "0"), or one net (an op-amp output or a supply).
enum class RoleForm { kTwoNets, kToGround, kOneNet };

// Turns the fast board's scrambled names into the engine's FastBoard record and its block
// descriptors. kRoles holds one entry per rt_fast role. make_board splits each entry's text,
// checks the name count against the role's form and fills board.roles. It then copies the stage
// nodes, the stage parts text, the prewarped capacitor names paired with nominal values, and the
// blocks built by make_blocks. Any count mismatch stops the program through board_data_violation.
// Both records sit in HiddenCompound objects given their builder functions, and the public
// accessors return get() of those objects.
struct RoleEntry {
    const char* key;  // for the invariant message
    HiddenText text;
    RoleForm form;
};

using enum RoleForm;
// Row k fills board.roles[k], so rows must stay in rt_fast's role order. The form column decides
// how many names the row's text must hold.
constinit RoleEntry kRoles[rt_fast::kRoleCount]{
    {"FAST_R_IN_NEG", HiddenText{raw::FAST_R_IN_NEG}, kTwoNets},
    {"FAST_R_IN_POS", HiddenText{raw::FAST_R_IN_POS}, kTwoNets},
    {"FAST_R_GROUND", HiddenText{raw::FAST_R_GROUND}, kToGround},
    {"FAST_R_FEEDBACK", HiddenText{raw::FAST_R_FEEDBACK}, kTwoNets},
    {"FAST_R_NEG_A", HiddenText{raw::FAST_R_NEG_A}, kTwoNets},
    {"FAST_R_NEG_B", HiddenText{raw::FAST_R_NEG_B}, kToGround},
    {"FAST_D_NEG", HiddenText{raw::FAST_D_NEG}, kTwoNets},
    {"FAST_D_POS", HiddenText{raw::FAST_D_POS}, kTwoNets},
    {"FAST_R_CLIP_FWD_A", HiddenText{raw::FAST_R_CLIP_FWD_A}, kTwoNets},
    {"FAST_R_CLIP_FWD_B", HiddenText{raw::FAST_R_CLIP_FWD_B}, kTwoNets},
    {"FAST_R_CLIP_REV_A", HiddenText{raw::FAST_R_CLIP_REV_A}, kTwoNets},
    {"FAST_R_CLIP_REV_B", HiddenText{raw::FAST_R_CLIP_REV_B}, kTwoNets},
    {"FAST_D_CLIP_FWD", HiddenText{raw::FAST_D_CLIP_FWD}, kTwoNets},
    {"FAST_D_CLIP_REV", HiddenText{raw::FAST_D_CLIP_REV}, kTwoNets},
    {"FAST_C_CLIP", HiddenText{raw::FAST_C_CLIP}, kToGround},
    {"FAST_R_CLIP_GROUND", HiddenText{raw::FAST_R_CLIP_GROUND}, kToGround},
    {"FAST_V_OFF_IN", HiddenText{raw::FAST_V_OFF_IN}, kOneNet},
    {"FAST_V_OFF_SHIFT", HiddenText{raw::FAST_V_OFF_SHIFT}, kOneNet},
    {"FAST_V_OFF_SUM", HiddenText{raw::FAST_V_OFF_SUM}, kOneNet},
    {"FAST_R_SUM_IN", HiddenText{raw::FAST_R_SUM_IN}, kTwoNets},
    {"FAST_R_SUM_BIAS", HiddenText{raw::FAST_R_SUM_BIAS}, kTwoNets},
    {"FAST_R_SUM_FEEDBACK", HiddenText{raw::FAST_R_SUM_FEEDBACK}, kTwoNets},
    {"FAST_R_BIAS_B1", HiddenText{raw::FAST_R_BIAS_B1}, kTwoNets},
    {"FAST_R_BIAS_B2", HiddenText{raw::FAST_R_BIAS_B2}, kTwoNets},
    {"FAST_R_BIAS_B3", HiddenText{raw::FAST_R_BIAS_B3}, kTwoNets},
    {"FAST_R_BIAS_A1", HiddenText{raw::FAST_R_BIAS_A1}, kTwoNets},
    {"FAST_R_BIAS_A2", HiddenText{raw::FAST_R_BIAS_A2}, kTwoNets},
    {"FAST_V_SUPPLY_B", HiddenText{raw::FAST_V_SUPPLY_B}, kOneNet},
    {"FAST_V_SUPPLY_A", HiddenText{raw::FAST_V_SUPPLY_A}, kOneNet},
    {"FAST_R_HALF", HiddenText{raw::FAST_R_HALF}, kToGround},
    {"FAST_D_HALF", HiddenText{raw::FAST_D_HALF}, kTwoNets},
    {"FAST_R_COUPLE", HiddenText{raw::FAST_R_COUPLE}, kTwoNets},
    {"FAST_C_COUPLE", HiddenText{raw::FAST_C_COUPLE}, kTwoNets},
    {"FAST_C_FEEDBACK", HiddenText{raw::FAST_C_FEEDBACK}, kTwoNets},
    {"FAST_V_SWING", HiddenText{raw::FAST_V_SWING}, kOneNet},
};

constinit HiddenText kNodesText{raw::FAST_STAGE_NODES};
constinit HiddenText kStageParts{raw::FAST_STAGE_PARTS};
constinit HiddenText kPrewarpText{raw::FAST_PREWARP_CAPS};
constinit HiddenText kBlockNamesText{raw::FAST_BLOCK_NAMES};
// One net text per block. Entry i becomes the nets of block i named by FAST_BLOCK_NAMES.
constinit HiddenText kBlockNetsText[7]{
    HiddenText{raw::FAST_BLOCK_1_NETS}, HiddenText{raw::FAST_BLOCK_2_NETS}, HiddenText{raw::FAST_BLOCK_3_NETS},
    HiddenText{raw::FAST_BLOCK_4_NETS}, HiddenText{raw::FAST_BLOCK_5_NETS}, HiddenText{raw::FAST_BLOCK_6_NETS},
    HiddenText{raw::FAST_BLOCK_7_NETS}};
constinit HiddenText kBlock3LoadsText{raw::FAST_BLOCK_3_LOADS};
constinit HiddenText kBlock3TargetsText{raw::FAST_BLOCK_3_LOAD_TARGETS};
constinit HiddenText kBlock6LoadsText{raw::FAST_BLOCK_6_LOADS};

constinit HiddenList kNodes{kNodesText};
constinit HiddenList kPrewarp{kPrewarpText};
constinit HiddenList kBlockNames{kBlockNamesText};
constinit HiddenList kBlockNets[7]{HiddenList{kBlockNetsText[0]}, HiddenList{kBlockNetsText[1]},
                                   HiddenList{kBlockNetsText[2]}, HiddenList{kBlockNetsText[3]},
                                   HiddenList{kBlockNetsText[4]}, HiddenList{kBlockNetsText[5]},
                                   HiddenList{kBlockNetsText[6]}};
constinit HiddenList kBlock3Loads{kBlock3LoadsText};
constinit HiddenList kBlock3Targets{kBlock3TargetsText};
constinit HiddenList kBlock6Loads{kBlock6LoadsText};

// Nominal values of the prewarped capacitors, in the order of their names: two groups of five.
constexpr std::array<double, 10> kPrewarpNominal{5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10,
                                                 5.1e-9, 1e-8, 6.2e-10, 1e-8, 1.6e-10};
// The block loads in ohms: block 3's two, block 6's one.
constexpr std::array<double, 2> kBlock3LoadOhms{47000.0, 15400.0};
// Single load on block index 5, the sixth block.
constexpr double kBlock6LoadOhms = 10000.0;
// Blocks at index 4 and above, the last three of seven, are marked slow.
constexpr std::size_t kFirstSlowBlock = 4;

// Stops the program when the counts differ. The message reads like "fast board: FAST_BLOCK_NAMES
// has 6 names, 7 expected". Callers check before indexing, so a short list is never read past its
// end.
void expect_count(const char* what, std::size_t have, std::size_t want) {
    if (have != want) {
        board_data_violation(std::string("fast board: ") + what + " has " + std::to_string(have) + " names, " +
                             std::to_string(want) + " expected");
    }
}

// Builds seven descriptors, each taking name i and a copy of net list i. Later steps attach loads
// by fixed index: 2 for block 3 and 5 for block 6.
std::vector<BlockDesc> make_blocks() {
    const auto names = kBlockNames.names();
    expect_count("FAST_BLOCK_NAMES", names.size(), 7);
    std::vector<BlockDesc> blocks(7);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].name = names[i];
        const auto nets = kBlockNets[i].names();
        blocks[i].nets.assign(nets.begin(), nets.end());
        blocks[i].slow = i >= kFirstSlowBlock;
    }
    const auto loads3 = kBlock3Loads.names();
    const auto targets3 = kBlock3Targets.names();
    expect_count("FAST_BLOCK_3_LOADS", loads3.size(), kBlock3LoadOhms.size());
    expect_count("FAST_BLOCK_3_LOAD_TARGETS", targets3.size(), 1);
    // Names pair with ohms by position. The first load name gets 47000 ohms and the only target;
    // the second gets 15400 ohms and an empty target.
    blocks[2].loads = {BlockLoad{loads3[0], kBlock3LoadOhms[0], targets3[0]},
                       BlockLoad{loads3[1], kBlock3LoadOhms[1], {}}};
    const auto loads6 = kBlock6Loads.names();
    expect_count("FAST_BLOCK_6_LOADS", loads6.size(), 1);
    blocks[5].loads = {BlockLoad{loads6[0], kBlock6LoadOhms, {}}};
    return blocks;
}
// Given the builder function rather than a vector; get() yields the built descriptors.
constinit HiddenCompound<std::vector<BlockDesc>> kBlocks{make_blocks};

FastBoard make_board() {
    FastBoard board;
    for (std::size_t k = 0; k < rt_fast::kRoleCount; ++k) {
        const RoleEntry& role = kRoles[k];
        // split_names cuts at Unicode white space, so a text such as "A B" yields two nets.
        const std::vector<std::string_view> nets = split_names(role.text.text());
        // kTwoNets needs two names and uses both; kToGround and kOneNet need one. A to-ground role
        // gets "0" as its second net and a one-net role an empty view, so text "X" under kToGround
        // becomes {X, 0}.
        const std::size_t want = role.form == kTwoNets ? 2 : 1;
        expect_count(role.key, nets.size(), want);
        board.roles[k] = RoleNets{nets[0], role.form == kTwoNets   ? nets[1]
                                           : role.form == kToGround ? std::string_view("0")
                                                                    : std::string_view()};
    }
    const auto nodes = kNodes.names();
    expect_count("FAST_STAGE_NODES", nodes.size(), rt_fast::kNodeCount);
    // The count check above guarantees exactly kNodeCount names, so every slot of board.nodes is
    // filled.
    for (std::size_t k = 0; k < rt_fast::kNodeCount; ++k) board.nodes[k] = nodes[k];
    board.stage_parts = kStageParts.text();
    const auto caps = kPrewarp.names();
    expect_count("FAST_PREWARP_CAPS", caps.size(), kPrewarpNominal.size());
    // Capacitor name k takes nominal value k, so reordering either list changes which capacitor
    // gets which value.
    for (std::size_t k = 0; k < kPrewarpNominal.size(); ++k) board.prewarp[k] = {caps[k], kPrewarpNominal[k]};
    // Blocks come from kBlocks, the same source fast_board_blocks() returns, rather than from a
    // second make_blocks call.
    board.blocks = kBlocks.get();
    return board;
}
constinit HiddenCompound<FastBoard> kBoard{make_board};

}  // namespace

// Both accessors return what get() yields; any count error surfaces through board_data_violation
// when the data is built.
std::span<const BlockDesc> fast_board_blocks() { return kBlocks.get(); }

const rt_fast::FastBoard& fast_board() { return kBoard.get(); }

}  // namespace solver::board
