// Builds small netlist texts for elaboration tests from components and their pin connections.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"

namespace solver::testing {

class FixtureBoard {
public:
    using Pins = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // A component with its value text, part text and (pin, net) connections.
    FixtureBoard& comp(std::string_view ref, std::string_view value, std::string_view part, Pins pins) {
        comps_ += "(comp (ref \"" + std::string(ref) + "\") (value \"" + std::string(value) +
                  "\") (libsource (part \"" + std::string(part) + "\")))\n";
        for (const auto& [pin, net] : pins) nets_[std::string(net)].emplace_back(ref, pin);
        return *this;
    }

    // A net without connections (for sources and inputs).
    FixtureBoard& net(std::string_view name) {
        nets_[std::string(name)];
        return *this;
    }

    std::string text() const {
        std::string nets;
        for (const auto& [name, pins] : nets_) {
            nets += "(net (name \"/" + name + "\")";
            for (const auto& [ref, pin] : pins) nets += " (node (ref \"" + ref + "\") (pin \"" + pin + "\"))";
            nets += ")\n";
        }
        return "(export (components\n" + comps_ + ") (nets\n" + nets + "))";
    }

    Circuit circuit() const {
        auto netlist = parse_netlist(text());
        EXPECT_TRUE(netlist) << (netlist ? "" : netlist.error());
        return number_nodes(netlist ? std::move(*netlist) : Netlist{});
    }

private:
    std::string comps_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> nets_;
};

}  // namespace solver::testing
