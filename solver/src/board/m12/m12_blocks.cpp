// Block descriptor sets and component lists of the twin board's three variants.
#include <algorithm>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/m12.hpp"
#include "solver/board/twin_store.hpp"

namespace solver::board {
namespace {

using Blocks = std::vector<BlockDesc>;

// Copies the names into an owned vector so that a BlockDesc can hold the list after the span is
// gone.
std::vector<std::string_view> to_vector(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

// Builds the input, network and output blocks in that order, and the variant builders read them as
// entries 0, 1 and 2, so reordering them changes which block each variant gets. Only the network
// block carries a load, on the output stage's input net.
Blocks make_master() {
    Blocks blocks(3);
    blocks[0].name = input_block_name();
    blocks[0].nets = to_vector(twin_input_block_nets());
    blocks[1].name = network_block_name();
    blocks[1].nets = to_vector(twin_network_block_nets());
    blocks[1].loads = {BlockLoad{twin_output_input_net_name(), kNetworkLoadOhms, {}}};
    blocks[2].name = output_block_name();
    blocks[2].nets = to_vector(twin_output_block_nets());
    return blocks;
}

// The driving net, the common second input, then the master block's nets.
std::vector<std::string_view> driven_nets(std::string_view driving, const BlockDesc& master) {
    std::vector<std::string_view> nets{driving, second_input_net_name()};
    nets.insert(nets.end(), master.nets.begin(), master.nets.end());
    return nets;
}

// The input stage reuses master block 0 as it is, with no driving net put in front of its nets.
Blocks make_input_stage() { return Blocks{twin_master_blocks()[0]}; }

// Keeps the master network block's name and loads, but puts the network input net and the second
// input in front of its nets.
Blocks make_network() {
    const BlockDesc& master = twin_master_blocks()[1];
    BlockDesc block;
    block.name = master.name;
    block.nets = driven_nets(twin_network_input_net_name(), master);
    block.loads = master.loads;
    return Blocks{block};
}

// Like the network block, but it takes no loads from the master, so the output stage has none.
Blocks make_output_stage() {
    const BlockDesc& master = twin_master_blocks()[2];
    BlockDesc block;
    block.name = master.name;
    block.nets = driven_nets(twin_output_input_net_name(), master);
    return Blocks{block};
}

// Each table is built from its builder function, and the three variant builders call
// twin_master_blocks(), so they read kMaster.
constinit HiddenCompound<Blocks> kMaster{make_master};
constinit HiddenCompound<Blocks> kInputStage{make_input_stage};
constinit HiddenCompound<Blocks> kNetwork{make_network};
constinit HiddenCompound<Blocks> kOutputStage{make_output_stage};

// Collects the common nets and the nets of every block of the chosen variant into one NetSet,
// where a repeated net is kept once. It then returns the netlist components outside that set. A
// netlist that fails to parse is reported through board_data_violation.
std::vector<std::string> variant_components(std::uint8_t variant) {
    auto netlist = parse_netlist(twin_netlist_text());
    if (!netlist) board_data_violation("netlist: " + netlist.error());
    NetSet nets;
    for (std::string_view net : common_nets()) nets.emplace(net);
    for (const BlockDesc& block : block_descriptors_twin(variant)) {
        for (std::string_view net : block.nets) nets.emplace(net);
    }
    return components_outside(*netlist, nets);
}
std::vector<std::string> components_0() { return variant_components(0); }
std::vector<std::string> components_1() { return variant_components(1); }
std::vector<std::string> components_2() { return variant_components(2); }
// One entry per variant, in the same order as the cases of block_descriptors_twin.
constinit HiddenCompound<std::vector<std::string>> kComponents[3]{
    HiddenCompound<std::vector<std::string>>{components_0}, HiddenCompound<std::vector<std::string>>{components_1},
    HiddenCompound<std::vector<std::string>>{components_2}};

}  // namespace

std::span<const BlockDesc> twin_master_blocks() { return kMaster.get(); }

// Every variant number above 1 falls to the output stage, so 2 and 7 both return kOutputStage.
std::span<const BlockDesc> block_descriptors_twin(std::uint8_t variant) {
    switch (variant) {
        case 0: return kInputStage.get();
        case 1: return kNetwork.get();
        default: return kOutputStage.get();
    }
}

std::span<const std::string> twin_variant_components(std::uint8_t variant) {
    // Clamps the variant to 2, so variant 5 reads the output stage's list, which matches the
    // default case of block_descriptors_twin.
    return kComponents[std::min<std::uint8_t>(variant, 2)].get();
}

}  // namespace solver::board
