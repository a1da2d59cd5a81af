// Extraction of components and nets from the netlist's S-expression tree.
#include "solver/netlist.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "solver/sexp.hpp"

namespace solver {
namespace {

// An element is entry `key` when it is a list whose first element is that atom.
bool is_entry(const Sexp& node, std::string_view key) {
    return node.is_list && !node.items.empty() && !node.items.front().is_list && node.items.front().atom == key;
}

// The first entry `key` among the elements of `list`, if any.
const Sexp* first_entry(const Sexp& list, std::string_view key) {
    for (const Sexp& item : list.items) {
        if (is_entry(item, key)) return &item;
    }
    return nullptr;
}

// Value of an entry: its second element when that is an atom, else empty.
std::string entry_value(const Sexp* entry) {
    if (entry == nullptr || entry->items.size() < 2 || entry->items[1].is_list) return {};
    return entry->items[1].atom;
}

std::string lookup(const Sexp& list, std::string_view key) { return entry_value(first_entry(list, key)); }

std::string strip_leading_slashes(std::string name) {
    const auto first = name.find_first_not_of('/');
    if (first == std::string::npos) return {};
    return name.substr(first);
}

}  // namespace

std::string pin_key(std::string_view ref, std::string_view pin) {
    std::string key;
    key.reserve(ref.size() + pin.size() + 1);
    key.append(ref).append(".").append(pin);
    return key;
}

std::expected<Netlist, std::string> parse_netlist(std::string_view text) {
    auto tree = read_sexpr(text);
    if (!tree) return std::unexpected(std::move(tree.error()));

    const Sexp* components = first_entry(*tree, "components");
    if (components == nullptr) return std::unexpected(std::string("netlist: časť 1"));
    Netlist netlist;
    for (const Sexp& item : components->items) {
        if (!is_entry(item, "comp")) continue;
        NetlistComponent comp;
        comp.ref = lookup(item, "ref");
        comp.value = lookup(item, "value");
        if (const Sexp* lib = first_entry(item, "libsource")) comp.part = lookup(*lib, "part");
        netlist.components.push_back(std::move(comp));
    }

    const Sexp* nets = first_entry(*tree, "nets");
    if (nets == nullptr) return std::unexpected(std::string("netlist: časť 2"));
    for (const Sexp& net : nets->items) {
        if (!is_entry(net, "net")) continue;
        std::string name = strip_leading_slashes(lookup(net, "name"));
        std::vector<std::string> pins;
        for (const Sexp& node : net.items) {
            if (!is_entry(node, "node")) continue;
            std::string key = pin_key(lookup(node, "ref"), lookup(node, "pin"));
            netlist.pin_to_net[key] = name;  // a pin seen before: the last net wins
            pins.push_back(std::move(key));
        }
        netlist.nets[std::move(name)] = std::move(pins);  // a repeated name replaces its pin list
    }
    return netlist;
}

std::expected<Netlist, std::string> parse_netlist_file(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int code = errno != 0 ? errno : ENOENT;
        return std::unexpected(std::error_code(code, std::generic_category()).message());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
    return parse_netlist(buffer.str());
}

std::optional<std::string> next_name_not_in_set(std::span<const NetlistComponent>& rest,
                                                const NetsByRef& nets_by_ref, const NetSet& set) {
    while (!rest.empty()) {
        const NetlistComponent& comp = rest.front();
        rest = rest.subspan(1);
        const auto entry = nets_by_ref.find(comp.ref);
        if (entry == nets_by_ref.end()) return comp.ref;
        for (const std::string& net : entry->second) {
            if (!set.contains(net)) return comp.ref;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> find_net(std::span<const std::string>& rest,
                                      const std::unordered_map<std::string, std::uint64_t>& nodes,
                                      std::optional<std::string>& error) {
    if (rest.empty()) return std::nullopt;
    const std::string& name = rest.front();
    rest = rest.subspan(1);
    const auto it = nodes.find(name);
    if (it == nodes.end()) {
        error = "chýba net " + name;
        rest = {};
        return std::nullopt;
    }
    return it->second;
}

}  // namespace solver
