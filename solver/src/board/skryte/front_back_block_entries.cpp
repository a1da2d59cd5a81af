// Block descriptor sets of the front/back board: names and nets from the hidden store, the
// load resistances and slow flags as plain numbers.
#include <array>
#include <span>
#include <vector>

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/skryte.hpp"
#include "solver/front_back/front_back_blocks.hpp"

namespace solver::board {
namespace {

// Builds the three block descriptor sets of the front/back board: a front set of seven blocks, a
// front set of nine and a back set of five. Each block's name and nets come from numbered
// HiddenText and HiddenList entries, gathered into pointer arrays in index order. blocks_of turns
// a names array and a nets array of equal length into descriptors, and the make_* builders then
// add load resistances and slow flags by fixed block index. Each set sits in a HiddenCompound
// given its builder, and fb_no_predict_block returns one more name text.
constinit HiddenText kF7Name0{raw::FB_F7_0_NAME};
constinit HiddenText kF7Nets0Text{raw::FB_F7_0_NETS};
constinit HiddenList kF7Nets0{kF7Nets0Text};
constinit HiddenText kF7Name1{raw::FB_F7_1_NAME};
constinit HiddenText kF7Nets1Text{raw::FB_F7_1_NETS};
constinit HiddenList kF7Nets1{kF7Nets1Text};
constinit HiddenText kF7Name2{raw::FB_F7_2_NAME};
constinit HiddenText kF7Nets2Text{raw::FB_F7_2_NETS};
constinit HiddenList kF7Nets2{kF7Nets2Text};
constinit HiddenText kF7Name3{raw::FB_F7_3_NAME};
constinit HiddenText kF7Nets3Text{raw::FB_F7_3_NETS};
constinit HiddenList kF7Nets3{kF7Nets3Text};
constinit HiddenText kF7Name4{raw::FB_F7_4_NAME};
constinit HiddenText kF7Nets4Text{raw::FB_F7_4_NETS};
constinit HiddenList kF7Nets4{kF7Nets4Text};
constinit HiddenText kF7Name5{raw::FB_F7_5_NAME};
constinit HiddenText kF7Nets5Text{raw::FB_F7_5_NETS};
constinit HiddenList kF7Nets5{kF7Nets5Text};
constinit HiddenText kF7Name6{raw::FB_F7_6_NAME};
constinit HiddenText kF7Nets6Text{raw::FB_F7_6_NETS};
constinit HiddenList kF7Nets6{kF7Nets6Text};
constinit HiddenText kF9Name0{raw::FB_F9_0_NAME};
constinit HiddenText kF9Nets0Text{raw::FB_F9_0_NETS};
constinit HiddenList kF9Nets0{kF9Nets0Text};
constinit HiddenText kF9Name1{raw::FB_F9_1_NAME};
constinit HiddenText kF9Nets1Text{raw::FB_F9_1_NETS};
constinit HiddenList kF9Nets1{kF9Nets1Text};
constinit HiddenText kF9Name2{raw::FB_F9_2_NAME};
constinit HiddenText kF9Nets2Text{raw::FB_F9_2_NETS};
constinit HiddenList kF9Nets2{kF9Nets2Text};
constinit HiddenText kF9Name3{raw::FB_F9_3_NAME};
constinit HiddenText kF9Nets3Text{raw::FB_F9_3_NETS};
constinit HiddenList kF9Nets3{kF9Nets3Text};
constinit HiddenText kF9Name4{raw::FB_F9_4_NAME};
constinit HiddenText kF9Nets4Text{raw::FB_F9_4_NETS};
constinit HiddenList kF9Nets4{kF9Nets4Text};
constinit HiddenText kF9Name5{raw::FB_F9_5_NAME};
constinit HiddenText kF9Nets5Text{raw::FB_F9_5_NETS};
constinit HiddenList kF9Nets5{kF9Nets5Text};
constinit HiddenText kF9Name6{raw::FB_F9_6_NAME};
constinit HiddenText kF9Nets6Text{raw::FB_F9_6_NETS};
constinit HiddenList kF9Nets6{kF9Nets6Text};
constinit HiddenText kF9Name7{raw::FB_F9_7_NAME};
constinit HiddenText kF9Nets7Text{raw::FB_F9_7_NETS};
constinit HiddenList kF9Nets7{kF9Nets7Text};
constinit HiddenText kF9Name8{raw::FB_F9_8_NAME};
constinit HiddenText kF9Nets8Text{raw::FB_F9_8_NETS};
constinit HiddenList kF9Nets8{kF9Nets8Text};
constinit HiddenText kB5Name0{raw::FB_B5_0_NAME};
constinit HiddenText kB5Nets0Text{raw::FB_B5_0_NETS};
constinit HiddenList kB5Nets0{kB5Nets0Text};
constinit HiddenText kB5Name1{raw::FB_B5_1_NAME};
constinit HiddenText kB5Nets1Text{raw::FB_B5_1_NETS};
constinit HiddenList kB5Nets1{kB5Nets1Text};
constinit HiddenText kB5Name2{raw::FB_B5_2_NAME};
constinit HiddenText kB5Nets2Text{raw::FB_B5_2_NETS};
constinit HiddenList kB5Nets2{kB5Nets2Text};
constinit HiddenText kB5Name3{raw::FB_B5_3_NAME};
constinit HiddenText kB5Nets3Text{raw::FB_B5_3_NETS};
constinit HiddenList kB5Nets3{kB5Nets3Text};
constinit HiddenText kB5Name4{raw::FB_B5_4_NAME};
constinit HiddenText kB5Nets4Text{raw::FB_B5_4_NETS};
constinit HiddenList kB5Nets4{kB5Nets4Text};
// Load texts exist only for block index 3 of the two front sets.
constinit HiddenText kF7Loads3Text{raw::FB_F7_3_LOADS};
constinit HiddenList kF7Loads3{kF7Loads3Text};
constinit HiddenText kF9Loads3Text{raw::FB_F9_3_LOADS};
constinit HiddenList kF9Loads3{kF9Loads3Text};
constinit HiddenText kNoPredict{raw::FB_NO_PREDICT_BLOCK};

// These arrays put the numbered entries in block order. Their lengths of 7, 9 and 5 set each set's
// size through blocks_of's template parameter.
const std::array<const HiddenText*, 7> kF7Names{&kF7Name0, &kF7Name1, &kF7Name2, &kF7Name3, &kF7Name4, &kF7Name5, &kF7Name6};
const std::array<const HiddenList*, 7> kF7Nets{&kF7Nets0, &kF7Nets1, &kF7Nets2, &kF7Nets3, &kF7Nets4, &kF7Nets5, &kF7Nets6};
const std::array<const HiddenText*, 9> kF9Names{&kF9Name0, &kF9Name1, &kF9Name2, &kF9Name3, &kF9Name4, &kF9Name5, &kF9Name6, &kF9Name7, &kF9Name8};
const std::array<const HiddenList*, 9> kF9Nets{&kF9Nets0, &kF9Nets1, &kF9Nets2, &kF9Nets3, &kF9Nets4, &kF9Nets5, &kF9Nets6, &kF9Nets7, &kF9Nets8};
const std::array<const HiddenText*, 5> kB5Names{&kB5Name0, &kB5Name1, &kB5Name2, &kB5Name3, &kB5Name4};
const std::array<const HiddenList*, 5> kB5Nets{&kB5Nets0, &kB5Nets1, &kB5Nets2, &kB5Nets3, &kB5Nets4};

using Blocks = std::vector<BlockDesc>;

// N comes from the array type, so the names and nets arrays must be the same length at compile
// time. Block k takes name k and a copy of net list k. Loads and slow stay as BlockDesc's defaults
// for the builders to change.
template <std::size_t N>
Blocks blocks_of(const std::array<const HiddenText*, N>& names, const std::array<const HiddenList*, N>& nets) {
    Blocks blocks(N);
    for (std::size_t k = 0; k < N; ++k) {
        blocks[k].name = names[k]->text();
        blocks[k].nets.assign(nets[k]->names().begin(), nets[k]->names().end());
    }
    return blocks;
}

// Loads of a block: its hidden (net, target) pairs with the given resistances.
std::vector<BlockLoad> loads_of(const HiddenList& pairs, std::span<const double> ohms) {
    // Needs exactly two names per resistance, or the program stops. Pair k takes names 2k and
    // 2k+1, so with ohms {470000, 33000} the names [a, b, c, d] give loads (a, 470000, b) and (c,
    // 33000, d).
    const auto names = pairs.names();
    if (names.size() != 2 * ohms.size()) board_data_violation("front/back block loads");
    std::vector<BlockLoad> loads;
    for (std::size_t k = 0; k < ohms.size(); ++k) loads.push_back(BlockLoad{names[2 * k], ohms[k], names[2 * k + 1]});
    return loads;
}

// In the seven-block front set, only block index 3 (the fourth block) gets a load: one of 33000
// ohms.
Blocks make_front_7() {
    Blocks blocks = blocks_of(kF7Names, kF7Nets);
    blocks[3].loads = loads_of(kF7Loads3, std::array{33000.0});
    return blocks;
}

// In the nine-block set, block index 3 gets two loads and indexes 6 and 7 are marked slow. The
// other blocks keep their defaults.
Blocks make_front_9() {
    Blocks blocks = blocks_of(kF9Names, kF9Nets);
    blocks[3].loads = loads_of(kF9Loads3, std::array{470000.0, 33000.0});
    blocks[6].slow = true;
    blocks[7].slow = true;
    return blocks;
}

// The back set gets no loads or slow flags.
Blocks make_back_5() { return blocks_of(kB5Names, kB5Nets); }

// Each set is held with its builder function; the accessors below return get() of these objects as
// spans.
constinit HiddenCompound<Blocks> kFront7{make_front_7};
constinit HiddenCompound<Blocks> kFront9{make_front_9};
constinit HiddenCompound<Blocks> kBack5{make_back_5};

}  // namespace

std::span<const BlockDesc> fb_front_blocks_7() { return kFront7.get(); }
std::span<const BlockDesc> fb_front_blocks_9() { return kFront9.get(); }
std::span<const BlockDesc> fb_back_blocks_5() { return kBack5.get(); }
// A single block name, read as plain text and kept apart from the descriptor sets.
std::string_view fb_no_predict_block() { return kNoPredict.text(); }

}  // namespace solver::board
