/*
 * Tests the file upload path from the inside out: the stored name built from a time stamp, a
 * number and a random part; cleaning a sent file name; HTML escaping of text; counting up
 * colliding names; choosing a destination folder from the "destdir" header. Then comes
 * ProcessPostedData_FileUpload end to end, for multipart and binary bodies, for links in the way,
 * for quota and per-client rate limits, and last the form handler's text file. Files are written
 * and read through a ProgramFolder, and relative paths such as "upload/" resolve under its root.
 * HandedSettings changes the request settings that processing reads. UploadTest resets the upload
 * limits around each test so that counts do not carry over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "hosting/Vcl.h"
#include "pagegen/Naming.h"
#include "processing/Limits.h"
#include "processing/UploadLimits.h"
#include "processing/Uploads.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

namespace fs = std::filesystem;
using kivra::tests::ProgramFolder;

// mktime reads the fields as local time, and tm_isdst = -1 lets it decide daylight saving itself.
// The stamp that uploadStoredName writes in local time then reads back as 14:25:01. Milliseconds
// are added afterwards because time_t holds whole seconds only.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second, int millis)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields)) + std::chrono::milliseconds(millis);
}

// One form part named "file" between boundaries "--B" and the closing "--B--". It fits the content
// type "multipart/form-data; boundary=B" used throughout.
std::string multipartBody(const std::string& fileName, const std::string& data)
{
    return "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n\r\n" + data
           + "\r\n--B--\r\n";
}

// The request keeps a view of body, which must outlive it.
Request post(const std::string& path, const std::string& contentType, const std::string& body)
{
    Request request;
    request.method = "POST";
    request.path = path;
    request.headers = {{"Content-Type", contentType}};
    request.peerAddress = "10.1.2.3";
    request.body = body;
    // The length equals the body, so the upload counts as declared. The quota test sets it to 0 to
    // make an upload chunked instead.
    request.contentLength = static_cast<std::int64_t>(body.size());
    return request;
}

TEST(UploadNamesTest, StoredNameFromStampNumbersAndExtension)
{
    const auto when = localTime(2023, 5, 24, 14, 25, 1, 123);
    // The layout follows from the two cases. The date is yyyymmdd; after an underscore come hhmmss
    // with three digits of milliseconds (142501123), then the number padded to three digits (42
    // becomes 042, 7 becomes 007), then the random part as 16 lower-case hex digits padded with
    // zeros (1 becomes 0000000000000001). The extension keeps its case, and an empty one adds
    // nothing.
    EXPECT_EQ(uploadStoredName(when, 42, 0x9f86d081884c7d65, ".JPG"), "20230524_142501123_042_9f86d081884c7d65.JPG");
    EXPECT_EQ(uploadStoredName(when, 7, 1, ""), "20230524_142501123_007_0000000000000001");
    // The random part comes fresh from the kernel for every name.
    EXPECT_NE(kernelRandom(), kernelRandom());
}

TEST(UploadNamesTest, SourceNameKeepsNoFolder)
{
    // Folders are cut at both "/" and "\". Decimal and hex character references are decoded before
    // cutting, and named ones for "&", "<" and ">" are decoded too. A text such as "&b;" that is
    // no known reference stays as sent.
    const struct {
        const char* sent;
        const char* source;
    } cases[] = {
        {"photo.JPG", "photo.JPG"},
        {"C:\\Users\\me\\photo.png", "photo.png"},
        {"../../etc/x.txt", "x.txt"},
        {"&#25991;&#x4EF6;.txt", "文件.txt"},
        {"a&#47;..&#47;b.txt", "b.txt"},  // a slash written as a reference is still a folder part
        {"R&amp;D &lt;1&gt;.doc", "R&D <1>.doc"},
        {"a&b;c.txt", "a&b;c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(uploadSourceName(c.sent), c.source);
    }
}

TEST(UploadNamesTest, TextToHtml)
{
    // Quotes become the numeric references &#34; and &#39;, while "<", ">" and "&" take their
    // named forms.
    EXPECT_EQ(kyTextToHtml("<a href=\"x\">'&'</a>"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // In a run of spaces the first stays and each further one becomes &nbsp;, so "a  b" gives "a
    // &nbsp;b". A tab becomes &nbsp;, and a newline is kept with <BR> after it.
    EXPECT_EQ(kyTextToHtml("a  b\tc\nd"), "a &nbsp;b&nbsp;c\n<BR>d");
    // Characters beyond ASCII become decimal references of their code points: ö is 246 and © is
    // 169.
    EXPECT_EQ(kyTextToHtml("Jörg ©"), "J&#246;rg &#169;");
}

TEST(UploadNamesTest, CollisionNamesCountUp)
{
    ProgramFolder folder;
    const std::string dir = folder.path("upload/");
    // With the plain name and its ___1 form both taken, the next free one is ___2. The counter
    // goes before the extension.
    folder.write("upload/20230524_142501123_042.JPG", "old");
    folder.write("upload/20230524_142501123_042___1.JPG", "old");
    // createUploadFile works relative to the descriptor of the upload folder. The second member of
    // its pair is the name it finally used.
    const FileDescriptor upload = openFolderBelow(folder.root(), "upload/");
    EXPECT_EQ(createUploadFile(upload, "20230524_142501123_042.JPG").second, "20230524_142501123_042___2.JPG");
    EXPECT_EQ(folder.read("upload/20230524_142501123_042.JPG"), "old");
    EXPECT_EQ(createUploadFile(upload, "plain").second, "plain");
    // A name with no extension gets its counter at the very end.
    EXPECT_EQ(createUploadFile(upload, "plain").second, "plain___1");
    // A link under the chosen name is a name taken, not a way elsewhere.
    fs::create_symlink(folder.path("elsewhere"), folder.path("upload/linked"));
    EXPECT_EQ(createUploadFile(upload, "linked").second, "linked___1");
    // "elsewhere" did not exist before the call, so its absence shows that no file was created
    // through the link.
    EXPECT_FALSE(fs::exists(folder.path("elsewhere")));
}

// Settings of one test, as the host hands them to request processing.
class HandedSettings : public kivra::tests::TestHost {
public:
    explicit HandedSettings(const std::function<void(kivra::processing::RequestSettings&)>& change)
    {
        // The change is applied once, at construction. The test keeps the object as a local for as
        // long as the changed settings should hold.
        change(settings);
    }
};

TEST(UploadNamesTest, DestDirStaysInsideTheUploadFolders)
{
    ProgramFolder folder;
    const HandedSettings listed([](auto& settings) { settings.uploadFolders = {"docs", "../outside", "apps", ".", "/tmp"}; });
    // Of the five entries only "docs" survives, after the built-in "upload/", each with a trailing
    // slash. Entries that climb out, the root ".", absolute paths and "apps" are all dropped.
    EXPECT_EQ(uploadFolders(), (std::vector<std::string>{"upload/", "docs/"}));
    // No header or a blank one gives "", the default folder. Spaces are trimmed, backslashes
    // become slashes and a trailing slash is added, and a leading "./" is kept. Anything not under
    // a listed folder gives nullopt. That includes "uploads", which only shares a prefix, and
    // paths that leave through "..".
    const struct {
        const char* header;
        std::optional<std::string> dir;
    } cases[] = {
        {nullptr, ""},
        {"   ", ""},
        {"upload/2023", "upload/2023/"},
        {" upload\\2023\\ ", "upload/2023/"},
        {"./upload", "./upload/"},
        {"docs/2023", "docs/2023/"},  // listed by the operator
        {"dist", std::nullopt},       // the site's own scripts, kept for a year
        {".", std::nullopt},
        {"new", std::nullopt},
        {"uploads", std::nullopt},
        {"upload/../dist", std::nullopt},
        {"../outside", std::nullopt},
        {"upload/../../outside", std::nullopt},
        {"/tmp", std::nullopt},
        {"apps", std::nullopt},   // a library there could be called by name
        {"./vcls/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "(none)");
        Request request;
        if (c.header)
            request.headers = {{"destdir", c.header}};
        EXPECT_EQ(uploadDestDir(request), c.dir);
    }
}

class UploadTest : public ::testing::Test {
protected:
    // Limits are reset on both sides, so a test's counted uploads and bytes reach neither the next
    // test nor the one before.
    void SetUp() override { resetUploadLimits(); }
    void TearDown() override { resetUploadLimits(); }
    ProgramFolder folder;
};

TEST_F(UploadTest, DispatcherRefusesWhatItCannotStore)
{
    // Refused are a multipart type the upload path does not take, a URL name on a multipart body,
    // and binary names holding a percent-escaped slash, backslash or colon.
    const struct {
        const char* path;
        const char* contentType;
    } cases[] = {
        {"/upload", "text/plain"},
        {"/upload/named", "multipart/form-data; boundary=B"},  // a URL name is for binary bodies only
        {"/cgi-bin/a%2Fb.bin", "application/binary"},
        {"/cgi-bin/a%5Cb.bin", "application/binary"},
        {"/cgi-bin/c%3Ab.bin", "application/binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string body = multipartBody("a.txt", "data");
        EXPECT_EQ(ProcessPostedData_FileUpload(post(c.path, c.contentType, body)).status, 403);
    }
    // No case gets far enough to create even the upload folder.
    EXPECT_FALSE(fs::exists(folder.path("upload")));
}

TEST_F(UploadTest, BinaryBodyNeverReplacesAFile)
{
    folder.write("upload/x.bin", "another client's");
    // The length is given explicitly so that the leading NUL byte is part of the body.
    const std::string body("\x00\x01\xff binary", 10);
    // The content type matches regardless of case. An existing file at the name gives 409 and is
    // left as it was.
    EXPECT_EQ(ProcessPostedData_FileUpload(post("/cgi-bin/x.bin", "Application/Binary", body)).status, 409);
    EXPECT_EQ(folder.read("upload/x.bin"), "another client's");
    const UploadAnswer answer = ProcessPostedData_FileUpload(post("/cgi-bin/y.bin", "Application/Binary", body));
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("saved1:</H2>\r\n<P>Filename = &quot;y.bin&quot;"), std::string::npos);
    EXPECT_EQ(folder.read("upload/y.bin"), body);
    // A binary name already taken is refused again, unlike multipart names, which count up.
    EXPECT_EQ(ProcessPostedData_FileUpload(post("/cgi-bin/y.bin", "Application/Binary", "again")).status, 409);
    // "/upload" gives no name, which names the folder itself: that cannot be written.
    EXPECT_THROW(ProcessPostedData_FileUpload(post("/upload", "application/binary", body)), std::exception);
}

TEST_F(UploadTest, MultipartStoresTheFileAndMarksTheInstance)
{
    auto form = std::make_unique<kivra::hosting::TForm>(nullptr);
    const std::string data("\x89PNG\r\n\x00 bytes", 14);
    const std::string body = multipartBody("C:\\pics\\photo.png", data);
    Request request = post("/upload", "multipart/form-data; boundary=B", body);
    // The upload/2023 folder does not exist beforehand; the read further down shows it is created.
    request.headers.emplace_back("destdir", "upload/2023");
    request.headers.emplace_back("clientid", std::to_string(form->Handle()));

    const UploadAnswer answer = ProcessPostedData_FileUpload(request);
    EXPECT_EQ(answer.body, R"({"m":"update","o":"this.alert('uploaded!');"})");
    const std::string stored = kivra::pagegen::kyGetProp(*form, "__upload");
    // The stored name has the uploadStoredName layout, with the extension taken from the sent file
    // name.
    EXPECT_TRUE(std::regex_match(stored, std::regex(R"(\d{8}_\d{9}_\d{3}_[0-9a-f]{16}\.png)"))) << stored;
    // The source name is kept without the folder part the client sent.
    EXPECT_EQ(kivra::pagegen::kyGetProp(*form, "__uploadsource"), "photo.png");
    EXPECT_EQ(folder.read("upload/2023/" + stored), data);
}

TEST_F(UploadTest, MultipartWithoutUsableFileStillAnswers)
{
    auto form = std::make_unique<kivra::hosting::TForm>(nullptr);
    const struct {
        const char* name;
        std::string body;
        const char* clientId;
        const char* answer;
    } cases[] = {
        {"empty file", multipartBody("a.txt", ""), "form", R"({"m":"update","o":"this.alert('uploaded!');"})"},
        {"no file name", multipartBody("", "x"), "form", R"({"m":"update","o":"this.alert('uploaded!');"})"},
        {"no live instance", multipartBody("a.txt", "x"), "12abc", R"({"m":"ok"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = post("/upload", "multipart/form-data; boundary=B", c.body);
        const std::string id = std::string(c.clientId) == "form" ? std::to_string(form->Handle()) : c.clientId;
        request.headers.emplace_back("clientid", id);
        EXPECT_EQ(ProcessPostedData_FileUpload(request).body, c.answer);
    }
    // No case marks the form with an upload.
    EXPECT_EQ(kivra::pagegen::kyGetProp(*form, "__upload"), "");
}

TEST_F(UploadTest, BrokenMultipartGivesTheErrorPage)
{
    const std::string body = "--B\r\nbroken";
    const UploadAnswer answer = ProcessPostedData_FileUpload(post("/upload", "multipart/form-data; boundary=B", body));
    // A body cut after its first boundary is still answered with status 200, and the error shows
    // only in the page.
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("<H2>ERROR:</H2>"), std::string::npos);
    EXPECT_NE(answer.body.find("MultipartError: "), std::string::npos);
}

TEST_F(UploadTest, WritesNeverFollowALink)
{
    // Everything a link could reach lies in "outside", a sibling of the upload folder.
    folder.write("outside/keep.txt", "untouched");
    fs::create_directories(folder.path("upload"));
    fs::create_symlink(folder.path("outside"), folder.path("upload/sub"));
    fs::create_symlink(folder.path("outside"), folder.path("linkdir"));
    fs::create_symlink(folder.path("outside/keep.txt"), folder.path("upload/x.bin"));
    // linkdir is listed, so each refusal below comes from the link it is, not from a missing
    // listing.
    const HandedSettings listed([](auto& settings) { settings.uploadFolders = {"linkdir"}; });
    const std::string body = multipartBody("a.txt", "data");
    const struct {
        const char* name;
        const char* destDir;
    } cases[] = {
        {.name = "destdir is a link", .destDir = "linkdir"},
        {.name = "a folder on the way is a link", .destDir = "linkdir/deeper"},
        {.name = "a link inside the upload folder", .destDir = "upload/sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = post("/upload", "multipart/form-data; boundary=B", body);
        request.headers.emplace_back("destdir", c.destDir);
        const UploadAnswer answer = ProcessPostedData_FileUpload(request);
        EXPECT_NE(answer.body.find("<H2>ERROR:</H2>"), std::string::npos);
        // The error names the folder as the client did, not where the program lives.
        EXPECT_EQ(answer.body.find(folder.root()), std::string::npos) << answer.body;
    }
    // A link at a binary upload's name is a name taken, never a way elsewhere.
    EXPECT_EQ(ProcessPostedData_FileUpload(post("/cgi-bin/x.bin", "application/binary", "new")).status, 409);
    EXPECT_TRUE(fs::is_symlink(folder.path("upload/x.bin")));
    EXPECT_EQ(folder.read("outside/keep.txt"), "untouched");
    // "outside" still holds only keep.txt, so no case created anything there.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("outside")), fs::directory_iterator()), 1);
}

TEST_F(UploadTest, ErrorPageNamesPathsInsideTheProgramFolder)
{
    // A file stands where the path needs a folder, so creating upload/taken/2023 fails and the
    // error page is shown.
    folder.write("upload/taken", "a file where a folder should be");
    const std::string body = multipartBody("a.txt", "data");
    Request request = post("/upload", "multipart/form-data; boundary=B", body);
    request.headers.emplace_back("destdir", "upload/taken/2023");
    const UploadAnswer answer = ProcessPostedData_FileUpload(request);
    EXPECT_NE(answer.body.find("upload/taken/"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find(folder.root()), std::string::npos) << answer.body;
}

TEST_F(UploadTest, AnUnfinishedUploadLeavesNoFile)
{
    for (const char* contentType : {"multipart/form-data; boundary=B", "application/binary"}) {
        SCOPED_TRACE(contentType);
        // The body is left empty and written through the stream instead, as a request arrives in
        // parts.
        Request request = post(std::string(contentType).starts_with("multi") ? "/upload" : "/cgi-bin/half.bin",
                               contentType, "");
        UploadStart start = beginFileUpload(request);
        ASSERT_TRUE(start.stream);
        start.stream->write(multipartBody("a.txt", std::string(100000, 'x')).substr(0, 50000));
        // Dropping the stream without finish() stands for a connection that ends mid-body. The
        // part already written must then be removed.
        start.stream.reset();
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("upload")), fs::directory_iterator()), 0);
    }
}

// A 1 MB quota holding 600 kB from before: what an upload declares, and what a chunked one
// brings, may not go beyond it.
TEST_F(UploadTest, UploadsStayWithinTheQuota)
{
    // Worked numbers: 600 kB are held and each upload is 300 kB. The first gives 900 kB, within
    // 1024; a second would reach 1200 and is refused with 507, whether declared or chunked.
    const HandedSettings bounds([](auto& settings) { settings.limits.uploadQuotaMb = 1; });
    folder.write("upload/old.bin", std::string(600 * 1024, 'o'));
    const std::string big(300 * 1024, 'b');
    const struct {
        const char* name;
        const char* path;
        const char* contentType;
        bool declared;
        int status;
    } cases[] = {
        {.name = "binary, declared", .path = "/cgi-bin/a.bin", .contentType = "application/binary", .declared = true, .status = 200},
        {.name = "binary, declared beyond", .path = "/cgi-bin/b.bin", .contentType = "application/binary", .declared = true, .status = 507},
        {.name = "multipart, chunked beyond", .path = "/upload", .contentType = "multipart/form-data; boundary=B", .declared = false, .status = 507},
        {.name = "binary, chunked beyond", .path = "/cgi-bin/c.bin", .contentType = "application/binary", .declared = false, .status = 507},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = std::string(c.contentType).starts_with("multi") ? multipartBody("m.bin", big) : big;
        Request request = post(c.path, c.contentType, body);
        if (!c.declared)
            request.contentLength = 0;
        UploadStart start = beginFileUpload(request);
        // A declared length beyond the quota may be refused at the start, with no stream. Any
        // other refusal comes while the body is written.
        if (!start.stream) {
            EXPECT_EQ(start.refusal.status, c.status);
            continue;
        }
        // The body arrives in 64 kB pieces, so a chunked upload crosses the quota part of the way
        // through.
        for (std::size_t at = 0; at < body.size(); at += 64 * 1024)
            start.stream->write(std::string_view(body).substr(at, 64 * 1024));
        EXPECT_EQ(start.stream->refused() != 0, c.status != 200);
        EXPECT_EQ(start.stream->finish().status, c.status);
    }
    // Only the one upload within the quota is left, whole; the others left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("upload")), fs::directory_iterator()), 2);
    EXPECT_EQ(folder.read("upload/a.bin"), big);
    // 600 kB from before plus the one stored upload of 300 kB.
    EXPECT_EQ(uploadBytesCounted(), 900 * 1024);
}

TEST_F(UploadTest, UploadsOfOneClientAMinuteAreCounted)
{
    const HandedSettings bounds([](auto& settings) { settings.limits.uploadsPerMinute = 3; });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(countUpload("10.0.0.1", start + std::chrono::seconds(i)));
    EXPECT_FALSE(countUpload("10.0.0.1", start + std::chrono::seconds(59)));
    EXPECT_TRUE(countUpload("10.0.0.2", start + std::chrono::seconds(59)));
    EXPECT_TRUE(countUpload("10.0.0.1", start + std::chrono::seconds(60)));
    // Through the dispatcher: the fourth upload of one client is refused before its body.
    for (int i = 0; i < 4; ++i) {
        const std::string body = multipartBody("a.txt", "x");
        const UploadAnswer answer = ProcessPostedData_FileUpload(post("/upload", "multipart/form-data; boundary=B", body));
        EXPECT_EQ(answer.status, i < 3 ? 200 : 429) << i;
    }
}

TEST_F(UploadTest, FormHandlerAppendsLinesAfterOneByteOrderMark)
{
    Request request;
    request.peerAddress = "10.1.2.3";
    // The fields may come in either order. Values are percent-decoded and "+" reads as a space.
    for (const char* body : {"FirstName=J%C3%B6rg&LastName=<b>", "LastName=Q+R&FirstName=Ann"}) {
        const UploadAnswer answer = ProcessPostedData_FormHandler(request, body);
        EXPECT_EQ(answer.status, 200);
    }
    const std::string text = folder.read("FormHandler.txt");
    // The file starts with a single byte order mark, even after two writes. Each line holds the
    // date and time, FirstName.LastName@address and CRLF, and "<b>" is stored as sent.
    EXPECT_TRUE(std::regex_match(text, std::regex("\xEF\xBB\xBF\\d{8} \\d{6} Jörg\\.<b>@10\\.1\\.2\\.3\r\n"
                                                  "\\d{8} \\d{6} Ann\\.Q R@10\\.1\\.2\\.3\r\n")))
        << text;
    // The answer page, unlike the file, shows the name HTML-escaped.
    EXPECT_NE(ProcessPostedData_FormHandler(request, "FirstName=<i>").body.find("&lt;i&gt;.@10.1.2.3"),
              std::string::npos);
}

}  // namespace
}  // namespace kivra::processing
