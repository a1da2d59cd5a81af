// The C++ source text of a straight-line kernel for one plan.
#include <cstdio>

#include "solver/mna/fixed_lu.hpp"

namespace solver {
namespace {

std::string hex64(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

std::string FixedLu::emit_kernel_source(std::string_view name) const {
    const std::string fn(name);
    std::string s;
    s += "// LU kernel for plan fingerprint " + hex64(fingerprint()) + ", n = " + num(n) +
         ". Generated text: do not edit by hand.\n";
    s += "#include <cmath>\n#include <cstdlib>\n#include <span>\n\n";
    s += "bool " + fn + "(std::span<double> jm, std::span<double> f, double floor) {\n";
    s += "    if (jm.size() < " + num(n * n) + "u || f.size() < " + num(n) + "u) std::abort();\n";
    s += "    double d = 0.0;\n    double m = 0.0;\n";
    s += "    (void)d;\n    (void)m;\n    (void)floor;\n";
    for (const PivotRecord& pr : piv) {
        s += "    d = jm[" + num(pr.diag) + "];\n";
        s += "    if (std::fabs(d) < floor) return false;\n";
        for (std::uint32_t t = pr.rows_lo; t < pr.rows_hi; ++t) {
            const RowTriplet& rt = rows[t];
            s += "    m = jm[" + num(rt.mi) + "] / d;\n    if (m != 0.0) {\n";
            for (std::uint32_t c = pr.cks_lo; c < pr.cks_hi; ++c) {
                s += "        jm[" + num(rt.pjn + cks[c]) + "] -= m * jm[" + num(pr.pin + cks[c]) + "];\n";
            }
            s += "        f[" + num(rt.pj) + "] -= m * f[" + num(pr.pi) + "];\n    }\n";
        }
    }
    for (std::size_t k = piv.size(); k-- > 0;) {
        const PivotRecord& pr = piv[k];
        s += "    m = f[" + num(pr.pi) + "];\n";
        for (std::uint32_t i = pr.cks_lo; i < pr.cks_hi; ++i) {
            s += "    m -= jm[" + num(pr.pin + cks[i]) + "] * f[" + num(pks[i]) + "];\n";
        }
        s += "    f[" + num(pr.pi) + "] = m / jm[" + num(pr.diag) + "];\n";
    }
    s += "    return true;\n}\n";
    return s;
}

}  // namespace solver
