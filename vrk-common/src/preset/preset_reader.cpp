// The preset reader: the JSON library's event parser with this format's own checks on top.
//
// The library accepts a byte-order mark, keeps the last of duplicate keys and has no nesting
// limit; the handler below refuses all three and builds the `Preset` as the events arrive.
#include <array>
#include <bitset>
#include <charconv>
#include <climits>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "vrk-common/preset/preset_json.hpp"

namespace vrk {

std::optional<float> f32_from_json(std::string_view token) {
    float value = 0.0f;
    const auto* const first = token.data();
    const auto* const last = first + token.size();
    // A token that fits a float is returned as parsed. Any error other than out of range, such as
    // trailing text, is refused.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc{} && end == last) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: a magnitude below the smallest float reads as a signed zero, one above the
    // largest float is refused (it would become an infinity).
    long double wide = 0.0L;
    // Re-reading in long double settles the range: 1e-50 fits there with a magnitude below 1 and
    // becomes 0.0f with its sign. 1e50 also fits but is not below 1, so it is refused.
    const auto [wide_end, wide_ec] = std::from_chars(first, last, wide);
    if (wide_ec == std::errc{} && wide_end == last && std::fabs(wide) < 1.0L)
        return std::copysign(0.0f, static_cast<float>(wide));
    // When even long double overflows, a negative exponent means a tiny magnitude: 1e-5000 gives
    // 0.0f and -1e-5000 gives -0.0f. 1e5000 falls through and is refused.
    if (wide_ec == std::errc::result_out_of_range &&
        (token.find("e-") != std::string_view::npos || token.find("E-") != std::string_view::npos))
        return token.starts_with('-') ? -0.0f : 0.0f;
    return std::nullopt;
}

namespace {

using json = nlohmann::json;

constexpr std::size_t MAX_DEPTH = 128;
constexpr std::size_t FIELD_COUNT = 7;
// The order of FIELDS matches the Field values and is also the element order of the array form.
constexpr std::array<std::string_view, FIELD_COUNT> FIELDS = {"format", "format_version", "plugin", "name",
                                                              "category", "note", "params"};
// IGNORED marks an unknown document key whose value is skipped; NONE means the next event must be
// a key.
enum Field : int { FORMAT, VERSION, PLUGIN, NAME, CATEGORY, NOTE, PARAMS, IGNORED = -2, NONE = -1 };
// A tag's index here is what tag() returns: 0 for f32, 1 for i32, 2 for bool and 3 for string.
constexpr std::array<std::string_view, 4> TAGS = {"f32", "i32", "bool", "string"};

// Reads the text byte by byte and remembers how far the parser got, for the fault position.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char* begin = nullptr;
    std::size_t* furthest = nullptr;

    // Only dereferencing records progress, so furthest is the largest offset the parser has looked
    // at, for example 9 after reading the tenth byte.
    reference operator*() const {
        const auto at = static_cast<std::size_t>(p - begin);
        if (at > *furthest) *furthest = at;
        return *p;
    }
    CountingIterator& operator++() {
        ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++p;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

// The JSON library calls these SAX callbacks; each returns false to stop the parse, with fault
// holding the reason. A stack of frames, one per open object or array, tells every callback what
// value is expected next.
class PresetHandler {
public:
    Preset preset;
    std::string fault;
    std::size_t fault_at = 0;  // byte offset, when the library reported it
    bool fault_has_position = false;
    bool complete = false;

    bool null() { return scalar("null"); }
    bool boolean(bool v) {
        // true and false are accepted only as the payload of a bool tag; anywhere else they go to
        // scalar, to be skipped or refused.
        if (want() == Want::Payload && tag() == 2) return payload(PresetValue{v});
        return scalar(v ? "boolean `true`" : "boolean `false`");
    }
    // Both integer callbacks pass the value in signed and unsigned form together with a sign flag;
    // the long double argument is not read.
    bool number_integer(json::number_integer_t v) { return integer(static_cast<long double>(v), v < 0, v, 0); }
    bool number_unsigned(json::number_unsigned_t v) { return integer(static_cast<long double>(v), false, 0, v); }
    bool number_float(json::number_float_t, const json::string_t& token) {
        if (want() == Want::Payload && tag() == 0) {
            // The raw token is parsed again as f32 instead of narrowing the library's double, so
            // the range is judged on the text itself.
            const auto f = f32_from_json(token);
            if (!f) return fail(fmt::format("invalid value: {} is beyond the range of f32", token));
            return payload(PresetValue{*f});
        }
        return scalar(fmt::format("floating point `{}`", token));
    }
    bool string(json::string_t& s) {
        switch (want()) {
        case Want::Field:
            // Only the five text fields take a string; a string for the version, for params or for
            // an extra array element falls through to the error.
            if (field() == FORMAT || field() == PLUGIN || field() == NAME || field() == CATEGORY ||
                field() == NOTE) {
                text_field(field()) = std::move(s);
                return value_done();
            }
            break;
        case Want::Payload:
            if (tag() == 3) return payload(PresetValue{std::move(s)});
            break;
        default:
            break;
        }
        return scalar(fmt::format("string \"{}\"", s));
    }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) {
        if (!deeper()) return false;
        switch (want()) {
        // A top-level map is the document, a map under params holds the ids, and each id's value
        // is a tagged map read in a Tagged frame.
        case Want::Document: stack_.emplace_back(Ctx::Doc); return true;
        case Want::Ignored: stack_.emplace_back(Ctx::Skip); return true;
        case Want::Field:
            if (field() == PARAMS) {
                stack_.emplace_back(Ctx::Params);
                return true;
            }
            return fail(fmt::format("invalid type: map, expected {}", expected_for(field())));
        case Want::ParamValue: stack_.emplace_back(Ctx::Tagged); return true;
        case Want::Payload: return fail(fmt::format("invalid type: map, expected {}", expected_for_tag(tag())));
        case Want::Key: break;
        }
        return fail("unexpected map");
    }
    bool start_array(std::size_t) {
        if (!deeper()) return false;
        switch (want()) {
        // A top-level sequence is the positional form of the document, with its elements in FIELDS
        // order.
        case Want::Document: stack_.emplace_back(Ctx::DocArray); return true;
        case Want::Ignored: stack_.emplace_back(Ctx::Skip); return true;
        case Want::Field: return fail(fmt::format("invalid type: sequence, expected {}", expected_for(field())));
        case Want::ParamValue: return fail("invalid type: sequence, expected a map with one tag");
        case Want::Payload: return fail(fmt::format("invalid type: sequence, expected {}", expected_for_tag(tag())));
        case Want::Key: break;
        }
        return fail("unexpected sequence");
    }

    bool key(json::string_t& k) {
        auto& top = stack_.back();
        switch (top.ctx) {
        case Ctx::Doc: {
            // Unknown keys are skipped together with their values, and a known key seen a second
            // time is refused.
            top.field = IGNORED;
            for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
                if (FIELDS[i] != k) continue;
                if (seen_[i]) return fail(fmt::format("duplicate field `{}`", k));
                seen_[i] = true;
                top.field = static_cast<int>(i);
            }
            return true;
        }
        // The id is kept for payload, which stores the value under it.
        case Ctx::Params: top.id = std::move(k); top.field = 0; return true;
        case Ctx::Tagged: {
            // A tagged value holds exactly one member: a second key, or a key not among TAGS, is
            // refused.
            if (top.tag >= 0) return fail("invalid value: a second member, expected a map with one tag");
            for (std::size_t i = 0; i < TAGS.size(); ++i)
                if (TAGS[i] == k) top.tag = static_cast<int>(i);
            if (top.tag < 0)
                return fail(fmt::format("unknown variant `{}`, expected one of `f32`, `i32`, `bool`, `string`", k));
            return true;
        }
        default: return true;  // inside an ignored value
        }
    }

    bool end_object() {
        const Frame top = std::move(stack_.back());
        stack_.pop_back();
        --depth_;
        switch (top.ctx) {
        case Ctx::Doc:
            // category and note are optional; the other five members must be present.
            for (const int f : {FORMAT, VERSION, PLUGIN, NAME, PARAMS})
                if (!seen_[static_cast<std::size_t>(f)])
                    return fail(fmt::format("missing field `{}`", FIELDS[static_cast<std::size_t>(f)]));
            complete = true;
            return true;
        case Ctx::Tagged:
            // An empty tagged map {} carries no value and is refused.
            if (!top.has_payload) return fail("invalid value: an empty map, expected a map with one tag");
            return value_done();
        case Ctx::Params:
        case Ctx::Skip: return value_done();
        default: return fail("unexpected end of map");
        }
    }
    bool end_array() {
        const Frame top = std::move(stack_.back());
        stack_.pop_back();
        --depth_;
        if (top.ctx == Ctx::DocArray) {
            if (top.index < FIELD_COUNT) {
                // With fewer than seven elements, reading three reports 3, but any count from four
                // to six reports 6.
                const std::size_t missing = top.index < CATEGORY ? top.index : static_cast<std::size_t>(PARAMS);
                return fail(fmt::format("invalid length {}, expected struct Preset with 7 elements", missing));
            }
            complete = true;
            return true;
        }
        return value_done();
    }

    // The library passes the number of bytes it had read, so one less is the offending byte's
    // offset; only the text after the first ": " is kept.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The library's message reads "[json.exception.…] parse error at line …, column …: what".
        std::string_view what = ex.what();
        if (const auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
        fault = what;
        fault_at = position > 0 ? position - 1 : 0;
        fault_has_position = true;
        return false;
    }

private:
    enum class Ctx { Doc, DocArray, Params, Tagged, Skip };
    enum class Want { Document, Key, Field, ParamValue, Payload, Ignored };
    struct Frame {
        explicit Frame(Ctx c) : ctx(c) {}
        Ctx ctx;
        int field = NONE;       // Doc: the member being read; Params: 0 once an id was read
        std::size_t index = 0;  // DocArray: values read so far
        std::string id;         // Params: the id whose value is being read
        int tag = -1;           // Tagged: the tag's index
        bool has_payload = false;
    };

    std::vector<Frame> stack_;
    std::size_t depth_ = 0;
    std::bitset<FIELD_COUNT> seen_;

    Want want() const {
        // The expected value comes from the top frame; with no frame, the next value is the
        // document itself.
        if (stack_.empty()) return Want::Document;
        const auto& top = stack_.back();
        switch (top.ctx) {
        case Ctx::Doc: return top.field == IGNORED ? Want::Ignored : top.field == NONE ? Want::Key : Want::Field;
        case Ctx::DocArray: return Want::Field;
        case Ctx::Params: return Want::ParamValue;
        // Before a tag key, or once the payload is read, only a key is expected, so any other
        // value ends in an error.
        case Ctx::Tagged: return top.tag < 0 || top.has_payload ? Want::Key : Want::Payload;
        case Ctx::Skip: return Want::Ignored;
        }
        return Want::Key;
    }
    int field() const {
        const auto& top = stack_.back();
        // In the array form the field is the element's position; an eighth or later element counts
        // as IGNORED.
        if (top.ctx == Ctx::DocArray) return top.index < FIELD_COUNT ? static_cast<int>(top.index) : IGNORED;
        return top.field;
    }
    int tag() const { return stack_.back().tag; }

    std::string& text_field(int f) {
        switch (f) {
        case FORMAT: return preset.format;
        case PLUGIN: return preset.plugin;
        case NAME: return preset.name;
        case CATEGORY: return preset.category;
        // This is only called with the five text fields, so the default stands for NOTE.
        default: return preset.note;
        }
    }
    static std::string_view expected_for(int f) {
        switch (f) {
        case VERSION: return "u32";
        case PARAMS: return "a map";
        case IGNORED: return "struct Preset with 7 elements";
        default: return "a string";
        }
    }
    static std::string_view expected_for_tag(int t) {
        constexpr std::array<std::string_view, 4> what = {"f32", "i32", "a boolean", "a string"};
        // Indexed by tag, which is valid here because Payload is only wanted once a tag has been
        // read.
        return what[static_cast<std::size_t>(t)];
    }

    bool fail(std::string message) {
        fault = std::move(message);
        return false;
    }
    bool deeper() {
        // depth_ counts open containers and drops in each end callback, so the 129th nested level
        // fails.
        if (++depth_ > MAX_DEPTH) return fail("recursion limit exceeded");
        return true;
    }

    // A scalar that the current position has no use for.
    bool scalar(std::string_view found) {
        switch (want()) {
        // In a Skip frame nothing changes; directly under an ignored document key, the scalar
        // completes that member.
        case Want::Ignored: return value_done();
        case Want::Document: return fail(fmt::format("invalid type: {}, expected struct Preset", found));
        case Want::Field:
            if (stack_.back().ctx == Ctx::DocArray && field() == IGNORED)
                return fail("invalid length 8, expected struct Preset with 7 elements");
            return fail(fmt::format("invalid type: {}, expected {}", found, expected_for(field())));
        case Want::ParamValue: return fail(fmt::format("invalid type: {}, expected a map with one tag", found));
        case Want::Payload: return fail(fmt::format("invalid type: {}, expected {}", found, expected_for_tag(tag())));
        case Want::Key: break;
        }
        return fail(fmt::format("unexpected {}", found));
    }

    bool integer(long double, bool negative, std::int64_t i, std::uint64_t u) {
        switch (want()) {
        case Want::Field:
            if (field() == VERSION) {
                // format_version must fit in u32, so -1 and 4294967296 are both refused.
                if (negative || u > std::numeric_limits<std::uint32_t>::max())
                    return fail("invalid value: integer out of range, expected u32");
                preset.format_version = static_cast<std::uint32_t>(u);
                return value_done();
            }
            break;
        case Want::Payload:
            if (tag() == 0)
                return payload(PresetValue{negative ? static_cast<float>(i) : static_cast<float>(u)});
            if (tag() == 1) {
                // An i32 payload must lie in [INT32_MIN, INT32_MAX], so 2147483648 is refused.
                if (negative ? i < INT32_MIN : u > static_cast<std::uint64_t>(INT32_MAX))
                    return fail("invalid value: integer out of range, expected i32");
                return payload(PresetValue{negative ? static_cast<std::int32_t>(i) : static_cast<std::int32_t>(u)});
            }
            break;
        default:
            break;
        }
        return scalar(negative ? fmt::format("integer `{}`", i) : fmt::format("integer `{}`", u));
    }

    bool payload(PresetValue v) {
        auto& tagged = stack_.back();
        tagged.has_payload = true;
        // The Params frame sits just below the Tagged frame, and its id names the parameter.
        auto& params = stack_[stack_.size() - 2];
        preset.params.insert_or_assign(params.id, std::move(v));  // a repeated id: the later value wins
        return true;
    }

    // A value of the frame on top has been read completely.
    bool value_done() {
        if (stack_.empty()) return true;
        auto& top = stack_.back();
        switch (top.ctx) {
        // A finished document member returns the Doc frame to expecting a key, and a finished
        // array element moves on to the next position.
        case Ctx::Doc: top.field = NONE; break;
        case Ctx::DocArray: ++top.index; break;
        default: break;
        }
        return true;
    }
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace

std::expected<Preset, std::string> parse_preset(const PresetSpec& preset_spec, std::string_view text) {
    PresetHandler handler;
    std::size_t furthest = 0;
    bool ok = false;
    if (text.starts_with("\xEF\xBB\xBF")) {
        handler.fault = "byte-order mark before the value";
    } else {
        const CountingIterator first{text.data(), text.data(), &furthest};
        const CountingIterator last{text.data() + text.size(), text.data(), &furthest};
        try {
            // strict set to true makes trailing content after the document an error, and false
            // keeps comments disallowed.
            ok = json::sax_parse(first, last, &handler, json::input_format_t::json, true, false);
        } catch (const std::exception& e) {  // the library's own limits (e.g. allocation) stay inside
            handler.fault = e.what();
            ok = false;
        }
        // A parse the library accepts still fails unless the handler closed a complete document.
        if (ok && !handler.complete) {
            ok = false;
            handler.fault = "incomplete document";
        }
    }
    if (!ok) {
        const auto [line, column] =
            line_and_column(text, handler.fault_has_position ? handler.fault_at : furthest);
        return std::unexpected(fmt::format("poškodený preset: {} at line {} column {}", handler.fault, line, column));
    }
    Preset& preset = handler.preset;
    // Content checks follow the structural ones: a format_version of 2 or more is refused, while 0
    // and 1 pass.
    if (preset.format != PRESET_FORMAT) return std::unexpected("toto nie je preset KUV");
    if (preset.plugin != preset_spec.plugin_id) return std::unexpected(fmt::format("preset patrí inému pluginu ({})", preset.plugin));
    if (preset.format_version >= 2) return std::unexpected("preset je z novšej verzie pluginu");
    return std::move(preset);
}

}  // namespace vrk
