#include "pagegen/JsonFiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "pagegen/TextCoding.h"
#include "pagegen/Utf16.h"

namespace kivra::pagegen {

namespace {

// The file's bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, a UTF-16 one
// (little or big endian) converts the rest; without one the bytes are UTF-8 already.
std::string decodeFileText(const std::string& bytes)
{
    const auto starts = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
    if (starts("\xEF\xBB\xBF"))
        return bytes.substr(3);
    const bool little = starts("\xFF\xFE");
    if (!little && !starts("\xFE\xFF"))
        return bytes;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    }
    return utf16ToUtf8(units);
}

void writeAll(int fd, std::string_view data, const std::string& fileName)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot write " + fileName);
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool hasWildcard(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

// The file a name stands for: itself, or, when its last segment holds * or ?, the first
// entry of its folder in name order that matches. Empty when nothing matches.
std::string firstMatch(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string pattern = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (!hasWildcard(pattern))
        return fileName;
    const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);

    // Only * and ? are wildcards; everything else fnmatch knows is taken literally.
    std::string glob;
    for (const char c : pattern) {
        if (c == '[' || c == ']' || c == '\\')
            glob += '\\';
        glob += c;
    }

    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0)
            names.push_back(std::move(name));
    }
    if (names.empty())
        return {};
    const std::string& first = *std::min_element(names.begin(), names.end());
    return slash == std::string::npos ? first : folder + first;
}

}  // namespace

std::string kyReadJsonText(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + fileName);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + fileName);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return decodeFileText(bytes);
}

std::vector<std::string> kyMemberNames(std::string_view text)
{
    std::vector<std::string> names;
    if (!Json::parseOrNull(text).isObject())
        return names;
    // The text is a valid object here, so a string at depth 1 followed by a colon is a name.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const std::size_t start = i;
            for (++i; text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            std::size_t next = i + 1;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n'))
                ++next;
            if (depth == 1 && next < text.size() && text[next] == ':')
                names.push_back(Json::parse(text.substr(start, i + 1 - start)).str());
        }
    }
    return names;
}

int kyLoadJsonFile(Json& doc, const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return -1;
    doc = Json::object();
    try {
        std::ifstream in(fileName, std::ios::binary);
        if (!in)
            return -1;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Json parsed = Json::parseOrNull(decodeFileText(bytes));
        if (!parsed.isContainer())
            return -1;
        doc = std::move(parsed);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

void kySaveJsonFile(const Json& doc, const std::string& fileName, bool compact)
{
    const std::string text = compact ? doc.write() : doc.writeIndented();
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + fileName);
    try {
        writeAll(fd, text, fileName);
        if (::fsync(fd) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot flush " + fileName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot close " + fileName);
}

bool kyIsJson(std::string_view text)
{
    return kyParseContainer(text).isContainer();
}

Json kyParseContainer(std::string_view text)
{
    // Request paths are tested on every request: a text that cannot open an object or an
    // array (after the byte order mark and blanks the parser skips) is no container, and
    // needs no parse that fails with an exception.
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    const std::size_t first = rest.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || (rest[first] != '{' && rest[first] != '['))
        return Json();
    Json parsed = Json::parseOrNull(text);
    return parsed.isContainer() ? std::move(parsed) : Json();
}

std::string kyCombineJson(std::string_view a, std::string_view b)
{
    const Json first = Json::parseOrNull(a);
    const Json second = Json::parseOrNull(b);
    if (!second.isContainer())
        return std::string(a);
    if (!first.isContainer())
        return std::string(b);
    // The textual join is valid JSON only for two containers of one kind that both have
    // members; otherwise the side that carries members (A when in doubt) stands alone.
    if (first.kind() != second.kind() || second.count() == 0)
        return std::string(a);
    if (first.count() == 0)
        return std::string(b);
    const std::string_view ta = trimBlanks(a);
    const std::string_view tb = trimBlanks(b);
    std::string out(ta.substr(0, ta.size() - 1));
    out += ',';
    out += tb.substr(1);
    return out;
}

TDateTime kyGetFileTime(const std::string& fileName, int kind)
{
    const std::string path = firstMatch(fileName);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    // Linux keeps no creation time in stat; the status-change time stands in for it.
    const timespec& stamp = kind == 0 ? st.st_ctim : kind == 1 ? st.st_mtim : st.st_atim;
    std::tm local {};
    if (!localtime_r(&stamp.tv_sec, &local))
        return 0;
    // The packed 16-bit file time counts seconds in pairs.
    local.tm_sec -= local.tm_sec % 2;
    return kyEncodeDateTime(local);
}

}  // namespace kivra::pagegen
