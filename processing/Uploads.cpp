#include "processing/Uploads.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <typeinfo>

#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "pagegen/Utf16.h"
#include "processing/Multipart.h"
#include "processing/Paths.h"

namespace kivra::processing {

using kivra::pagegen::asciiEqualNoCase;

namespace fs = std::filesystem;
using kivra::pagegen::AddMsg;
using kivra::pagegen::gsMainDir;
using kivra::pagegen::gsUploadDir;

namespace {

constexpr const char* kUploadedAnswer = R"({"m":"update","o":"this.alert('uploaded!');"})";
// A stored upload without a live instance to mark: the page has nothing to do.
constexpr const char* kNoInstanceAnswer = R"({"m":"ok"})";
constexpr const char* kPageLinks = "<A HREF=\"/demo.html\">Back to demo menu</A><BR></BODY></HTML>";

using UniqueFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// The value after the first ":" of the first header line starting exactly with prefix.
std::optional<std::string> headerLineValue(const Request& connection, std::string_view prefix)
{
    for (std::size_t i = 0; i < connection.headers.size(); ++i) {
        const std::string line = connection.headerLine(i);
        if (line.starts_with(prefix))
            return std::string(trimmed(std::string_view(line).substr(line.find(':') + 1)));
    }
    return std::nullopt;
}

struct LocalTime {
    std::tm fields{};
    int millis = 0;
};

LocalTime localTime(std::chrono::system_clock::time_point when)
{
    LocalTime out;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    localtime_r(&seconds, &out.fields);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    out.millis = static_cast<int>(((sinceEpoch % 1000) + 1000) % 1000);
    return out;
}

int randomBelow1000()
{
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 999)(generator);
}

// The name of an error's class as its thrower wrote it, without namespaces.
std::string errorClassName(const std::exception& error)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
    const std::string full = status == 0 && demangled ? demangled.get() : typeid(error).name();
    const std::size_t colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
}

// Opens a file that must not exist yet; nullptr when it does, raises on any other failure.
UniqueFile createNewFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file && errno != EEXIST)
        throw fs::filesystem_error("cannot create the file", path, std::error_code(errno, std::generic_category()));
    return UniqueFile(file, &std::fclose);
}

void writeAll(std::FILE* file, std::string_view data, const std::string& path)
{
    if (std::fwrite(data.data(), 1, data.size(), file) != data.size() || std::fflush(file) != 0)
        throw fs::filesystem_error("cannot write the file", path, std::error_code(errno, std::generic_category()));
}

// Resolves "&#N;", "&#xH;" and the five named references; other "&" stay as they are.
std::string resolveCharacterReferences(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t semicolon = text[pos] == '&' ? text.find(';', pos) : std::string_view::npos;
        const std::string_view body =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(pos + 1, semicolon - pos - 1);
        bool resolved = false;
        if (body.size() > 1 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
                kivra::pagegen::appendUtf8(out, code == 0 ? kivra::pagegen::kReplacementChar : char32_t(code));
                resolved = true;
            }
        } else {
            for (const auto& [name, character] : named)
                if (body == name) {
                    out += character;
                    resolved = true;
                }
        }
        if (resolved) {
            pos = semicolon + 1;
        } else {
            out += text[pos];
            ++pos;
        }
    }
    return out;
}

// The value of a field of a URL-encoded form body, decoded; empty when the field is absent.
std::string formField(std::string_view body, std::string_view field)
{
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == field)
            return eq == std::string_view::npos ? std::string() : kivra::pagegen::kyUrlDecode(pair.substr(eq + 1));
    }
    return {};
}

std::string uploadErrorPage(const std::string& fileName, const std::exception& error)
{
    return "<HTML><HEAD><TITLE>ICS WebServer Upload Demo Error</TITLE></HEAD>\r\n<BODY><H2>ERROR:</H2>\r\n"
           "<P>Filename = &quot;"
           + kyTextToHtml(fileName) + "&quot;</P><P>" + kyTextToHtml(errorClassName(error) + ": " + error.what())
           + "</P><A HREF=\"/formupload.html\">More file upload</A><BR>" + kPageLinks;
}

struct StoredUpload {
    std::string source;  // the sent name, without folder
    std::string stored;  // the chosen name, once chosen
    std::string saved;   // the path written, empty when nothing was
};

// Finds the "file" part and saves it; the missing cases are only logged.
void storeFilePart(const Request& connection, const std::string& folder, StoredUpload& upload)
{
    const auto parts = decodeMultipart(connection.body, multipartBoundary(connection.contentType()));
    const MultipartPart* file = findPart(parts, "File");
    if (!file) {
        AddMsg(" -> Missing file");
        return;
    }
    upload.source = uploadSourceName(file->fileName);
    if (upload.source.empty()) {
        AddMsg(" -> Missing file name");
        return;
    }
    if (file->dataLength == 0) {
        AddMsg(" -> Empty file");
        return;
    }
    fs::create_directories(folder);
    upload.stored = uploadStoredName(std::chrono::system_clock::now(), randomBelow1000(),
                                     kyExtractFileExt(upload.source));
    upload.saved = saveUploadedFile(folder, upload.stored, file->data(connection.body));
}

std::mutex& formHandlerLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

UploadAnswer ProcessPostedData_FileUpload(const Request& connection)
{
    // "/upload" and any path up to nine characters give an empty name.
    const std::string name =
        connection.path.size() > 9 ? kivra::pagegen::kyUrlDecode(connection.path.substr(9)) : std::string();
    const std::string contentType = connection.contentType();
    if (contentType.find("multipart/form-data") != std::string::npos)
        return ProcessPosteData_FileUploadMultipartFormData(connection, name);
    if (asciiEqualNoCase(contentType, "application/binary"))
        return ProcessPosteData_FileUploadBinaryData(connection, name);
    return {403, {}};
}

UploadAnswer ProcessPosteData_FileUploadMultipartFormData(const Request& connection, const std::string& name)
{
    if (!name.empty())
        return {403, {}};
    const std::optional<std::string> destDir = uploadDestDir(connection);
    if (!destDir)
        return {403, {}};

    StoredUpload upload;
    try {
        storeFilePart(connection, gsMainDir + (destDir->empty() ? gsUploadDir : *destDir), upload);
    } catch (const std::exception& error) {
        return {200, uploadErrorPage(upload.stored.empty() ? upload.source : upload.stored, error)};
    }

    // A clientid that is not a number finds nothing, as does a missing one.
    std::int64_t handle = 0;
    if (const auto clientId = headerLineValue(connection, "clientid")) {
        const auto [end, ec] = std::from_chars(clientId->data(), clientId->data() + clientId->size(), handle);
        if (ec != std::errc() || end != clientId->data() + clientId->size())
            handle = -1;
    }
    kivra::hosting::TForm* form = kivra::pagegen::kyFindForm(handle);
    if (!form)
        return {200, kNoInstanceAnswer};
    kivra::pagegen::kySetProp(*form, "__upload", fs::path(upload.saved).filename().string());
    kivra::pagegen::kySetProp(*form, "__uploadsource", upload.source);
    return {200, kUploadedAnswer};
}

UploadAnswer ProcessPosteData_FileUploadBinaryData(const Request& connection, const std::string& name)
{
    // A zero byte would cut the name short on its way to the file system.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
        return {403, {}};
    const std::string folder = gsMainDir + gsUploadDir;
    fs::create_directories(folder);
    const std::string path = folder + name;
    const UniqueFile file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        throw fs::filesystem_error("cannot create the file", path, std::error_code(errno, std::generic_category()));
    writeAll(file.get(), connection.body, path);
    return {200, "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n<BODY><H2>Your file has been "
                 "saved1:</H2>\r\n<P>Filename = &quot;"
                     + kyTextToHtml(name) + "&quot;</P><A HREF=\"/formupload.html\">More file upload</A><BR>"
                     + kPageLinks};
}

UploadAnswer ProcessPostedData_FormHandler(const Request& connection, std::string_view postedDataBuffer)
{
    const std::string first = formField(postedDataBuffer, "FirstName");
    const std::string last = formField(postedDataBuffer, "LastName");
    const std::string& peer = connection.peerAddress;

    const LocalTime now = localTime(std::chrono::system_clock::now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d %H%M%S ", &now.fields);
    const std::string line = stamp + first + "." + last + "@" + peer + "\r\n";

    {
        const std::lock_guard guard(formHandlerLock());
        const std::string path = gsMainDir + "FormHandler.txt";
        std::error_code ec;
        const bool existed = fs::exists(path, ec);
        const UniqueFile file(std::fopen(path.c_str(), "ab"), &std::fclose);
        if (!file)
            throw fs::filesystem_error("cannot open the file", path, std::error_code(errno, std::generic_category()));
        // A new file is marked as UTF-8. The system code page is UTF-8 here, so a file
        // without the mark takes the line in the same bytes.
        if (!existed)
            writeAll(file.get(), "\xEF\xBB\xBF", path);
        writeAll(file.get(), line, path);
    }

    return {200, "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n<BODY><H2>Your data has been "
                 "recorded:</H2>\r\n<P>"
                     + kyTextToHtml(first) + "." + kyTextToHtml(last) + "@" + kyTextToHtml(peer)
                     + "</P><A HREF=\"/form.html\">More data entry</A><BR><A HREF=\"/FormData.html\">View data "
                       "file</A><BR>"
                     + kPageLinks};
}

std::optional<std::string> uploadDestDir(const Request& connection)
{
    const std::optional<std::string> value = headerLineValue(connection, "destdir");
    if (!value || value->empty())
        return std::string();
    std::string dir = *value;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (!dir.ends_with('/'))
        dir += '/';
    if (!belowFolder(gsMainDir, dir))
        return std::nullopt;
    // An upload into the app or plug-in folder would be a library the server loads on request.
    const fs::path normal = fs::path(dir).lexically_normal();
    if (!normal.empty() && (*normal.begin() == "apps" || *normal.begin() == "vcls"))
        return std::nullopt;
    return dir;
}

std::string uploadStoredName(std::chrono::system_clock::time_point when, int random, std::string_view ext)
{
    const LocalTime local = localTime(when);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local.fields);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%03d_%03d", local.millis, random % 1000);
    return std::string(stamp) + tail + std::string(ext);
}

std::string saveUploadedFile(const std::string& folder, const std::string& stored, std::string_view data)
{
    const std::string ext = kyExtractFileExt(stored);
    const std::string stem = stored.substr(0, stored.size() - ext.size());
    for (int n = 0; n <= 9999; ++n) {
        const std::string path = folder + (n == 0 ? stored : stem + "___" + std::to_string(n) + ext);
        if (const UniqueFile file = createNewFile(path)) {
            writeAll(file.get(), data, path);
            return path;
        }
    }
    return {};
}

std::string uploadSourceName(std::string_view sentName)
{
    const std::string name = resolveCharacterReferences(kivra::pagegen::toValidUtf8(sentName));
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string kyTextToHtml(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    char32_t previous = 0;
    while (pos < text.size()) {
        const char32_t cp = kivra::pagegen::decodeUtf8(text, pos);
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': out += "&nbsp;"; break;
        case '\n': out += "\n<BR>"; break;
        case ' ': out += previous == ' ' ? "&nbsp;" : " "; break;
        default:
            if (cp >= 160)
                out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
            else
                kivra::pagegen::appendUtf8(out, cp);
        }
        previous = cp;
    }
    return out;
}

}  // namespace kivra::processing
