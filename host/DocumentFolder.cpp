/*
 * Maps request paths onto files in the document folder and formats HTTP dates. kyRequestText
 * unescapes a path and strips its slash, and isForbiddenPath rejects rooted, stepping-up or
 * zero-byte text, before and after one more unescape. findStaticFile joins the text to docDir and
 * adds the default document for folders. It resolves links to keep the result inside the folder,
 * then stats the file, guessing its MIME type from the extension. uploadDispositionHeader uses the
 * resolved path to tell whether a file lies in an upload folder.
 */
#include "host/DocumentFolder.h"

#include <QMimeDatabase>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pagegen/TextCoding.h"
#include "processing/Paths.h"

namespace kivra::host {

namespace fs = std::filesystem;

namespace {

// The orders follow struct tm: tm_wday 0 is Sunday and tm_mon 0 is January.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isInside(const fs::path& path, const fs::path& root)
{
    // The comparison is per path component, so a root of /srv/docs contains /srv/docs/a/b but not
    // /srv/docsx/a.
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

std::string mimeTypeOf(const std::string& file)
{
    // The database is built once and shared by all calls; MatchExtension judges by name alone and
    // never reads the file.
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromStdString(file), QMimeDatabase::MatchExtension).name().toStdString();
}

}  // namespace

bool unescapingKeeps(std::string_view text)
{
    // Any byte of 0x80 or above counts as changing, so non-ASCII text always takes the full
    // unescaping path.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; });
}

std::string kyRequestText(std::string_view path)
{
    // Nearly every path is ASCII without an escape: it is taken as it is instead of being
    // copied four times on every request.
    if (unescapingKeeps(path))
        return std::string(path.empty() ? path : path.substr(1));
    // Braces are unescaped first, then percent escapes.
    const std::string text = kivra::pagegen::kyUnescape(kivra::pagegen::kyUnescapeBraces(path));
    return text.empty() ? text : text.substr(1);
}

bool isForbiddenPath(std::string_view requestText)
{
    const auto forbidden = [](std::string_view text) {
        // A name is rooted exactly when it starts with "/".
        return text.find('\0') != std::string_view::npos || text.starts_with('/') || processing::hasStepUp(text);
    };
    // The second test covers text that is harmless as it stands but not once unescaped again, as
    // "%2e%2e/x" turning into "../x".
    return forbidden(requestText)
           || (!unescapingKeeps(requestText) && forbidden(kivra::pagegen::kyUnescape(requestText)));
}

StaticFile findStaticFile(const std::string& docDir, std::string_view requestText, const std::string& defaultDoc)
{
    StaticFile out;
    if (isForbiddenPath(requestText)) {
        out.status = 403;
        return out;
    }
    std::string relative(requestText);
    std::error_code ec;
    // An empty path, a trailing "/" or an existing directory gets the default document: with
    // "index.html", the directory "docs" becomes "docs/index.html". docDir is joined by plain
    // concatenation, so it must end with its separator.
    if (relative.empty() || relative.ends_with('/') || fs::is_directory(docDir + relative, ec)) {
        if (!relative.empty() && !relative.ends_with('/'))
            relative += '/';
        relative += defaultDoc;
    }
    const std::string file = docDir + relative;

    // A link may point anywhere; what it reaches must still lie in the folder.
    std::error_code fileError;
    std::error_code rootError;
    // weakly_canonical resolves the links of the existing part and accepts a missing tail, so a
    // missing file reaches stat and yields 404 rather than 403.
    const fs::path real = fs::weakly_canonical(file, fileError);
    const fs::path root = fs::weakly_canonical(docDir, rootError);
    if (fileError || rootError || !isInside(real, root)) {
        out.status = 403;
        return out;
    }
    // The debug copy of a page is the operator's to read on disk, by whatever name or link
    // a request reaches it.
    if (real == root / processing::kDebugCopyName)
        return out;

    struct stat info {};
    // stat follows links; a directory, a device, or a name kyMayServeFile refuses gives 404.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !processing::kyMayServeFile(relative))
        return out;
    out.status = 200;
    out.path = file;
    out.size = info.st_size;
    out.modified = info.st_mtime;
    out.mimeType = mimeTypeOf(file);
    out.realPath = real.string();
    return out;
}

bool isPassiveType(std::string_view mimeType)
{
    // Parameters after ";" are dropped and the case folded: "Image/PNG; q=1" becomes "image/png".
    const std::string type = kivra::pagegen::asciiLower(mimeType.substr(0, mimeType.find(';')));
    if (type.starts_with("image/"))
        return type.find("svg") == std::string::npos && !type.ends_with("+xml");
    return type.starts_with("audio/") || type.starts_with("video/") || type == "application/pdf"
           || type == "text/plain";
}

std::string uploadDispositionHeader(const StaticFile& file, const std::vector<std::string>& uploadFolders)
{
    // Passive types never get the header, even inside an upload folder.
    if (isPassiveType(file.mimeType))
        return {};
    for (const std::string& uploadFolder : uploadFolders) {
        std::error_code ec;
        // Each folder is resolved like realPath, so links on either side compare equal; a folder
        // that fails to resolve is skipped.
        const fs::path folder = fs::weakly_canonical(uploadFolder, ec);
        if (!ec && isInside(fs::path(file.realPath), folder))
            return "Content-Disposition: attachment\r\n";
    }
    return {};
}

std::string httpDate(std::time_t when)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    // 40 bytes hold the 29 characters of a date such as "Sun, 06 Nov 1994 08:49:37 GMT".
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays.at(utc.tm_wday), utc.tm_mday,
                  kMonths.at(utc.tm_mon), utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<std::time_t> parseHttpDate(std::string_view text)
{
    // Most requests carry no date to compare.
    if (text.empty())
        return std::nullopt;
    // The copy gives sscanf a terminated string, which a string_view need not have.
    const std::string copy(text);
    char day[4] = {};
    char month[4] = {};
    std::tm utc{};
    int consumed = 0;
    // %n is stored only when the literal " GMT" matched, and it does not count in the result of 7,
    // so a consumed count of 0 means the suffix was missing.
    if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", day, &utc.tm_mday, month, &utc.tm_year,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed)
            != 7
        || consumed == 0)
        return std::nullopt;
    const auto found = std::find_if(kMonths.begin(), kMonths.end(), [&](const char* m) { return std::strcmp(m, month) == 0; });
    if (found == kMonths.end())
        return std::nullopt;
    utc.tm_mon = static_cast<int>(found - kMonths.begin());
    // tm_year counts from 1900, and timegm reads the fields as UTC.
    utc.tm_year -= 1900;
    return timegm(&utc);
}

}  // namespace kivra::host
