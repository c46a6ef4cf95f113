#pragma once
// The JSON document shared by every part of the server: objects keep insertion order,
// names are matched without regard to case, an absent member reads as null, and turning
// null into text or a number is an error.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "hosting/JsonMembers.h"

namespace kivra::hosting {

// Raised by conversions of null or of values of the wrong kind, and by parse().
class KY_VCL_API JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KY_VCL_API Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Json() = default;  // null
    Json(std::nullptr_t) {}
    Json(bool value);
    Json(int value);
    Json(std::int64_t value);
    // The other integer types (unsigned, std::size_t, long long), so that they are not
    // ambiguous; unsigned values beyond the std::int64_t range become doubles.
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>
                 && !std::is_same_v<T, int> && !std::is_same_v<T, std::int64_t>)
    Json(T value)
        : Json(std::is_unsigned_v<T> && static_cast<std::uintmax_t>(value) > static_cast<std::uintmax_t>(INT64_MAX)
                   ? Json(static_cast<double>(value))
                   : Json(static_cast<std::int64_t>(value)))
    {
    }
    Json(double value);
    Json(const char* value);
    Json(std::string value);
    Json(std::string_view value);

    static Json object();
    static Json array();
    // Parses UTF-8 text; raises JsonError when it is not JSON or nests more than 512 deep.
    static Json parse(std::string_view text);
    // Parses UTF-8 text; an empty optional-like null when it is not JSON (no error).
    static Json parseOrNull(std::string_view text);

    Kind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isObject() const { return std::holds_alternative<JsonMembers>(m_value); }
    bool isArray() const { return std::holds_alternative<Elements>(m_value); }
    bool isContainer() const { return isObject() || isArray(); }
    bool isString() const { return std::holds_alternative<std::string>(m_value); }
    bool isNumber() const { return isInteger() || std::holds_alternative<double>(m_value); }
    bool isBool() const { return std::holds_alternative<bool>(m_value); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(m_value); }

    // Members of an object or elements of an array; 0 for anything else.
    std::size_t count() const;
    // Member by name (case-insensitive); a null value when absent or not an object.
    const Json& operator[](std::string_view key) const;
    // Element by index; a null value when out of range or not an array.
    const Json& operator[](std::size_t index) const;
    const Json& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
    bool has(std::string_view key) const;
    // Name of the index-th member of an object.
    const std::string& keyAt(std::size_t index) const;
    const Json& valueAt(std::size_t index) const;

    // Replaces the member of that name in place, or appends it. Turns null into an object;
    // raises JsonError on a value of another kind (as add, push and member do).
    Json& set(std::string_view key, Json value);
    // Appends a member without looking for an earlier one of that name.
    Json& add(std::string_view key, Json value);
    // Deletes the first member of that name; false when absent.
    bool remove(std::string_view key);
    // Appends an element. Turns null into an array.
    Json& push(Json value);
    // A writable member, created as null when absent.
    Json& member(std::string_view key);

    // Conversions; raise JsonError for null and for values that cannot be converted.
    // Text of a number is its shortest decimal form; a string is converted to a number
    // when it holds one.
    std::string toText() const;
    std::int64_t toInt() const;
    double toDouble() const;
    bool toBool() const;
    // False for null and for values that are not numbers.
    bool equalsNumber(double value) const;

    // Compact text, keys in insertion order.
    std::string write() const;
    // Readable text, indented by two blanks.
    std::string writeIndented() const;

    // Raw string payload (empty for other kinds).
    const std::string& str() const;

private:
    using Elements = std::vector<Json>;

    JsonMembers& members();
    Elements& elements();
    void writeTo(std::string& out, int indent, int depth) const;

    // One value of one kind at a time; a number is kept as an integer when it is one.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Elements, JsonMembers> m_value;
};

inline std::size_t JsonMembers::size() const
{
    return m_members.size();
}

inline const JsonMembers::Member& JsonMembers::operator[](std::size_t position) const
{
    return m_members[position];
}

// Escapes text for a JSON string body (quotes, backslashes, control characters); other
// characters are written as they are, ill-formed UTF-8 as U+FFFD.
KY_VCL_API std::string jsonEscape(std::string_view text);

}  // namespace kivra::hosting
