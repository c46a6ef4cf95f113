/*
 * Works out the answer to one file request. The cache picks the file's variant for the accepted
 * encodings, and then validators, HEAD or an empty file, and size decide the kind. Files of 16 KiB
 * or less are read whole into the caller's buffer; larger ones pass their open descriptor on for
 * streaming.
 */
#include "host/FileAnswer.h"

#include <unistd.h>

#include <ctime>

namespace kivra::host {

namespace {

// Files up to this size go out with their head in one write; larger ones by sendfile.
constexpr std::int64_t kSmallFile = 16 * 1024;

}  // namespace

FileAnswer answerFile(StaticFileCache& files, const std::string& requestText, const FileRequest& request,
                      std::int64_t nowMs, char* buffer)
{
    StaticFileCache::Opened opened = files.open(requestText, request.acceptEncoding, nowMs);
    FileAnswer answer;
    answer.status = opened.status;
    // Any other status, such as 403 or 404, keeps the default kind Refused.
    if (opened.status != 200)
        return answer;
    const StaticVariant& variant = *opened.variant;
    answer.mimeType = opened.mimeType;
    answer.headerLines = opened.headerLines;
    answer.size = variant.size;
    // Wall-clock time is used here; nowMs only serves the cache.
    if (notModified(variant, request.ifNoneMatch, request.ifModifiedSince, std::time(nullptr))) {
        answer.kind = FileAnswer::Kind::NotModified;
        return answer;
    }
    if (request.head || variant.size == 0) {
        answer.kind = FileAnswer::Kind::HeadOnly;
        return answer;
    }
    if (variant.size <= kSmallFile) {
        const ssize_t got = ::pread(opened.file.get(), buffer, static_cast<std::size_t>(variant.size), 0);
        // The bytes are already in buffer, so the descriptor closes now.
        opened.file = {};
        // A short read, or -1, means the file no longer holds the cached size: 10000 expected and
        // 8000 read gives Shrank.
        if (got != variant.size) {
            answer.kind = FileAnswer::Kind::Shrank;
            return answer;
        }
        answer.kind = FileAnswer::Kind::Whole;
        answer.content = std::string_view(buffer, static_cast<std::size_t>(got));
        return answer;
    }
    answer.kind = FileAnswer::Kind::Streamed;
    answer.file = std::move(opened.file);
    return answer;
}

}  // namespace kivra::host
