// Block descriptor sets and component lists of the board's three variants.
#include <algorithm>
#include <array>

#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"

namespace solver::board {
namespace {

using Blocks = std::vector<BlockDesc>;

// Copies the views of the store span into a vector so they can be assigned to a descriptor's nets.
std::vector<std::string_view> to_vector(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

// Block order is fixed: input, network, output, slow. The variant makers below index the master
// set by these positions (0 to 3), so the order must stay. Only the network block carries a load,
// kNetworkLoadOhms at the sw node, and only the last block is marked slow.
Blocks make_master() {
    Blocks blocks(4);
    blocks[0].name = input_block_name();
    blocks[0].nets = to_vector(input_block_nets());
    blocks[1].name = network_block_name();
    blocks[1].nets = to_vector(network_block_nets());
    blocks[1].loads = {BlockLoad{sw_node_name(), kNetworkLoadOhms, {}}};
    blocks[2].name = output_block_name();
    blocks[2].nets = to_vector(output_block_nets());
    blocks[3].name = slow_block_name();
    blocks[3].nets = to_vector(slow_block_nets());
    blocks[3].slow = true;
    return blocks;
}

// The driving net, the common second input, then the master block's nets.
std::vector<std::string_view> driven_nets(std::string_view driving, const BlockDesc& master) {
    std::vector<std::string_view> nets{driving, second_input_net_name()};
    nets.insert(nets.end(), master.nets.begin(), master.nets.end());
    return nets;
}

// Variant 0 is a copy of master block 0, unchanged.
Blocks make_input_stage() { return Blocks{m11_master_blocks()[0]}; }

// Variant 1 copies only the master network block's name and load; its nets are the master's nets
// with the en node and the second input placed in front. Any other field is left at its default.
Blocks make_network() {
    const BlockDesc& master = m11_master_blocks()[1];
    BlockDesc block;
    block.name = master.name;
    block.nets = driven_nets(en_node_name(), master);
    block.loads = {BlockLoad{sw_node_name(), kNetworkLoadOhms, {}}};
    return Blocks{block};
}

// Variant 2 has two blocks: the output block, driven from the sw node, and a slow block. The slow
// block's nets come only from splitting the pk node's name text, not from master block 3's nets.
Blocks make_output_stage() {
    const BlockDesc& master = m11_master_blocks()[2];
    BlockDesc fast;
    fast.name = master.name;
    fast.nets = driven_nets(sw_node_name(), master);
    BlockDesc slow;
    slow.name = m11_master_blocks()[3].name;
    slow.nets = split_names(pk_node_name());
    slow.slow = true;
    return Blocks{fast, slow};
}

// Each set is built by its maker through get(). The variant makers call m11_master_blocks, so
// kMaster is reached from inside them.
constinit HiddenCompound<Blocks> kMaster{make_master};
constinit HiddenCompound<Blocks> kInputStage{make_input_stage};
constinit HiddenCompound<Blocks> kNetwork{make_network};
constinit HiddenCompound<Blocks> kOutputStage{make_output_stage};

struct CommonNets {
    std::array<std::string_view, 3> names;
};
CommonNets make_common() {
    return CommonNets{{third_common_net_name(), positive_supply_net_name(), negative_supply_net_name()}};
}
constinit HiddenCompound<CommonNets> kCommon{make_common};

// A variant's components are those the whole board netlist places outside the union of the common
// nets and every net of the variant's blocks. NetSet emplace collapses nets shared by several
// blocks. A netlist that fails to parse is reported as a board data violation.
std::vector<std::string> variant_components(std::uint8_t variant) {
    auto netlist = parse_netlist(board_netlist_text());
    if (!netlist) board_data_violation("netlist: " + netlist.error());
    NetSet nets;
    for (std::string_view net : common_nets()) nets.emplace(net);
    for (const BlockDesc& block : block_descriptors(variant)) {
        for (std::string_view net : block.nets) nets.emplace(net);
    }
    return components_outside(*netlist, nets);
}
std::vector<std::string> components_0() { return variant_components(0); }
std::vector<std::string> components_1() { return variant_components(1); }
std::vector<std::string> components_2() { return variant_components(2); }
// One list per variant; the array index matches variant_components's argument.
constinit HiddenCompound<std::vector<std::string>> kComponents[3]{
    HiddenCompound<std::vector<std::string>>{components_0}, HiddenCompound<std::vector<std::string>>{components_1},
    HiddenCompound<std::vector<std::string>>{components_2}};

}  // namespace

std::span<const BlockDesc> m11_master_blocks() { return kMaster.get(); }

std::span<const BlockDesc> block_descriptors(std::uint8_t variant) {
    // Any variant above 1 yields the output-stage set. This agrees with m11_variant_components,
    // which clamps to 2.
    switch (variant) {
        case 0: return kInputStage.get();
        case 1: return kNetwork.get();
        default: return kOutputStage.get();
    }
}

std::span<const std::string_view> common_nets() { return kCommon.get().names; }

std::vector<std::string> components_outside(const Netlist& netlist, const NetSet& nets) {
    NetsByRef nets_by_ref;
    // Keys are split at their last dot, so "R1.2" files its net under "R1". A key without a dot is
    // used whole as the reference.
    for (const auto& [key, net] : netlist.pin_to_net) {
        const auto dot = key.rfind('.');
        nets_by_ref[dot == std::string::npos ? key : key.substr(0, dot)].push_back(net);
    }
    std::vector<std::string> out;
    std::span<const NetlistComponent> rest = netlist.components;
    while (auto ref = next_name_not_in_set(rest, nets_by_ref, nets)) out.push_back(std::move(*ref));
    // Sorting whole strings makes the result lexicographic whatever the netlist order was.
    std::stable_sort(out.begin(), out.end());
    return out;
}

std::span<const std::string> m11_variant_components(std::uint8_t variant) {
    return kComponents[std::min<std::uint8_t>(variant, 2)].get();
}

}  // namespace solver::board
