// Text dumps of a block engine for people: element and node tables, and the blocks' LU kernel sources.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "solver/rt_blocks/block_engine.hpp"
#include "solver/rt_blocks/element_roles.hpp"
#include "solver/utf8.hpp"

namespace solver {
namespace {

// Element texts longer than this many characters are cut in the block table.
constexpr std::size_t kElementTextWidth = 60;

// "[a, b, …]"
template <typename Range>
std::string bracketed(const Range& numbers) {
    // Each value goes through std::to_string, and an empty range gives "[]".
    std::string s = "[";
    bool first = true;
    for (const auto v : numbers) {
        if (!first) s += ", ";
        s += std::to_string(v);
        first = false;
    }
    return s + "]";
}

// A companion is the Isrc element at index isrc, preceded by its conductance element at isrc - 1;
// these marks tell the two parts apart.
constexpr std::uint8_t kCompanionSource = 1;
constexpr std::uint8_t kCompanionConductance = 2;

// Per element of the block: which part of a capacitor companion it is (0 for none).
std::vector<std::uint8_t> companion_marks(const Block& blk) {
    std::vector<std::uint8_t> marks(blk.mna.elements.size(), 0);
    for (const Companion& c : blk.companions) {
        // Indices past the element list are ignored, and a companion with isrc 0 marks only its
        // source.
        if (c.isrc < marks.size()) marks[c.isrc] = kCompanionSource;
        if (c.isrc >= 1 && c.isrc - 1 < marks.size()) marks[c.isrc - 1] = kCompanionConductance;
    }
    return marks;
}

// The first `count` characters of a text (whole UTF-8 sequences when the text is valid).
std::string first_characters(const std::string& text, std::size_t count) {
    // Text that is not valid UTF-8 is cut at count bytes instead.
    if (first_invalid_utf8(text)) return text.substr(0, count);
    std::size_t pos = 0;
    // Each decode moves pos past one whole sequence, and the loop stops early at the end of the
    // text.
    for (std::size_t k = 0; k < count && pos < text.size(); ++k) decode_utf8_at(text, pos);
    return text.substr(0, pos);
}

// Resistance in whole ohms from a conductance, e.g. g = 0.0022 gives 1/g ≈ 454.5, printed as
// "455".
std::string whole_ohms(double g) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", 1.0 / g);
    return buf;
}

// The node-table label of an element; empty for a companion's conductance element.
std::string label_of(const Element& element, std::uint8_t companion_mark) {
    // A companion's source shows as C and its conductance R returns empty, which node_table skips;
    // plain resistors show their ohms.
    switch (kind_of(element)) {
        case ElementKind::R:
            return companion_mark == kCompanionConductance ? std::string() : "R" + whole_ohms(std::get<R>(element).g);
        case ElementKind::Isrc: return companion_mark == kCompanionSource ? "C" : "I";
        case ElementKind::Diode: return "D";
        case ElementKind::DiodeRs: return "Drs";
        case ElementKind::Bjt: return "Q";
        case ElementKind::Pmos: return "M";
        case ElementKind::Njfet: return "J";
        case ElementKind::OpAmp:
        case ElementKind::OpAmp2: return "U";
        case ElementKind::Gyr: return "G";
        case ElementKind::Noise:
        case ElementKind::Noise1f: return "N";
        case ElementKind::NlCap: return "NC";
    }
    // Any kind not listed above gives an empty label.
    return {};
}

// "lu_" and the name with every character other than an ASCII letter or digit replaced by "_".
std::string kernel_name(std::string_view name) {
    std::string out = "lu_";
    const auto plain = [](char32_t c) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
    };
    // Valid UTF-8 is read one code point at a time, so a multibyte character becomes a single "_";
    // otherwise each byte is replaced on its own. Example: "é1" gives "lu__1".
    const bool valid = !first_invalid_utf8(name);
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = valid ? decode_utf8_at(name, pos) : static_cast<unsigned char>(name[pos++]);
        out += plain(c) ? static_cast<char>(c) : '_';
    }
    return out;
}

}  // namespace

// One tab-separated line per element: block name, element index, terminal nodes, "[C] " for either
// part of a companion, and the cut element text. Each block ends with a "pins" line listing its
// port sources' element indices.
std::vector<std::string> BlockEngine::block_table() const {
    std::vector<std::string> lines;
    for (const Block& blk : blocks) {
        const std::string name(blk.name);
        const auto marks = companion_marks(blk);
        const auto& elements = blk.mna.elements;
        for (std::size_t p = 0; p < elements.size(); ++p) {
            const NodeList nodes = terminal_nodes(elements[p]);
            lines.push_back(name + "\t" + std::to_string(p) + "\t" + bracketed(nodes.view()) + "\t" +
                            (marks[p] != 0 ? "[C] " : "") +
                            first_characters(element_text(elements[p]), kElementTextWidth));
        }
        std::vector<std::uint64_t> pins;
        pins.reserve(blk.port_sources.size());
        for (const PortSource& port : blk.port_sources) pins.push_back(port.elem);
        lines.push_back(name + "\tpins " + bracketed(pins));
    }
    return lines;
}

// One line per local node 1..n of each block: block name, node number, "own" when an owned-node
// entry has that local number (else "ext"), and the space-joined labels of the elements touching
// it, e.g. "amp\t3\town\tR1000 Q C".
std::vector<std::string> BlockEngine::node_table() const {
    std::vector<std::string> lines;
    for (const Block& blk : blocks) {
        const std::string name(blk.name);
        const std::uint64_t n = blk.mna.n;
        // Slot 0 is ground; it collects labels but is never printed. Nodes above n are dropped by
        // add.
        std::vector<std::vector<std::string>> labels(n + 1);
        const auto add = [&](Node node, const std::string& label) {
            if (node <= n) labels[node].push_back(label);
        };
        const auto marks = companion_marks(blk);
        const auto& elements = blk.mna.elements;
        for (std::size_t p = 0; p < elements.size(); ++p) {
            const std::string label = label_of(elements[p], marks[p]);
            if (label.empty()) continue;
            const NodeList nodes = terminal_nodes(elements[p]);
            for (const Node node : nodes.view()) add(node, label);
        }
        for (const PortSource& port : blk.port_sources) {
            if (port.elem < elements.size()) {
                // A port source that is an Isrc adds "P" at its a terminal; out-of-range indices
                // and other kinds add nothing.
                if (const auto* src = std::get_if<Isrc>(&elements[port.elem])) add(src->a, "P");
            }
        }
        for (std::uint64_t k = 1; k <= n; ++k) {
            // A linear scan per node, so the cost grows with n times the number of owned nodes.
            const bool owned = std::any_of(blk.owned_nodes.begin(), blk.owned_nodes.end(),
                                           [k](const OwnedNode& o) { return o.local == k; });
            std::string joined;
            for (const std::string& label : labels[k]) {
                if (!joined.empty()) joined += ' ';
                joined += label;
            }
            lines.push_back(name + "\t" + std::to_string(k) + "\t" + (owned ? "own" : "ext") + "\t" + joined);
        }
    }
    return lines;
}

std::vector<KernelSource> BlockEngine::kernel_sources() const {
    std::vector<KernelSource> out;
    for (const Block& blk : blocks) {
        // Blocks without an LU plan give no entry, so an entry's index need not equal its block's
        // index. has_kernel tells whether the plan also holds a kernel.
        if (!blk.ws.plan) continue;
        const FixedLu& plan = *blk.ws.plan;
        out.push_back(KernelSource{
            .block = std::string(blk.name),
            .source = plan.emit_kernel_source(kernel_name(blk.name)),
            .fingerprint = plan.fingerprint(),
            .has_kernel = plan.kernel.has_value(),
        });
    }
    return out;
}

}  // namespace solver
