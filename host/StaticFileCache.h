#pragma once
// The facts of the files the listener serves, kept between requests: where a request text
// leads, the file's type, its stored forms with their validators and header lines. Looking
// the path up (links, folders, copies, the type) costs dozens of system calls; a kept entry
// costs an open and an fstat. Every use compares the opened file with the kept facts, so a
// changed file is seen at once; an entry is looked up afresh after a second, so a new copy or
// a changed link is seen soon as well.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/StaticAnswer.h"
#include "processing/FileDescriptor.h"

namespace kivra::host {

// What tells one state of a file from another: a rewrite moves the times, a replacement the inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity& other) const;
};

class StaticFileCache {
public:
    StaticFileCache(std::string docDir, std::string defaultDoc, std::string uploadDir);

    // A file ready to be answered: its status (200, 403, 404) and, for 200, the chosen form,
    // open on file, with its type and header lines.
    struct Opened {
        int status = 404;
        processing::FileDescriptor file{};
        const StaticVariant* variant = nullptr;
        const std::string* mimeType = nullptr;
        const std::string* headerLines = nullptr;
    };
    // The file a GET or HEAD of requestText serves, in the form acceptEncoding admits; nowMs
    // is a monotonic time in milliseconds. The pointers hold until the next call.
    Opened open(const std::string& requestText, std::string_view acceptEncoding, std::int64_t nowMs);

private:
    struct Form {
        StaticVariant variant;
        std::string headerLines;
        FileIdentity identity;
    };
    struct Entry {
        int status = 404;
        std::string mimeType;
        std::string mainPath;
        FileIdentity main;
        Form plain;
        std::optional<Form> brotli;
        std::optional<Form> gzip;
        std::int64_t builtAt = 0;
    };

    Entry build(const std::string& requestText, std::int64_t nowMs) const;
    const Entry* find(const std::string& requestText, std::int64_t nowMs, bool fresh);

    std::string m_docDir;
    std::string m_defaultDoc;
    std::string m_uploadDir;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace kivra::host
