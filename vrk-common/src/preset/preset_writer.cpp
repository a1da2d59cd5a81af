// The preset writer: exact two-space layout, shortest float texts, JSON string escaping.
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <system_error>

#include "vrk-common/preset/preset_json.hpp"

namespace vrk {

// NaN and infinity give nothing. to_chars without a format gives the shortest text that reads back
// as the same float. For example, 3.0f gives "3", which becomes "3.0", and 1e+20f gives "1e+20",
// which becomes "1.0e+20".
std::optional<std::string> f32_to_json(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc{}) return std::nullopt;
    std::string text(buf, end);
    // Integral values keep a zero fraction so that the number reads as a float everywhere.
    const auto exponent = text.find('e');
    const auto mantissa_end = exponent == std::string::npos ? text.size() : exponent;
    if (text.find('.') == std::string::npos) text.insert(mantissa_end, ".0");
    return text;
}

// Applies the strict rules: no overlong forms, no surrogates, nothing above U+10FFFF and no
// sequence cut off at the end. Lead bytes 0x80–0xC1 and 0xF5–0xFF fail at once.
bool is_valid_utf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        // Only the second byte has a narrowed range for some lead bytes; e.g. E0 80 80 fails
        // because 0x80 is below 0xA0.
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;        // no overlong forms
            if (c == 0xED) hi = 0x9F;        // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
        } else {
            return false;
        }
        // All more+1 bytes of the sequence must lie before end.
        if (end - p <= more) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

namespace {

void append_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += fmt::format("\\u{:04x}", c);
            else out += ch;
        }
    }
    out += '"';
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(2 * level), ' '); }

// Visitor for one parameter value; id serves only the error message, which is set whenever a call
// returns false.
struct ValueWriter {
    std::string& out;
    std::string_view id;
    std::string error;

    bool operator()(float v) {
        const auto text = f32_to_json(v);
        if (!text) {
            error = fmt::format("zápis: hodnota parametra {} nie je konečné číslo", id);
            return false;
        }
        out += *text;
        return true;
    }
    bool operator()(std::int32_t v) {
        out += std::to_string(v);
        return true;
    }
    bool operator()(bool v) {
        out += v ? "true" : "false";
        return true;
    }
    bool operator()(const std::string& v) {
        if (!is_valid_utf8(v)) {
            error = fmt::format("zápis: hodnota parametra {} nie je platný text UTF-8", id);
            return false;
        }
        append_string(out, v);
        return true;
    }
};

}  // namespace

// Writes members in a fixed order with two-space indents, and writes parameters in the map's
// iteration order, each as an object with one member keyed by its type tag. Non-UTF-8 texts or ids
// and non-finite floats return an error. For example, float param "gain" 0.5 becomes "gain": {
// "<tag>": 0.5 } over three lines.
std::expected<std::string, std::string> write_preset(const Preset& preset) {
    for (const std::string_view text : {std::string_view{preset.format}, std::string_view{preset.plugin},
                                        std::string_view{preset.name}, std::string_view{preset.category},
                                        std::string_view{preset.note}})
        if (!is_valid_utf8(text)) return std::unexpected("zápis: text presetu nie je platný text UTF-8");

    std::string out = "{\n";
    const auto member = [&](std::string_view key) {
        indent(out, 1);
        append_string(out, key);
        out += ": ";
    };
    member("format");
    append_string(out, preset.format);
    out += ",\n";
    member("format_version");
    out += std::to_string(preset.format_version);
    out += ",\n";
    member("plugin");
    append_string(out, preset.plugin);
    out += ",\n";
    member("name");
    append_string(out, preset.name);
    out += ",\n";
    member("category");
    append_string(out, preset.category);
    out += ",\n";
    member("note");
    append_string(out, preset.note);
    out += ",\n";
    member("params");
    // An empty map is written inline as {} rather than split over lines.
    if (preset.params.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        bool first = true;
        for (const auto& [id, value] : preset.params) {
            if (!is_valid_utf8(id)) return std::unexpected("zápis: id parametra nie je platný text UTF-8");
            if (!first) out += ",\n";
            first = false;
            indent(out, 2);
            append_string(out, id);
            out += ": {\n";
            indent(out, 3);
            append_string(out, pfw::tag_of(value));
            out += ": ";
            ValueWriter writer{out, id, {}};
            if (!std::visit(writer, value)) return std::unexpected(std::move(writer.error));
            out += '\n';
            indent(out, 2);
            out += '}';
        }
        out += '\n';
        indent(out, 1);
        out += '}';
    }
    // The document ends at the closing brace, with no trailing newline.
    out += "\n}";
    return out;
}

}  // namespace vrk
