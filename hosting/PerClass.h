#pragma once
// Facts worked out once per class and kept by the address of its type information. The
// facts of a class held by an app or plug-in library are forgotten when its last load is
// released: another library loaded later may put another class at that address.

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
        // Callers tend to ask about one class many times in a row (every control of a page
        // asks about its form), which the last answer settles without hashing.
        if (&type == m_lastType)
            return *m_lastFacts;
        if (const auto it = m_known.find(&type); it != m_known.end())
            return remember(type, it->second.facts);
        LibraryLoader& loader = LibraryLoader::instance();
        if (!m_watching) {
            m_watching = true;
            loader.onUnload([this](std::uintptr_t library) {
                std::erase_if(m_known, [library](const auto& item) { return item.second.library == library; });
                m_lastType = nullptr;
                m_lastFacts = nullptr;
            }, this);
        }
        Facts facts = std::forward<Make>(make)();
        return remember(type, m_known.emplace(&type, Known{std::move(facts), loader.holderOf(&type)}).first->second.facts);
    }

private:
    const Facts& remember(const std::type_info& type, const Facts& facts)
    {
        m_lastType = &type;
        m_lastFacts = &facts;
        return facts;
    }

    struct Known {
        Facts facts;
        std::uintptr_t library = 0;  // the loaded library that holds the class, 0 for the server's own
    };
    // Node-based, so that the facts handed out stay where they are while others are added.
    std::unordered_map<const std::type_info*, Known> m_known;
    bool m_watching = false;
    const std::type_info* m_lastType = nullptr;
    const Facts* m_lastFacts = nullptr;
};

}  // namespace kivra::hosting
