#pragma once
// The members of a JSON object: kept in insertion order, found by name without regard to
// ASCII letter case. Past a handful of members a hash index answers a lookup in constant
// time, so that filling or reading an object of n members costs n steps, not n squared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

class Json;
class JsonNameIndex;

class KY_VCL_API JsonMembers {
public:
    using Member = std::pair<std::string, Json>;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    JsonMembers();
    JsonMembers(const JsonMembers& other);
    JsonMembers(JsonMembers&& other) noexcept;
    JsonMembers& operator=(const JsonMembers& other);
    JsonMembers& operator=(JsonMembers&& other) noexcept;
    ~JsonMembers();

    // Defined in Json.h, where a member's type is complete.
    std::size_t size() const;
    // Read only: a renamed member would be lost to the index.
    const Member& operator[](std::size_t position) const;

    // Position of the first member of that name, or npos.
    std::size_t find(std::string_view name) const;
    // The value of the first member of that name, appended as null when there is none.
    Json& findOrAppend(std::string_view name);
    // Appends without looking for an earlier member of that name; a lookup still finds the
    // earlier one first.
    Json& append(std::string_view name, Json value);
    void erase(std::size_t position);

private:
    std::vector<Member> m_members;
    std::unique_ptr<JsonNameIndex> m_index;  // null while a linear search is as quick
};

}  // namespace kivra::hosting
