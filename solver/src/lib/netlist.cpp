// Extraction of components and nets from the netlist's S-expression tree.
#include "solver/netlist.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "solver/sexp.hpp"
#include "solver/sexp_lookup.hpp"

namespace solver {
namespace {

// Value of the first entry `key` of `list`; empty when it has none or it is not an atom.
std::string lookup(const Sexp& list, std::string_view key) { return sexp_child_value(list, key).value_or(""); }

// True only for a list whose first item is an atom equal to `key`.
bool is_entry(const Sexp& node, std::string_view key) {
    return node.is_list && !node.items.empty() && !node.items.front().is_list && node.items.front().atom == key;
}

// "/VCC" becomes "VCC". A name made only of slashes becomes empty.
std::string strip_leading_slashes(std::string name) {
    const auto first = name.find_first_not_of('/');
    if (first == std::string::npos) return {};
    return name.substr(first);
}

}  // namespace

// For example, "R1" and "2" give "R1.2". `pin_to_net` and `pin_node` use this same form.
std::string pin_key(std::string_view ref, std::string_view pin) {
    std::string key;
    key.reserve(ref.size() + pin.size() + 1);
    key.append(ref).append(".").append(pin);
    return key;
}

// The components section must come first and the nets section second. Either one missing is an
// error. Entries of other kinds are ignored, and absent fields become empty strings.
std::expected<Netlist, std::string> parse_netlist(std::string_view text) {
    auto tree = read_sexpr(text);
    if (!tree) return std::unexpected(std::move(tree.error()));

    const Sexp* components = sexp_child(*tree, "components");
    if (components == nullptr) return std::unexpected(std::string("netlist: časť 1"));
    Netlist netlist;
    for (const Sexp& item : components->items) {
        if (!is_entry(item, "comp")) continue;
        NetlistComponent comp;
        comp.ref = lookup(item, "ref");
        comp.value = lookup(item, "value");
        // Without a libsource the part stays empty, and `elaborate` skips such components.
        if (const Sexp* lib = sexp_child(item, "libsource")) comp.part = lookup(*lib, "part");
        netlist.components.push_back(std::move(comp));
    }

    const Sexp* nets = sexp_child(*tree, "nets");
    if (nets == nullptr) return std::unexpected(std::string("netlist: časť 2"));
    for (const Sexp& net : nets->items) {
        if (!is_entry(net, "net")) continue;
        // Net names are stored without their leading slashes.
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
    // Clears `errno` so a stale value is not reported. If opening fails without setting it,
    // ENOENT's message is used.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int code = errno != 0 ? errno : ENOENT;
        return std::unexpected(std::error_code(code, std::generic_category()).message());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // A failed read reports the generic I/O error message.
    if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
    return parse_netlist(buffer.str());
}

// Consumes `rest` up to and including the returned component, so repeated calls continue from
// there. Returns the ref of the first component that has no entry in `nets_by_ref` or has a net
// outside `set`. Returns nullopt when `rest` runs out.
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

// Consumes one name. An unknown name sets `error` and empties `rest`, so later calls return
// nullopt. An empty `rest` leaves `error` untouched, which lets the caller tell the end apart from
// a failure.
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
