/*
 * Counts unfinished body bytes in a running total and a map by client address, tests both caps
 * before any bytes are held, and passes the total to ServerMetrics after each change.
 */
#include "host/PendingBodies.h"

#include "host/Metrics.h"

namespace kivra::host {

std::string_view PendingBodies::capReached(const std::string& client, std::int64_t bytes) const
{
    // Example: with a cap of 100 and 60 held, 40 more fit exactly and 41 reach the total cap.
    if (bytes > m_limits.pendingBodyBytes() - m_bytes)
        return "max_pending_body_mb";
    const auto held = m_byClient.find(client);
    // A client absent from the table holds 0 bytes.
    if (bytes > m_limits.pendingBodyPerClientBytes() - (held == m_byClient.end() ? 0 : held->second))
        return "max_pending_body_per_client_mb";
    return {};
}

std::string_view PendingBodies::hold(const std::string& client, std::int64_t bytes)
{
    if (const std::string_view cap = capReached(client, bytes); !cap.empty())
        return cap;
    m_bytes += bytes;
    // Both counts rise only after both caps are passed, so a refusal leaves nothing to release.
    m_byClient[client] += bytes;
    ServerMetrics::instance().setPendingBodyBytes(m_bytes);
    return {};
}

void PendingBodies::release(const std::string& client, std::int64_t bytes)
{
    m_bytes -= bytes;
    // A client holding nothing leaves the table, which so holds only the addresses sending now.
    if (const auto held = m_byClient.find(client); held != m_byClient.end() && (held->second -= bytes) <= 0)
        m_byClient.erase(held);
    ServerMetrics::instance().setPendingBodyBytes(m_bytes);
}

}  // namespace kivra::host
