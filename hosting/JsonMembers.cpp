#include "hosting/JsonMembers.h"

#include <random>

#include "hosting/Json.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

namespace {

// Objects up to this size are searched member by member, which is as quick and needs no room.
constexpr std::size_t kIndexFrom = 16;

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint64_t rotl(std::uint64_t x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

// SipHash-1-3 of the name with ASCII letters lower-cased, under a key drawn at start: names
// come from clients, and with a hash they could predict they could send thousands of
// colliding names and make every lookup a long search again.
std::uint64_t nameHash(std::string_view name)
{
    static const auto key = [] {
        std::random_device device;
        const auto draw = [&] { return (std::uint64_t{device()} << 32) | device(); };
        return std::pair<std::uint64_t, std::uint64_t>(draw(), draw());
    }();
    std::uint64_t v0 = key.first ^ 0x736f6d6570736575ull;
    std::uint64_t v1 = key.second ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = key.first ^ 0x6c7967656e657261ull;
    std::uint64_t v3 = key.second ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13) ^ v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotl(v1, 17) ^ v2;
        v2 = rotl(v2, 32);
    };
    const auto word = [&](std::size_t from, std::size_t bytes) {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            m |= std::uint64_t{static_cast<unsigned char>(foldCase(name[from + i]))} << (8 * i);
        return m;
    };
    const std::size_t whole = name.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = word(at, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    const std::uint64_t last = (std::uint64_t{name.size()} << 56) | word(whole, name.size() - whole);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

// Open addressing with linear probing over the members' positions. Each slot keeps the
// name's hash beside the position, so that a search passes other names and the index grows
// without reading a name again; the names stay in the members. 16 to 32 bytes a member.
class JsonNameIndex {
public:
    using Members = std::vector<JsonMembers::Member>;

    explicit JsonNameIndex(const Members& members) { rebuild(members, members.size()); }

    std::size_t find(const Members& members, std::string_view name) const
    {
        const std::uint32_t hash = hashOf(name);
        for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
            const std::uint64_t entry = m_slots[slot];
            if (entry == 0)
                return JsonMembers::npos;
            if (hashIn(entry) == hash && asciiEqualNoCase(members[positionIn(entry)].first, name))
                return positionIn(entry);
        }
    }

    // The position of the first member of that name; npos after taking a slot for the member
    // about to be appended under it, whose number returns through reserved.
    std::size_t findOrReserve(const Members& members, std::string_view name, std::size_t& reserved)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        const std::uint32_t hash = hashOf(name);
        for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
            const std::uint64_t entry = m_slots[slot];
            if (entry == 0) {
                m_slots[slot] = std::uint64_t{hash} << 32 | static_cast<std::uint32_t>(members.size() + 1);
                ++m_used;
                reserved = slot;
                return JsonMembers::npos;
            }
            if (hashIn(entry) == hash && asciiEqualNoCase(members[positionIn(entry)].first, name))
                return positionIn(entry);
        }
    }

    // Gives back the slot findOrReserve took when its member could not be appended; nothing
    // was placed after it, so no search passes it.
    void release(std::size_t slot)
    {
        m_slots[slot] = 0;
        --m_used;
    }

    // Records the member just appended at position (the last one).
    void add(const Members& members, std::size_t position)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        insert(members, position, hashOf(members[position].first));
    }

    // Takes the member at position out of the members and of the index.
    void erase(Members& members, std::size_t position)
    {
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(position));
        if (m_duplicates) {
            // The next member of that name must become the one found: index them anew.
            m_slots.assign(m_slots.size(), 0);
            m_used = 0;
            m_duplicates = false;
            for (std::size_t at = 0; at < members.size(); ++at)
                insert(members, at, hashOf(members[at].first));
            return;
        }
        std::size_t hole = 0;
        while (m_slots[hole] == 0 || positionIn(m_slots[hole]) != position)
            ++hole;
        // Backward shift: an entry further on moves into the hole unless its home slot lies
        // between the hole and itself, so that no search stops short of it.
        for (std::size_t next = (hole + 1) & mask(); m_slots[next] != 0; next = (next + 1) & mask()) {
            const std::size_t home = hashIn(m_slots[next]) & mask();
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays)
                continue;
            m_slots[hole] = m_slots[next];
            hole = next;
        }
        m_slots[hole] = 0;
        --m_used;
        for (std::uint64_t& entry : m_slots)
            if (entry != 0 && positionIn(entry) > position)
                --entry;
    }

private:
    static std::uint32_t hashOf(std::string_view name) { return static_cast<std::uint32_t>(nameHash(name)); }
    static std::uint32_t hashIn(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }
    static std::size_t positionIn(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) - 1; }
    std::size_t mask() const { return m_slots.size() - 1; }

    void rebuild(const Members& members, std::size_t count)
    {
        std::size_t size = 32;
        while (size < count * 2)
            size *= 2;
        m_slots.assign(size, 0);
        for (std::size_t position = 0; position < count; ++position)
            insert(members, position, hashOf(members[position].first));
    }

    // Twice the slots, filled from the hashes kept: no name is read.
    void grow()
    {
        std::vector<std::uint64_t> old(m_slots.size() * 2, 0);
        old.swap(m_slots);
        for (const std::uint64_t entry : old) {
            if (entry == 0)
                continue;
            std::size_t slot = hashIn(entry) & mask();
            while (m_slots[slot] != 0)
                slot = (slot + 1) & mask();
            m_slots[slot] = entry;
        }
    }

    // A name already there keeps its first member.
    void insert(const Members& members, std::size_t position, std::uint32_t hash)
    {
        std::size_t slot = hash & mask();
        for (; m_slots[slot] != 0; slot = (slot + 1) & mask()) {
            const std::uint64_t entry = m_slots[slot];
            if (hashIn(entry) == hash && asciiEqualNoCase(members[positionIn(entry)].first, members[position].first)) {
                m_duplicates = true;
                return;
            }
        }
        m_slots[slot] = std::uint64_t{hash} << 32 | static_cast<std::uint32_t>(position + 1);
        ++m_used;
    }

    std::vector<std::uint64_t> m_slots;  // the name's hash, then position + 1; 0 is an empty slot
    std::size_t m_used = 0;
    bool m_duplicates = false;  // a name appended twice (only add() does that)
};

JsonMembers::JsonMembers() = default;

JsonMembers::JsonMembers(const JsonMembers& other)
    : m_members(other.m_members)
    , m_index(other.m_index ? std::make_unique<JsonNameIndex>(*other.m_index) : nullptr)
{
}

JsonMembers::JsonMembers(JsonMembers&& other) noexcept = default;

JsonMembers& JsonMembers::operator=(const JsonMembers& other)
{
    if (this != &other)
        *this = JsonMembers(other);
    return *this;
}

JsonMembers& JsonMembers::operator=(JsonMembers&& other) noexcept = default;

JsonMembers::~JsonMembers() = default;

std::size_t JsonMembers::find(std::string_view name) const
{
    if (m_index)
        return m_index->find(m_members, name);
    for (std::size_t position = 0; position < m_members.size(); ++position)
        if (asciiEqualNoCase(m_members[position].first, name))
            return position;
    return npos;
}

Json& JsonMembers::append(std::string_view name, Json value)
{
    m_members.emplace_back(std::string(name), std::move(value));
    if (m_index)
        m_index->add(m_members, m_members.size() - 1);
    else if (m_members.size() >= kIndexFrom)
        m_index = std::make_unique<JsonNameIndex>(m_members);
    return m_members.back().second;
}

Json& JsonMembers::findOrAppend(std::string_view name)
{
    if (!m_index) {
        const std::size_t position = find(name);
        return position != npos ? m_members[position].second : append(name, Json());
    }
    // One hash and one search for both the lookup and the new member's slot.
    std::size_t reserved = 0;
    const std::size_t position = m_index->findOrReserve(m_members, name, reserved);
    if (position != npos)
        return m_members[position].second;
    try {
        m_members.emplace_back(std::string(name), Json());
    } catch (...) {
        m_index->release(reserved);
        throw;
    }
    return m_members.back().second;
}

void JsonMembers::erase(std::size_t position)
{
    if (m_index)
        m_index->erase(m_members, position);
    else
        m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(position));
}

}  // namespace kivra::hosting
