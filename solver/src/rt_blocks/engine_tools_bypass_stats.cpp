// Bypass statistics: per tolerance, how many device observations would have reused their stored point.
#include "solver/rt_blocks/bypass_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace solver {
namespace {

// A device's class index, which picks its entry in the per-class counters, and up to three
// terminal nodes in block-local numbering.
struct Device {
    std::size_t device_class = 0;
    std::array<Node, 3> nodes{};  // node 0 (or a missing third terminal) reads 0.0 V
};

// Maps the element kinds counted for bypass to a class. Diodes with or without series resistance
// share class 0, BJT is 1, PMOS is 2 and NJFET is 3. A two-terminal diode fills its third terminal
// with node 0, and every other kind gives no device and is not counted.
std::optional<Device> as_device(const Element& element) {
    switch (kind_of(element)) {
        case ElementKind::Diode: {
            const auto& d = std::get<Diode>(element);
            return Device{0, {d.a, d.k, 0}};
        }
        case ElementKind::DiodeRs: {
            const auto& d = std::get<DiodeRs>(element);
            return Device{0, {d.a, d.k, 0}};
        }
        case ElementKind::Bjt: {
            const auto& q = std::get<Bjt>(element);
            return Device{1, {q.c, q.b, q.e}};
        }
        case ElementKind::Pmos: {
            const auto& m = std::get<Pmos>(element);
            return Device{2, {m.d, m.g, m.s}};
        }
        case ElementKind::Njfet: {
            const auto& j = std::get<Njfet>(element);
            return Device{3, {j.d, j.g, j.s}};
        }
        default: return std::nullopt;
    }
}

// Fresh memo slots hold NaN, so largest_change reports infinity for them. A device's first
// observation therefore counts as changed for any finite tolerance and stores its voltages.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The largest terminal-voltage change; a difference that is not a number counts as infinitely large.
double largest_change(const std::array<double, 3>& now, const std::array<double, 3>& stored) {
    double change = 0.0;
    for (std::size_t t = 0; t < now.size(); ++t) {
        const double d = std::fabs(now[t] - stored[t]);
        change = std::max(change, std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
    }
    return change;
}

}  // namespace

// Each tolerance gets its own memo list and its own changed/kept pair; the memo lists start empty
// and grow inside observe.
BypassStats BypassStats::create(std::span<const double> tolerances) {
    BypassStats stats;
    stats.tolerances.assign(tolerances.begin(), tolerances.end());
    stats.memo.resize(tolerances.size());
    stats.counters.assign(tolerances.size(), {0, 0});
    return stats;
}

void BypassStats::observe(const BlockEngine& engine) {
    // d numbers devices across all blocks in engine order. Memo slot d refers to the same device
    // between calls only while the block and element order stays the same.
    std::size_t d = 0;
    for (const Block& blk : engine.blocks) {
        const auto voltage = [&blk](Node node) {
            // Node k reads x[k-1]; node 0 and any node past the end of x read 0.0 V.
            return node == 0 || node > blk.x.size() ? 0.0 : blk.x[node - 1];
        };
        for (const Element& element : blk.mna.elements) {
            const auto device = as_device(element);
            if (!device) continue;
            const std::array<double, 3> now{voltage(device->nodes[0]), voltage(device->nodes[1]),
                                            voltage(device->nodes[2])};
            auto& [observed, kept_at_second] = classes[device->device_class];
            for (std::size_t j = 0; j < tolerances.size(); ++j) {
                auto& list = memo[j];
                // A device seen for the first time grows the list to d+1 slots.
                if (list.size() <= d) list.resize(d + 1, {kNan, kNan, kNan});
                auto& [changed, kept] = counters[j];
                // A change above the tolerance stores the new voltages as the reference, while a
                // smaller one keeps the old reference, so drift is measured from the last stored
                // point. Example: tolerance 0.01, stored 0.700, then 0.705 is kept and 0.712
                // counts as changed (0.012).
                if (largest_change(now, list[d]) > tolerances[j]) {
                    list[d] = now;
                    changed += 1;
                } else {
                    kept += 1;
                    // Only reuses at the second tolerance (index 1) count here; with fewer than
                    // two tolerances this never grows.
                    if (j == 1) kept_at_second += 1;
                }
            }
            // Each device adds one observation per call, whatever the number of tolerances.
            observed += 1;
            d += 1;
        }
    }
}

}  // namespace solver
