#pragma once
// What a static file's answer carries besides the file: which stored form of it is sent (a
// precompressed copy made at build time when the request accepts its coding), the
// validators a browser revalidates with, and how long the browser may keep it.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/DocumentFolder.h"

namespace kivra::host {

// The bytes sent for a file: the file itself, or its ".br" or ".gz" copy.
struct StaticVariant {
    std::string path;
    std::int64_t size = 0;
    std::time_t modified = 0;
    std::string encoding;  // "br", "gzip", or empty for the file itself
    bool hasCopies = false;  // a compressed copy exists, so the answer depends on Accept-Encoding
};

// True when an Accept-Encoding value admits coding (a q of 0 refuses it, "*" stands for
// every coding it does not name).
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

// Every stored form of a file: the file itself and the copies that count. A copy counts
// only while it is a regular file not more than a minute older than the file, so that a file
// replaced by hand is not answered with its stale copy, while a folder copied without its
// time stamps keeps its copies.
struct StaticForms {
    StaticVariant plain;
    std::optional<StaticVariant> brotli;
    std::optional<StaticVariant> gzip;
};
StaticForms staticForms(const StaticFile& file);

// The form to send for a request with that Accept-Encoding: brotli before gzip before the file.
const StaticVariant& chooseForm(const StaticForms& forms, std::string_view acceptEncoding);

// The variant's entity tag: its time stamp, size and coding, so each form has its own.
std::string entityTag(const StaticVariant& variant);

// True when the request's validators show that the browser holds this variant already.
// If-None-Match decides when present; otherwise If-Modified-Since, unless its date lies after
// now (a date no answer can have given, so it proves nothing).
bool notModified(const StaticVariant& variant, std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                 std::time_t now);

// The header lines of every answer for a static file, 304 included: validators, caching
// and Vary. Files under dist/ are pinned by version and kept for a year without asking
// again (kivra.js, which changes with the server, for a day), the site icon for a week;
// everything else is revalidated on each use.
std::string staticHeaderLines(std::string_view requestText, const StaticVariant& variant);

}  // namespace kivra::host
