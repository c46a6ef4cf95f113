#include "host/StaticAnswer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "pagegen/TextCoding.h"

namespace kivra::host {

namespace {

constexpr std::string_view kBlanks = " \t";
// A year: the longest time the HTTP caching rules give a meaning to.
constexpr const char* kPinnedCaching = "public, max-age=31536000, immutable";
constexpr const char* kRevalidated = "no-cache";
// The site icon comes with the program: browsers may keep it a week before asking again.
constexpr const char* kIconCaching = "public, max-age=604800";
// Our page helper changes with the server, under the same name: a day, so that a new
// version reaches the browsers soon after an update.
constexpr const char* kHelperCaching = "public, max-age=86400";

const char* cachingOf(std::string_view requestText)
{
    if (requestText == "dist/kivra.js")
        return kHelperCaching;
    if (requestText.starts_with("dist/"))
        return kPinnedCaching;
    return requestText == "favicon.ico" ? kIconCaching : kRevalidated;
}

// The build gives a copy its file's time stamp; a program folder copied without the time
// stamps leaves them seconds apart. A copy older than that was left behind by a replaced file.
constexpr std::time_t kCopyTolerance = 60;

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The q value of one Accept-Encoding member ("gzip;q=0.5"); 1 without one, 0 when unreadable.
double qualityOf(std::string_view parameters)
{
    std::size_t pos = 0;
    while (pos < parameters.size()) {
        std::size_t end = parameters.find(';', pos);
        if (end == std::string_view::npos)
            end = parameters.size();
        const std::string_view parameter = trimmed(parameters.substr(pos, end - pos));
        pos = end + 1;
        if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
            const std::string value(trimmed(parameter.substr(2)));
            char* rest = nullptr;
            const double q = std::strtod(value.c_str(), &rest);
            return rest && *rest == '\0' && !value.empty() ? q : 0.0;
        }
    }
    return 1.0;
}

std::optional<StaticVariant> copyOf(const StaticFile& file, const char* suffix, const char* encoding)
{
    const std::string path = file.path + suffix;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime + kCopyTolerance < file.modified)
        return std::nullopt;
    // The copy stands for the file: it answers with the file's own time stamp.
    return StaticVariant{path, info.st_size, file.modified, encoding, true};
}

bool tagListHas(std::string_view list, std::string_view tag)
{
    const auto opaque = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view member = trimmed(list.substr(pos, end - pos));
        if (member == "*" || (!member.empty() && opaque(member) == opaque(tag)))
            return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace

bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding)
{
    std::optional<double> named;
    std::optional<double> any;
    std::size_t pos = 0;
    while (pos < acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', pos);
        if (end == std::string_view::npos)
            end = acceptEncoding.size();
        const std::string_view member = acceptEncoding.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t semicolon = member.find(';');
        const std::string_view name = trimmed(member.substr(0, semicolon));
        const double q = semicolon == std::string_view::npos ? 1.0 : qualityOf(member.substr(semicolon + 1));
        if (pagegen::asciiEqualNoCase(name, coding))
            named = q;
        else if (name == "*")
            any = q;
    }
    return named ? *named > 0 : any && *any > 0;
}

StaticForms staticForms(const StaticFile& file)
{
    StaticForms forms;
    forms.brotli = copyOf(file, ".br", "br");
    forms.gzip = copyOf(file, ".gz", "gzip");
    forms.plain = StaticVariant{file.path, file.size, file.modified, {}, forms.brotli || forms.gzip};
    return forms;
}

const StaticVariant& chooseForm(const StaticForms& forms, std::string_view acceptEncoding)
{
    if (acceptEncoding.empty())
        return forms.plain;
    if (forms.brotli && acceptsEncoding(acceptEncoding, "br"))
        return *forms.brotli;
    if (forms.gzip && acceptsEncoding(acceptEncoding, "gzip"))
        return *forms.gzip;
    return forms.plain;
}

std::string entityTag(const StaticVariant& variant)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(variant.modified),
                  static_cast<unsigned long long>(variant.size), variant.encoding.empty() ? "" : "-",
                  variant.encoding.c_str());
    return tag;
}

bool notModified(const StaticVariant& variant, std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                 std::time_t now)
{
    if (!trimmed(ifNoneMatch).empty())
        return tagListHas(ifNoneMatch, entityTag(variant));
    const auto since = parseHttpDate(ifModifiedSince);
    return since && *since <= now && variant.modified <= *since;
}

std::string staticHeaderLines(std::string_view requestText, const StaticVariant& variant)
{
    std::string lines = "Last-Modified: " + httpDate(variant.modified) + "\r\nETag: " + entityTag(variant) + "\r\n";
    lines += std::string("Cache-Control: ") + cachingOf(requestText) + "\r\n";
    if (!variant.encoding.empty())
        lines += "Content-Encoding: " + variant.encoding + "\r\n";
    if (variant.hasCopies)
        lines += "Vary: Accept-Encoding\r\n";
    return lines;
}

}  // namespace kivra::host
