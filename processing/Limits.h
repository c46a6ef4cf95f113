#pragma once
// What a client may make the server spend, in one place: the limits config.json sets (the
// README's "Limits" table) and the fixed ones beside them. The server's checked settings hold
// the set it runs with; the listener is handed it, and request processing reads it from the
// settings the host hands it, where it decides (a new page, an upload, a cookie).

#include <algorithm>
#include <cstdint>

namespace kivra::processing {

struct Limits {
    // Set by config.json, each under its key.
    int maxMessageKb = 1024;        // "max_message_size": a message, direct call or form-handler body
    int maxUploadMb = 60;           // "max_upload_size": one upload, and the body a GET may carry
    int maxPendingBodyMb = 256;     // "max_pending_body_mb": unfinished bodies held in memory in all
    int headerTimeoutSec = 10;      // "header_timeout": a request's header from its first byte
    int maxConnections = 10000;     // "max_connections": open client connections
    int maxPagesPerClient = 2000;   // "max_pages_per_client": live instances of one client address
    int maxInstances = 0;           // "max_instances": live instances in all; 0 works it out from memory
    int uploadQuotaMb = 4096;       // "upload_quota_mb": what the upload folders hold in all
    int uploadsPerMinute = 60;      // "uploads_per_minute": uploads of one client address
    int maxCookies = 50;            // "max_cookies": cookies a page keeps on the server
    int maxCookieBytes = 16384;     // "max_cookie_bytes": their names and values
    int handlerTimeoutSec = 30;     // "handler_timeout": the main loop stuck in one call before a restart

    // One client address's share of what all clients share, so that one address cannot
    // take the whole of a cap from the others.
    int maxPendingBodyPerClientMb = 32;  // "max_pending_body_per_client_mb": of max_pending_body_mb
    int maxKeptAnswerKb = 256;           // "max_kept_answer_kb": one instance's kept answer
    int keptAnswersPerClientMb = 32;     // "kept_answers_per_client_mb": the kept answers of one address's pages
    int keptAnswersMb = 512;             // "kept_answers_mb": kept answers in all
    int downloadsPerPage = 16;           // "downloads_per_page": unfetched downloads of one page
    int downloadsPerClientMb = 64;       // "downloads_per_client_mb": bytes of one address's unfetched downloads
    int downloadsMb = 512;               // "downloads_mb": bytes of unfetched downloads in all
    int anonymousUploadMb = 0;           // "anonymous_upload_mb": uploads no live page asked for; 0 works it out
    int anonymousUploadExpireSec = 3600; // "anonymous_upload_expire": seconds before such an upload is removed

    // Fixed.
    std::uint32_t headerBytes = 32 * 1024;  // a request's header
    int bodyGapSec = 10;                    // a pause between two pieces of a body
    int idleSec = 10;                       // a kept-alive connection between requests
    int unreadAnswerSec = 300;              // an answer the client does not read

    std::int64_t messageBytes() const { return std::int64_t{maxMessageKb} * 1024; }
    // Counted wide, so that large settings do not wrap around into a negative or tiny limit.
    std::int64_t uploadBytes() const { return std::int64_t{maxUploadMb} * 1024 * 1024; }
    std::int64_t pendingBodyBytes() const { return std::int64_t{maxPendingBodyMb} * 1024 * 1024; }
    std::int64_t uploadQuotaBytes() const { return std::int64_t{std::max(uploadQuotaMb, 0)} * 1024 * 1024; }
    std::int64_t pendingBodyPerClientBytes() const { return std::int64_t{maxPendingBodyPerClientMb} * 1024 * 1024; }
    std::int64_t keptAnswerBytes() const { return std::int64_t{maxKeptAnswerKb} * 1024; }
    std::int64_t keptAnswersPerClientBytes() const { return std::int64_t{keptAnswersPerClientMb} * 1024 * 1024; }
    std::int64_t keptAnswersBytes() const { return std::int64_t{keptAnswersMb} * 1024 * 1024; }
    std::int64_t downloadsPerClientBytes() const { return std::int64_t{downloadsPerClientMb} * 1024 * 1024; }
    std::int64_t downloadsBytes() const { return std::int64_t{downloadsMb} * 1024 * 1024; }
    std::int64_t anonymousUploadBytes() const
    {
        // Worked out: a quarter of the quota, yet room for one upload of the largest size.
        return anonymousUploadMb > 0 ? std::int64_t{anonymousUploadMb} * 1024 * 1024
                                     : std::min(std::max(uploadQuotaBytes() / 4, uploadBytes()), uploadQuotaBytes());
    }
};

// The limits the server runs with, as the host hands them to request processing: their
// defaults until a host gives its own.
const Limits& limits();

}  // namespace kivra::processing
