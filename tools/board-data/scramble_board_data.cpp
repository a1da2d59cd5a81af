// Build-time tool: scrambles the boards' names and netlists into one C++ header of byte runs.
//
// Usage: scramble-board-data OUTPUT_HEADER (NAMES_FILE NETLIST_FILE NETLIST_KEY)...
// One triple per board. A names file holds "KEY: text" lines; a line starting
// with white space continues the entry above it after a line break; '#' starts
// a comment line. Keys are unique across all boards. Identical texts share one
// byte run. Every key becomes a `std::span<const std::uint8_t>` named after it;
// each netlist becomes the entry named by its NETLIST_KEY.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/board/skryte_scheme.hpp"

namespace {

std::string read_file(const char* path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool parse_names(const std::string& text, std::vector<std::pair<std::string, std::string>>& entries,
                 std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == ' ' || line[0] == '\t') {
            if (entries.empty()) {
                error = "line " + std::to_string(number) + ": continuation without an entry";
                return false;
            }
            const auto start = line.find_first_not_of(" \t");
            entries.back().second += "\n" + (start == std::string::npos ? std::string() : line.substr(start));
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            error = "line " + std::to_string(number) + ": expected KEY: text";
            return false;
        }
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        for (const auto& entry : entries) {
            if (entry.first == key) {
                error = "line " + std::to_string(number) + ": key " + key + " given twice";
                return false;
            }
        }
        entries.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::cerr << "usage: scramble-board-data OUTPUT_HEADER (NAMES_FILE NETLIST_FILE NETLIST_KEY)...\n";
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (int board = 2; board + 2 < argc; board += 3) {
        bool ok_names = false;
        bool ok_netlist = false;
        const std::string names = read_file(argv[board], ok_names);
        const std::string netlist = read_file(argv[board + 1], ok_netlist);
        if (!ok_names || !ok_netlist) {
            std::cerr << "scramble-board-data: cannot read " << (ok_names ? argv[board + 1] : argv[board]) << "\n";
            return 1;
        }
        std::vector<std::pair<std::string, std::string>> own;
        std::string error;
        if (!parse_names(names, own, error)) {
            std::cerr << argv[board] << ": " << error << "\n";
            return 1;
        }
        own.emplace_back(argv[board + 2], netlist);
        for (auto& entry : own) {
            for (const auto& earlier : entries) {
                if (earlier.first == entry.first) {
                    std::cerr << argv[board] << ": key " << entry.first << " already given by another board\n";
                    return 1;
                }
            }
            entries.push_back(std::move(entry));
        }
    }

    std::map<std::string, std::size_t> run_of_text;  // identical texts are stored once
    std::vector<const std::string*> runs;
    std::ostringstream out;
    out << "// Generated at build time from tools/board-data by scramble-board-data. Do not edit.\n"
           "#pragma once\n\n#include <cstdint>\n#include <span>\n\nnamespace solver::board::raw {\n\n";
    for (const auto& [key, text] : entries) {
        if (text.empty() || run_of_text.contains(text)) continue;
        run_of_text.emplace(text, runs.size());
        const std::size_t index = runs.size();
        runs.push_back(&text);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        solver::board::skryte_apply(bytes.data(), bytes.data(), bytes.size());
        out << "inline constexpr std::uint8_t kRun" << index << "[" << bytes.size() << "] = {";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i % 20 == 0) out << "\n   ";
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02x,", bytes[i]);
            out << hex;
        }
        out << "\n};\n";
    }
    out << "\n";
    for (const auto& [key, text] : entries) {
        out << "inline constexpr std::span<const std::uint8_t> " << key;
        if (text.empty()) {
            out << "{};\n";
        } else {
            out << "{kRun" << run_of_text.at(text) << "};\n";
        }
    }
    // Every entry by key, for the tests that check the round trip against the plain data.
    out << "\nstruct NamedRun {\n    const char* key;\n    std::span<const std::uint8_t> run;\n};\n"
           "inline constexpr NamedRun kAllRuns[] = {\n";
    for (const auto& entry : entries) out << "    {\"" << entry.first << "\", " << entry.first << "},\n";
    out << "};\n\n}  // namespace solver::board::raw\n";

    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file) {
        std::cerr << "scramble-board-data: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
