#pragma once
// Facts worked out once per class and kept by the address of its type information. The
// facts of a class held by an app or plug-in library are forgotten when its last load is
// released: another library loaded later may put another class at that address.

#include <array>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "hosting/LibraryLoader.h"

namespace kivra::hosting {

template <class Facts>
class PerClass {
public:
    // The facts of type; make() works them out the first time.
    template <class Make>
    const Facts& get(const std::type_info& type, Make&& make)
    {
        // Callers ask about a handful of classes over and over (every control of a page asks
        // about its own class and its form's, a label search about every component of a
        // form), which a small table by the type's address settles without hashing.
        const Recent& recent = m_recent[recentSlot(type)];
        if (recent.type == &type)
            return *recent.facts;
        return find(type, std::forward<Make>(make));
    }

private:
    // Apart from get, so that the answer from the table costs no more than its test.
    template <class Make>
    [[gnu::noinline]] const Facts& find(const std::type_info& type, Make&& make)
    {
        Recent& recent = m_recent[recentSlot(type)];
        if (const auto it = m_known.find(&type); it != m_known.end())
            return remember(recent, type, it->second.facts);
        LibraryLoader& loader = LibraryLoader::instance();
        if (!m_watching) {
            m_watching = true;
            loader.onUnload([this](std::uintptr_t library) {
                std::erase_if(m_known, [library](const auto& item) { return item.second.library == library; });
                m_recent.fill({});
            }, this);
        }
        Facts facts = std::forward<Make>(make)();
        return remember(recent, type, m_known.emplace(&type, Known{std::move(facts), loader.holderOf(&type)}).first->second.facts);
    }

    struct Recent {
        const std::type_info* type = nullptr;
        const Facts* facts = nullptr;
    };
    static constexpr int kRecentBits = 8;
    // A library's type information objects lie side by side, 8-byte aligned: those within 2 KiB
    // of each other, as the model's own classes are, never share a place.
    static std::size_t recentSlot(const std::type_info& type)
    {
        return (reinterpret_cast<std::uintptr_t>(&type) >> 3) & ((std::size_t{1} << kRecentBits) - 1);
    }
    static const Facts& remember(Recent& recent, const std::type_info& type, const Facts& facts)
    {
        recent = {&type, &facts};
        return facts;
    }

    struct Known {
        Facts facts;
        std::uintptr_t library = 0;  // the loaded library that holds the class, 0 for the server's own
    };
    // Node-based, so that the facts handed out stay where they are while others are added.
    std::unordered_map<const std::type_info*, Known> m_known;
    bool m_watching = false;
    std::array<Recent, std::size_t{1} << kRecentBits> m_recent{};
};

}  // namespace kivra::hosting
