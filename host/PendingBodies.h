#pragma once
// Unfinished request bodies held in memory, in all and by each client address, against
// max_pending_body_mb and max_pending_body_per_client_mb. A cap is reached exactly, never
// passed; what a body gives back is free again at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "processing/Limits.h"

namespace kivra::host {

class PendingBodies {
public:
    // The limits stay the caller's and are read as they are when they apply.
    explicit PendingBodies(const processing::Limits& limits) : m_limits(limits) {}

    // The key of the cap that bytes more of client would go beyond; empty when they fit.
    std::string_view capReached(const std::string& client, std::int64_t bytes) const;
    // Takes bytes for client, or takes nothing and answers the cap they do not fit.
    std::string_view hold(const std::string& client, std::int64_t bytes);
    void release(const std::string& client, std::int64_t bytes);
    std::int64_t bytes() const { return m_bytes; }

private:
    const processing::Limits& m_limits;
    std::int64_t m_bytes = 0;
    std::unordered_map<std::string, std::int64_t> m_byClient;
};

}  // namespace kivra::host
