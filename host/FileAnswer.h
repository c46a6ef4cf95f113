#pragma once
// The listener's answers from its document folder: what a GET or HEAD of a file is answered
// with, worked out before a byte is sent. The rest of a large file goes out through the
// connection's OutputQueue.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/StaticFileCache.h"
#include "processing/FileDescriptor.h"

namespace kivra::host {

// What a request for a file asks besides its path.
struct FileRequest {
    std::string_view acceptEncoding;
    std::string_view ifNoneMatch;
    std::string_view ifModifiedSince;
    bool head = false;  // HEAD: the answer's head only
};

struct FileAnswer {
    enum class Kind {
        Refused,      // status is the listener's refusal (403, 404)
        NotModified,  // 304: the browser holds this form already
        HeadOnly,     // 200 without a body: HEAD, or an empty file
        Whole,        // 200 with content, read whole: a small file goes out with its head in one write
        Streamed,     // 200 with the file open for sendfile: a large one goes as the socket drains
        Shrank,       // the file shrank since it was looked at: the promised length cannot be kept
    };
    Kind kind = Kind::Refused;
    int status = 404;
    const std::string* mimeType = nullptr;
    const std::string* headerLines = nullptr;
    std::int64_t size = 0;
    std::string_view content;
    processing::FileDescriptor file;
};

// The answer for requestText (a path as the document folder reads it). A small file is read
// into buffer (kReadBufferSize bytes, more than any small file); nowMs is the listener's
// monotonic clock. The pointers hold until the next call.
FileAnswer answerFile(StaticFileCache& files, const std::string& requestText, const FileRequest& request,
                      std::int64_t nowMs, char* buffer);

}  // namespace kivra::host
