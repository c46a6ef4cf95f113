/*
 * Parses JSON text into the Json tree through the parser's event interface, and implements Json's
 * constructors, lookups, edits, conversions and writing. Parsing goes through TreeBuilder, which
 * places each value into the innermost open container and refuses nesting past kMaxDepth; parse
 * throws on failure while parseOrNull returns null. Lookups on a missing key, a wrong index or a
 * wrong kind return shared static null or empty values instead of throwing. Edits through
 * members() and elements() turn null into a container and throw on other kinds. Writing recurses
 * through writeTo, where indent 0 gives compact text, and string bodies pass through jsonEscape.
 */
#include "hosting/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "hosting/TextCoding.h"
#include "hosting/Utf16.h"

namespace kivra::hosting {

namespace {

// Deeper documents are refused: the tree is freed and written recursively, and a posted
// message of a few hundred kilobytes of brackets must not exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

const Json& nullValue()
{
    // One shared null, handed out by const reference for every missing member or element, so a
    // lookup never allocates.
    static const Json value;
    return value;
}

std::string doubleText(double value)
{
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // so 0.1 gives "0.1"; 32 bytes hold any such form.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// The whole text as a number, or false.
bool parseNumber(const std::string& text, double& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // Only blanks are trimmed, not tabs. One leading '+' is skipped because from_chars does not
    // accept it. So " +2.5 " gives 2.5, "2.5x" fails because ptr stops short of last, and "" or "
    // " fails through first != last.
    while (first < last && *first == ' ')
        ++first;
    while (last > first && last[-1] == ' ')
        --last;
    if (first < last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && first != last;
}

// Builds our tree from the parser's events, so that members keep their order and a
// repeated name (in any letter case) replaces the earlier value in its place.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    Json root;
    std::string error;

    bool null() override { return scalar(Json()); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(static_cast<std::int64_t>(value))); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Values above the int64 maximum, such as 18446744073709551615, become doubles and may
        // lose exactness; smaller ones stay integers.
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Json(static_cast<double>(value)));
        return scalar(Json(static_cast<std::int64_t>(value)));
    }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
    bool string(string_t& value) override { return scalar(Json(std::move(value))); }
    // Returning false from any handler stops the parse.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override
    {
        // The name is held until the next value event, where put uses it to place that value in
        // the open object.
        m_key = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        // The parser's message is kept for parse() to throw; false stops parsing.
        error = ex.what();
        return false;
    }

private:
    Json& put(Json value)
    {
        // A top-level value becomes root. Inside an array the value is appended; inside an object
        // it is set under m_key, so a repeated name replaces the earlier value in its place. The
        // returned reference lets open keep a pointer to a new container.
        if (m_open.empty())
            return root = std::move(value);
        Json& parent = *m_open.back();
        return parent.isArray() ? parent.push(std::move(value)) : parent.set(m_key, std::move(value));
    }
    bool scalar(Json value)
    {
        put(std::move(value));
        return true;
    }
    bool open(Json container)
    {
        // With 512 containers open, the next one is refused, so the 513th nested bracket fails.
        if (m_open.size() >= kMaxDepth) {
            error = "JSON nested too deeply";
            return false;
        }
        m_open.push_back(&put(std::move(container)));
        return true;
    }
    bool close()
    {
        // No empty check: the parser reports an end only after its matching start.
        m_open.pop_back();
        return true;
    }

    // The containers being filled, outermost first. Only the innermost one grows, so the
    // pointers to its ancestors stay valid.
    std::vector<Json*> m_open;
    std::string m_key;
};

// False for text that is not one JSON value.
bool parseInto(std::string_view text, TreeBuilder& builder)
{
    // In strict mode any text after the value is an error; comments are refused.
    return nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
}

void newline(std::string& out, int indent, int depth)
{
    // Indent 0 writes no line breaks. With indent 2, a member at depth 3 starts on a new line
    // after 6 blanks.
    if (indent <= 0)
        return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

}  // namespace

Json::Json(bool value)
    : m_value(value)
{
}

// Delegating keeps every integer in the int64 alternative, so isInteger sees one kind.
Json::Json(int value)
    : Json(static_cast<std::int64_t>(value))
{
}

Json::Json(std::int64_t value)
    : m_value(value)
{
}

Json::Json(double value)
    : m_value(value)
{
}

// A null pointer gives an empty string.
Json::Json(const char* value)
    : Json(std::string(value ? value : ""))
{
}

Json::Json(std::string value)
    : m_value(std::move(value))
{
}

Json::Json(std::string_view value)
    : Json(std::string(value))
{
}

Json Json::object()
{
    Json doc;
    doc.m_value.emplace<JsonMembers>();
    return doc;
}

Json Json::array()
{
    Json doc;
    doc.m_value.emplace<Elements>();
    return doc;
}

Json Json::parse(std::string_view text)
{
    TreeBuilder builder;
    if (!parseInto(text, builder))
        throw JsonError(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    return std::move(builder.root);
}

Json Json::parseOrNull(std::string_view text)
{
    // Hint properties are often empty and paths are parsed to learn that they are no JSON:
    // neither needs a thrown error.
    // Empty text needs no parser, which would make an error message only to be dropped.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Json();
    TreeBuilder builder;
    // Any failure, including too deep nesting, gives null.
    return parseInto(text, builder) ? std::move(builder.root) : Json();
}

Json::Kind Json::kind() const
{
    // The indices follow the variant's order (monostate, bool, int64, double, string, Elements,
    // JsonMembers); reordering that declaration would misclassify values.
    switch (m_value.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2:
    case 3: return Kind::Number;
    case 4: return Kind::String;
    case 5: return Kind::Array;
    default: return Kind::Object;
    }
}

std::size_t Json::count() const
{
    if (const auto* members = std::get_if<JsonMembers>(&m_value))
        return members->size();
    if (const auto* elements = std::get_if<Elements>(&m_value))
        return elements->size();
    return 0;
}

const Json& Json::operator[](std::string_view key) const
{
    if (const auto* members = std::get_if<JsonMembers>(&m_value)) {
        const std::size_t position = members->find(key);
        if (position != JsonMembers::npos)
            return (*members)[position].second;
    }
    return nullValue();
}

const Json& Json::operator[](std::size_t index) const
{
    if (const auto* elements = std::get_if<Elements>(&m_value); elements && index < elements->size())
        return (*elements)[index];
    return nullValue();
}

bool Json::has(std::string_view key) const
{
    const auto* members = std::get_if<JsonMembers>(&m_value);
    return members && members->find(key) != JsonMembers::npos;
}

const std::string& Json::keyAt(std::size_t index) const
{
    static const std::string none;
    if (const auto* members = std::get_if<JsonMembers>(&m_value); members && index < members->size())
        return (*members)[index].first;
    return none;
}

const Json& Json::valueAt(std::size_t index) const
{
    if (const auto* members = std::get_if<JsonMembers>(&m_value); members && index < members->size())
        return (*members)[index].second;
    // For anything but an object this falls back to the element lookup, so it also indexes arrays
    // and gives null otherwise.
    return (*this)[index];
}

const std::string& Json::str() const
{
    static const std::string none;
    const auto* text = std::get_if<std::string>(&m_value);
    return text ? *text : none;
}

JsonMembers& Json::members()
{
    // A default Json becomes an empty object on its first set; arrays, strings, numbers and bools
    // throw below.
    if (isNull())
        m_value.emplace<JsonMembers>();
    if (auto* members = std::get_if<JsonMembers>(&m_value))
        return *members;
    throw JsonError("cannot set a member of a value that is not an object");
}

Json::Elements& Json::elements()
{
    if (isNull())
        m_value.emplace<Elements>();
    if (auto* elements = std::get_if<Elements>(&m_value))
        return *elements;
    throw JsonError("cannot add an element to a value that is not an array");
}

Json& Json::set(std::string_view key, Json value)
{
    // An existing member of that name in any case keeps its position and its stored spelling; only
    // the value changes. member() first appends a null when the name is absent.
    Json& slot = member(key);
    slot = std::move(value);
    return slot;
}

Json& Json::add(std::string_view key, Json value)
{
    // This can leave two members of one name; lookups then find the first.
    return members().append(key, std::move(value));
}

bool Json::remove(std::string_view key)
{
    auto* members = std::get_if<JsonMembers>(&m_value);
    if (!members)
        return false;
    // Only the first match goes; later members of the same name remain and the next one becomes
    // the one found.
    const std::size_t position = members->find(key);
    if (position == JsonMembers::npos)
        return false;
    members->erase(position);
    return true;
}

Json& Json::push(Json value)
{
    Elements& list = elements();
    list.push_back(std::move(value));
    return list.back();
}

Json& Json::member(std::string_view key)
{
    return members().findOrAppend(key);
}

std::string Json::toText() const
{
    switch (kind()) {
    case Kind::Null: throw JsonError("null cannot be read as text");
    case Kind::Bool: return std::get<bool>(m_value) ? "true" : "false";
    case Kind::Number: return isInteger() ? std::to_string(std::get<std::int64_t>(m_value)) : doubleText(std::get<double>(m_value));
    case Kind::String: return std::get<std::string>(m_value);
    case Kind::Array:
    case Kind::Object: return write();
    }
    return {};
}

std::int64_t Json::toInt() const
{
    if (isInteger())
        return std::get<std::int64_t>(m_value);
    const double value = toDouble();
    // Half-way values go to the even neighbour, as the default rounding mode does.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throw JsonError("number out of the integer range");
    return static_cast<std::int64_t>(rounded);
}

double Json::toDouble() const
{
    switch (kind()) {
    case Kind::Null: throw JsonError("null cannot be read as a number");
    // true reads as 1, false as 0.
    case Kind::Bool: return std::get<bool>(m_value) ? 1 : 0;
    case Kind::Number: return isInteger() ? static_cast<double>(std::get<std::int64_t>(m_value)) : std::get<double>(m_value);
    case Kind::String: {
        double value = 0;
        if (parseNumber(std::get<std::string>(m_value), value))
            return value;
        throw JsonError("text is not a number: " + std::get<std::string>(m_value));
    }
    case Kind::Array:
    case Kind::Object: break;
    }
    throw JsonError("a container cannot be read as a number");
}

bool Json::toBool() const
{
    if (const bool* flag = std::get_if<bool>(&m_value))
        return *flag;
    if (const auto* text = std::get_if<std::string>(&m_value)) {
        if (asciiEqualNoCase(*text, "true"))
            return true;
        if (asciiEqualNoCase(*text, "false"))
            return false;
    }
    return toDouble() != 0;
}

bool Json::equalsNumber(double value) const
{
    // A string holding a number does not count, so Json("1").equalsNumber(1) is false.
    return isNumber() && toDouble() == value;
}

std::string Json::write() const
{
    std::string out;
    writeTo(out, 0, 0);
    return out;
}

std::string Json::writeIndented() const
{
    std::string out;
    writeTo(out, 2, 0);
    return out;
}

void Json::writeTo(std::string& out, int indent, int depth) const
{
    switch (kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += std::get<bool>(m_value) ? "true" : "false"; return;
    case Kind::Number:
        if (isInteger()) {
            out += std::to_string(std::get<std::int64_t>(m_value));
        } else {
            // JSON has no form for infinities and NaN.
            const double number = std::get<double>(m_value);
            // Writing NaN and then parsing the text gives null instead of an error.
            out += std::isfinite(number) ? doubleText(number) : "null";
        }
        return;
    case Kind::String:
        out += '"';
        out += jsonEscape(std::get<std::string>(m_value));
        out += '"';
        return;
    case Kind::Array:
    case Kind::Object: break;
    }

    const auto* members = std::get_if<JsonMembers>(&m_value);
    const std::size_t n = count();
    // Elements are separated by commas and, when indenting, each goes on its own line one level
    // deeper. The closing bracket gets its own line only when there is content, so an empty object
    // stays "{}". For example, {"a":1} indented gives a newline, two blanks, "a": 1, then a
    // newline and }.
    out += members ? '{' : '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ',';
        newline(out, indent, depth + 1);
        if (members) {
            out += '"';
            out += jsonEscape((*members)[i].first);
            out += indent > 0 ? "\": " : "\":";
        }
        (members ? (*members)[i].second : std::get<Elements>(m_value)[i]).writeTo(out, indent, depth + 1);
    }
    if (n)
        newline(out, indent, depth);
    out += members ? '}' : ']';
}

std::string jsonEscape(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            // Re-encoding turns ill-formed bytes into U+FFFD, so the output is always valid JSON.
            appendUtf8(out, decodeUtf8(text, pos));
            continue;
        }
        ++pos;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

}  // namespace kivra::hosting
