// Copying element lists and the text form of elements.
#include "solver/element.hpp"

#include <string_view>

#include "solver/number_text.hpp"

namespace solver {
namespace {

// Accumulates "Name { field: value, … }".
class FieldWriter {
public:
    // Starts the text as "Name { ". Fields follow, and `finish` closes it.
    explicit FieldWriter(std::string_view name) : text_(name) { text_ += " { "; }

    FieldWriter& node(std::string_view field, Node value) { return raw(field, std::to_string(value)); }
    // Uses `debug_double`, so 0.5 prints as "0.5", whole values get ".0", and very large or very
    // small values use exponent form.
    FieldWriter& num(std::string_view field, double value) { return raw(field, debug_double(value)); }
    FieldWriter& flag(std::string_view field, bool value) { return raw(field, value ? "true" : "false"); }
    // Prints "Some(x)" or "None".
    FieldWriter& opt(std::string_view field, const std::optional<double>& value) {
        return raw(field, value ? "Some(" + debug_double(*value) + ")" : "None");
    }
    FieldWriter& opt_pair(std::string_view field, const std::optional<std::pair<double, double>>& value) {
        if (!value) return raw(field, "None");
        return raw(field, "Some((" + debug_double(value->first) + ", " + debug_double(value->second) + "))");
    }
    // Prints a comma-separated list in brackets, e.g. "[1.0, 0.5]".
    template <std::size_t N>
    FieldWriter& array(std::string_view field, const std::array<double, N>& values) {
        std::string list = "[";
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) list += ", ";
            list += debug_double(values[i]);
        }
        return raw(field, list + "]");
    }
    std::string finish() { return text_ + " }"; }

private:
    // Every field but the first is preceded by ", ". `first_` records whether a field has already
    // been written. For example, `R` with a=1, b=0, g=0.5 yields "R { a: 1, b: 0, g: 0.5 }".
    FieldWriter& raw(std::string_view field, const std::string& value) {
        if (!first_) text_ += ", ";
        first_ = false;
        text_.append(field).append(": ").append(value);
        return *this;
    }
    std::string text_;
    bool first_ = true;
};

// `std::visit` needs an overload here for each alternative of `Element`. Each overload writes that
// element's nodes first, then its numbers, in a fixed field order.
struct TextVisitor {
    std::string operator()(const R& e) const { return FieldWriter("R").node("a", e.a).node("b", e.b).num("g", e.g).finish(); }
    std::string operator()(const Diode& e) const {
        return FieldWriter("Diode").node("a", e.a).node("k", e.k).num("is_", e.is_).num("n", e.n).opt("vz", e.vz).finish();
    }
    // `lin` is an optional pair and prints as "Some((x, y))" or "None".
    std::string operator()(const Bjt& e) const {
        return FieldWriter("Bjt").node("c", e.c).node("b", e.b).node("e", e.e)
            .num("is_", e.is_).num("nf", e.nf).num("bf", e.bf).num("br", e.br).flag("npn", e.npn)
            .num("nq", e.nq).num("xc", e.xc).num("xb", e.xb).opt_pair("lin", e.lin).finish();
    }
    std::string operator()(const Pmos& e) const {
        return FieldWriter("Pmos").node("d", e.d).node("g", e.g).node("s", e.s)
            .num("kp", e.kp).num("vt", e.vt).num("lambda", e.lambda).finish();
    }
    std::string operator()(const DiodeRs& e) const {
        return FieldWriter("DiodeRs").node("a", e.a).node("k", e.k).num("is_", e.is_).num("n", e.n).num("rs", e.rs).finish();
    }
    std::string operator()(const Njfet& e) const {
        return FieldWriter("Njfet").node("d", e.d).node("g", e.g).node("s", e.s).num("beta", e.beta).num("vp", e.vp)
            .num("lambda", e.lambda).num("ns", e.ns).num("nb", e.nb).num("xn", e.xn).finish();
    }
    std::string operator()(const OpAmp& e) const {
        return FieldWriter("OpAmp").node("p", e.p).node("m", e.m).node("o", e.o)
            .num("gain", e.gain).num("vmax", e.vmax).num("gout", e.gout).finish();
    }
    std::string operator()(const OpAmp2& e) const {
        return FieldWriter("OpAmp2").node("p", e.p).node("m", e.m).node("x", e.x).node("o", e.o)
            .num("gm", e.gm).num("ilim", e.ilim).num("vmax", e.vmax).num("gout", e.gout).num("voff", e.voff)
            .num("vdb", e.vdb).num("kdb", e.kdb).num("vn2", e.vn2).num("xn", e.xn).num("inj", e.inj).finish();
    }
    std::string operator()(const Isrc& e) const { return FieldWriter("Isrc").node("a", e.a).node("b", e.b).num("i", e.i).finish(); }
    std::string operator()(const Noise& e) const {
        return FieldWriter("Noise").node("a", e.a).node("b", e.b).num("s2", e.s2).num("x", e.x).finish();
    }
    std::string operator()(const Noise1f& e) const {
        // `y` is a fixed-size array and is printed in full.
        return FieldWriter("Noise1f").node("a", e.a).node("b", e.b).num("amp2", e.amp2).num("dt", e.dt)
            .num("a0", e.a0).array("y", e.y).num("x", e.x).finish();
    }
    std::string operator()(const Gyr& e) const {
        return FieldWriter("Gyr").node("a", e.a).node("b", e.b).node("c", e.c).node("d", e.d).num("g", e.g).finish();
    }
    std::string operator()(const NlCap& e) const {
        return FieldWriter("NlCap").node("a", e.a).node("b", e.b).num("c0", e.c0).num("q_sat", e.q_sat)
            .num("q_prev", e.q_prev).num("i_prev", e.i_prev).num("k", e.k).finish();
    }
};

}  // namespace

// Returns by value from a const reference, so the caller gets a separate vector of copied
// elements.
std::vector<Element> clone_elements(const std::vector<Element>& elements) { return elements; }

std::string element_text(const Element& element) { return std::visit(TextVisitor{}, element); }

// `is` always uses exponent form, e.g. "1e-14". `nvt` and `rs` use plain decimal, e.g. "0.025".
std::string dio_text(const Dio& dio) {
    return "Dio { is: " + exp_double(dio.is) + ", nvt: " + plain_double(dio.nvt) + ", rs: " + plain_double(dio.rs) + " }";
}

}  // namespace solver
