#include "processing/Uploads.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "pagegen/Utf16.h"
#include "processing/Multipart.h"
#include "processing/Paths.h"
#include "processing/UploadLimits.h"

namespace kivra::processing {

using kivra::pagegen::asciiEqualNoCase;

namespace fs = std::filesystem;
using kivra::pagegen::AddMsg;

namespace {

constexpr const char* kUploadedAnswer = R"({"m":"update","o":"this.alert('uploaded!');"})";
// A stored upload without a live instance to mark: the page has nothing to do.
constexpr const char* kNoInstanceAnswer = R"({"m":"ok"})";
constexpr const char* kPageLinks = "<A HREF=\"/demo.html\">Back to demo menu</A><BR></BODY></HTML>";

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

// The name a new upload is stored under: the time stamp and two numbers drawn afresh.
std::string freshStoredName(std::string_view ext)
{
    return uploadStoredName(std::chrono::system_clock::now(), static_cast<int>(kernelRandom() % 1000), kernelRandom(),
                            ext);
}

// An upload refused before its body, with one throttled line naming client, cause and status.
UploadStart refusedUpload(const Request& connection, int status, const std::string& why)
{
    kivra::pagegen::logRefusal("upload", "upload from " + connection.peerAddress + " " + why + ": "
                                             + std::to_string(status));
    return {nullptr, {status, {}}};
}

// A body that went beyond the quota while it arrived: logged, and answered 507.
int quotaCrossed(const Request& connection, const QuotaHold& hold)
{
    kivra::pagegen::logRefusal("upload", "upload from " + connection.peerAddress + " went beyond " + hold.beyond()
                                             + ": 507");
    return 507;
}

// An upload's leave to start: within the client's uploads a minute, and its declared length
// within the quota (a chunked body is counted as it arrives). Nothing when it may.
std::optional<UploadStart> refusal(const Request& connection, QuotaHold& hold)
{
    if (!countUpload(connection.peerAddress, std::chrono::steady_clock::now()))
        return refusedUpload(connection, 429, "beyond uploads_per_minute");
    if (!hold.grow(connection.contentLength))
        return refusedUpload(connection, 507, "of " + std::to_string(connection.contentLength) + " bytes beyond "
                                                  + hold.beyond());
    return std::nullopt;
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

[[noreturn]] void raiseFileError(const char* what, const std::string& relative)
{
    throw fs::filesystem_error(what, relative, std::error_code(errno, std::generic_category()));
}

void writeAll(int fd, std::string_view data, const std::string& relative)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            raiseFileError("cannot write the file", relative);
        data.remove_prefix(static_cast<std::size_t>(written));
    }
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

// The instance named by the "clientid" header; a value that is not a number finds
// nothing, as does a missing one.
kivra::hosting::TForm* clientForm(const Request& connection)
{
    std::int64_t handle = 0;
    if (const auto clientId = headerLineValue(connection, "clientid")) {
        const auto [end, ec] = std::from_chars(clientId->data(), clientId->data() + clientId->size(), handle);
        if (ec != std::errc() || end != clientId->data() + clientId->size())
            handle = -1;
    }
    return kivra::pagegen::kyFindForm(handle);
}

// A multipart body read as it arrives: the first part named "file" goes straight into its
// stored file; the others pass by. A failure is kept for the answer while the rest of the
// body is read and dropped, so that the connection can carry the answer.
class MultipartUpload final : public UploadStream, private MultipartHandler {
public:
    MultipartUpload(const Request& connection, std::string folder, QuotaHold hold)
        : m_connection(connection)
        , m_folder(std::move(folder))
        , m_hold(std::move(hold))
    {
        try {
            m_reader = std::make_unique<MultipartReader>(multipartBoundary(connection.contentType()));
        } catch (const std::exception& error) {
            fail(error);
        }
    }

    ~MultipartUpload() override
    {
        // A body that never completed leaves no half-written file.
        if (!m_finished)
            removeStored();
    }

    void write(std::string_view bytes) override
    {
        if (m_failure || m_refused)
            return;
        try {
            m_reader->feed(bytes, *this);
        } catch (const std::exception& error) {
            fail(error);
        }
    }

    UploadAnswer finish() override
    {
        if (!m_failure) {
            try {
                m_reader->finish(*this);
            } catch (const std::exception& error) {
                fail(error);
            }
        }
        m_finished = true;
        if (m_refused)
            return {m_refused, {}};
        if (m_failure) {
            removeStored();
            return {200, *m_failure};
        }
        if (!m_found)
            AddMsg(" -> Missing file");
        else if (m_source.empty())
            AddMsg(" -> Missing file name");
        else if (m_written == 0) {
            AddMsg(" -> Empty file");
            removeStored();
        }
        m_hold.keep(static_cast<std::int64_t>(m_written), m_written > 0 ? m_folder + m_stored : std::string());
        kivra::hosting::TForm* form = clientForm(m_connection);
        if (!form)
            return {200, kNoInstanceAnswer};
        kivra::pagegen::kySetProp(*form, "__upload", m_written > 0 ? m_stored : std::string());
        kivra::pagegen::kySetProp(*form, "__uploadsource", m_source);
        return {200, kUploadedAnswer};
    }

private:
    void partBegin(const MultipartPart& part) override
    {
        m_inFile = !m_found && asciiEqualNoCase(part.name, "File");
        if (!m_inFile)
            return;
        m_found = true;
        m_source = uploadSourceName(part.fileName);
        if (m_source.empty()) {
            m_inFile = false;
            return;
        }
        m_folderFd = openFolderBelow(programFolder(), m_folder);
        const std::string stored = freshStoredName(kyExtractFileExt(m_source));
        // The name chosen is the one the error page shows from here on.
        m_stored = stored;
        auto [file, name] = createUploadFile(m_folderFd, stored);
        m_file = std::move(file);
        m_stored = name;
        m_created = static_cast<bool>(m_file);
        m_inFile = m_created;
    }

    void partData(std::string_view bytes) override
    {
        if (!m_inFile)
            return;
        if (!m_hold.cover(static_cast<std::int64_t>(m_written + bytes.size()))) {
            m_refused = quotaCrossed(m_connection, m_hold);
            removeStored();
            m_inFile = false;
            return;
        }
        writeAll(m_file.get(), bytes, m_folder + m_stored);
        m_written += bytes.size();
    }

    void partEnd() override
    {
        if (m_inFile)
            m_file = FileDescriptor();
        m_inFile = false;
    }

    void fail(const std::exception& error)
    {
        m_failure = uploadErrorPage(m_stored.empty() ? m_source : m_stored, error);
    }

    void removeStored()
    {
        m_file = FileDescriptor();
        if (m_created)
            ::unlinkat(m_folderFd.get(), m_stored.c_str(), 0);
        m_created = false;
    }

    const Request& m_connection;
    std::string m_folder;
    QuotaHold m_hold;
    std::unique_ptr<MultipartReader> m_reader;
    std::optional<std::string> m_failure;
    FileDescriptor m_folderFd;
    FileDescriptor m_file;
    std::string m_source;
    std::string m_stored;
    std::uint64_t m_written = 0;
    bool m_found = false;
    bool m_inFile = false;
    bool m_finished = false;
    bool m_created = false;
};

// A binary body goes to a file of the name it gave, created for this request: a file or a
// link already there is never replaced or written through, and a body that does not
// complete takes its file with it.
class BinaryUpload final : public UploadStream {
public:
    BinaryUpload(const Request& connection, std::string name, FileDescriptor folder, FileDescriptor file,
                 QuotaHold hold)
        : m_connection(connection)
        , m_name(std::move(name))
        , m_folder(std::move(folder))
        , m_file(std::move(file))
        , m_hold(std::move(hold))
    {
    }

    ~BinaryUpload() override { removeFile(); }

    void write(std::string_view bytes) override
    {
        if (m_refused)
            return;
        if (!m_hold.cover(m_written + static_cast<std::int64_t>(bytes.size()))) {
            m_refused = quotaCrossed(m_connection, m_hold);
            removeFile();
            return;
        }
        writeAll(m_file.get(), bytes, uploadFolder() + m_name);
        m_written += static_cast<std::int64_t>(bytes.size());
    }

    UploadAnswer finish() override
    {
        if (m_refused)
            return {m_refused, {}};
        m_file = FileDescriptor();
        m_unfinished = false;
        m_hold.keep(m_written, uploadFolder() + m_name);
        return {200, "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n<BODY><H2>Your file has been "
                     "saved1:</H2>\r\n<P>Filename = &quot;"
                         + kyTextToHtml(m_name) + "&quot;</P><A HREF=\"/formupload.html\">More file upload</A><BR>"
                         + kPageLinks};
    }

private:
    // The file created for this request goes while it is not complete.
    void removeFile()
    {
        m_file = FileDescriptor();
        if (m_unfinished)
            ::unlinkat(m_folder.get(), m_name.c_str(), 0);
        m_unfinished = false;
    }

    const Request& m_connection;
    std::string m_name;
    FileDescriptor m_folder;
    FileDescriptor m_file;
    QuotaHold m_hold;
    std::int64_t m_written = 0;
    bool m_unfinished = true;
};

std::mutex& formHandlerLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

UploadStart beginFileUpload(const Request& connection)
{
    // "/upload" and any path up to nine characters give an empty name.
    const std::string name =
        connection.path.size() > 9 ? kivra::pagegen::kyUrlDecode(connection.path.substr(9)) : std::string();
    const std::string contentType = connection.contentType();
    if (contentType.find("multipart/form-data") != std::string::npos)
        return ProcessPosteData_FileUploadMultipartFormData(connection, name);
    if (asciiEqualNoCase(contentType, "application/binary"))
        return ProcessPosteData_FileUploadBinaryData(connection, name);
    return {};
}

UploadStart ProcessPosteData_FileUploadMultipartFormData(const Request& connection, const std::string& name)
{
    if (!name.empty())
        return {};
    const std::optional<std::string> destDir = uploadDestDir(connection);
    if (!destDir)
        return refusedUpload(connection, 403, "into destdir \"" + connection.header("destdir").substr(0, 200)
                                                  + "\" outside the upload folders");
    // An upload no live page asked for takes from the anonymous share, and is removed in time.
    QuotaHold hold(clientForm(connection) == nullptr);
    if (auto refused = refusal(connection, hold))
        return std::move(*refused);
    return {std::make_unique<MultipartUpload>(connection, destDir->empty() ? uploadFolder() : *destDir, std::move(hold))};
}

UploadStart ProcessPosteData_FileUploadBinaryData(const Request& connection, const std::string& name)
{
    // A zero byte would cut the name short on its way to the file system.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
        return {};
    // No page names a binary upload: it is anonymous.
    QuotaHold hold(true);
    if (auto refused = refusal(connection, hold))
        return std::move(*refused);
    FileDescriptor folder = openFolderBelow(programFolder(), uploadFolder());
    if (name.empty() || name == "." || name == "..")
        throw fs::filesystem_error("cannot create the file", uploadFolder() + name,
                                   std::make_error_code(std::errc::is_a_directory));
    // Created here, for this request alone: a name taken, by a file or a link, stays as it is.
    FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file && errno == EEXIST)
        return refusedUpload(connection, 409, "to the taken name \"" + name.substr(0, 200) + "\"");
    if (!file)
        raiseFileError("cannot create the file", uploadFolder() + name);
    return {std::make_unique<BinaryUpload>(connection, name, std::move(folder), std::move(file), std::move(hold))};
}

UploadAnswer ProcessPostedData_FileUpload(const Request& connection)
{
    UploadStart start = beginFileUpload(connection);
    if (!start.stream)
        return start.refusal;
    start.stream->write(connection.body);
    return start.stream->finish();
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
        const std::string path = programFolder() + "FormHandler.txt";
        const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0)
            raiseFileError("cannot open the file", "FormHandler.txt");
        // A new file is marked as UTF-8. The system code page is UTF-8 here, so a file
        // without the mark takes the line in the same bytes.
        if (info.st_size == 0)
            writeAll(file.get(), "\xEF\xBB\xBF", "FormHandler.txt");
        writeAll(file.get(), line, "FormHandler.txt");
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
    if (!belowFolder(programFolder(), dir))
        return std::nullopt;
    // Uploads stay where everything is served as a download unless it is of a passive type:
    // elsewhere a stored page would run as part of the site, and in the app or plug-in folder
    // a library would be loaded on request.
    const std::vector<std::string> folders = uploadFolders();
    if (std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) { return folderWithin(dir, folder); }))
        return dir;
    return std::nullopt;
}

std::string uploadStoredName(std::chrono::system_clock::time_point when, int number, std::uint64_t random,
                             std::string_view ext)
{
    const LocalTime local = localTime(when);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local.fields);
    char tail[48];
    std::snprintf(tail, sizeof tail, "%03d_%03d_%016llx", local.millis, ((number % 1000) + 1000) % 1000,
                  static_cast<unsigned long long>(random));
    return std::string(stamp) + tail + std::string(ext);
}

std::uint64_t kernelRandom()
{
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the kernel's random source failed");
        got += static_cast<std::size_t>(n);
    }
    return value;
}

FileDescriptor openFolderBelow(const std::string& root, const std::string& relative)
{
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        raiseFileError("cannot open the program folder", ".");
    std::string walked;
    for (const fs::path& step : fs::path(relative)) {
        const std::string name = step.string();
        if (name.empty() || name == "." || name == "/")
            continue;
        walked += name + "/";
        if (name == "..") {
            errno = EACCES;
            raiseFileError("cannot open the folder", walked);
        }
        if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            raiseFileError("cannot create the folder", walked);
        FileDescriptor next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            raiseFileError("cannot open the folder", walked);
        folder = std::move(next);
    }
    return folder;
}

std::pair<FileDescriptor, std::string> createUploadFile(const FileDescriptor& folder, const std::string& stored)
{
    const std::string ext = kyExtractFileExt(stored);
    const std::string stem = stored.substr(0, stored.size() - ext.size());
    for (int n = 0; n <= 9999; ++n) {
        std::string name = n == 0 ? stored : stem + "___" + std::to_string(n) + ext;
        // O_EXCL never opens what is there already, a link included.
        FileDescriptor file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file)
            return {std::move(file), std::move(name)};
        if (errno != EEXIST)
            raiseFileError("cannot create the file", name);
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
