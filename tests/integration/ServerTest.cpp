#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

std::string multipartBody(const std::string& fileName, const std::string& data)
{
    return "--kivraBoundary\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
           "--kivraBoundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
           + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--kivraBoundary--\r\n";
}

// The files of a folder whose names match pattern.
std::vector<std::string> filesMatching(const std::string& folder, const std::regex& pattern)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (std::regex_match(entry.path().filename().string(), pattern))
            names.push_back(entry.path().filename().string());
    return names;
}

// The bytes of unfinished bodies the server holds, as its operators' view tells them.
long pendingBodyBytes(std::uint16_t port)
{
    const std::string figures = HttpClient(port).request("GET", "/kivra/metrics").body;
    std::smatch match;
    return std::regex_search(figures, match, std::regex(R"(\nkivra_pending_body_bytes (\d+))")) ? std::stol(match[1])
                                                                                              : -1L;
}

const std::string kBigFile = randomBytes(5 * 1024 * 1024 + 123, 7);
const std::regex kStoredName(R"(\d{8}_\d{9}_\d{3}_[0-9a-f]{16}\.bin)");

// One server for the whole suite, started on a program folder with a few files.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<ServerProcess>();
        server->write("index.html", "<p>index</p>");
        server->write("dist/a.txt", "hello");
        server->write("dist/app.js", "var a;");
        server->write("dist/style.css", "p{}");
        server->write("dist/big.bin", kBigFile);
        server->write("notes.TXT", "notes");
        // Build-time copies beside a script, and a stale one that a hand-replaced file left.
        server->write("dist/lib.js", "var lib = 1;");
        server->write("dist/lib.js.gz", "gzip bytes");
        server->write("dist/lib.js.br", "brotli bytes!");
        server->write("dist/old.css", "p{}");
        server->write("dist/old.css.gz", "stale gzip");
        const auto now = fs::last_write_time(server->path("dist/old.css"));
        fs::last_write_time(server->path("dist/old.css.gz"), now - std::chrono::hours(1));
        server->write("favicon.ico", "icon");
        server->write("dist/kivra.js", "function getOs() { return 1; }");
        for (const char* name : {"x.html", "x.HTM", "x.xhtml", "x.svg", "x.xml", "x.js", "x.png", "x.txt"})
            server->write(std::string("upload/") + name, "<script>alert(1)</script>");
        server->write("dist/page.html", "<p>page</p>");
        server->start();
    }
    static void TearDownTestSuite() { server.reset(); }

    static HttpAnswer call(const std::string& method, const std::string& target, const std::string& body = {},
                           const Headers& headers = {})
    {
        HttpClient client(server->port());
        return client.request(method, target, body, headers);
    }

    static std::unique_ptr<ServerProcess> server;
};

std::unique_ptr<ServerProcess> ServerTest::server;

TEST_F(ServerTest, RequestsAnsweredByPath)
{
    const struct {
        const char* method;
        const char* target;
        int status;
        const char* body;  // nullptr: not compared
    } cases[] = {
        {"GET", "/", 200, "<p>index</p>"},
        {"GET", "/dist/a.txt", 200, "hello"},
        {"GET", "/notes.TXT", 200, "notes"},
        {"GET", "/missing.txt", 404, nullptr},
        {"GET", "/config.json", 200, "404"},  // refused by request processing, as text
        {"HEAD", "/config.json", 200, ""},  // as GET, without the body
        {"GET", "/%2e%2e/etc/passwd", 403, nullptr},
        {"GET", "/dist/%2E%2E/%2e%2e/etc/passwd", 403, nullptr},
        {"GET", "/%252e%252e/etc/passwd", 403, nullptr},  // decoded twice on its way
        {"GET", "/..%2fconfig.json", 403, nullptr},
        {"GET", "/dist/../config.json", 403, nullptr},
        {"GET", "/%2Fetc%2Fpasswd", 403, nullptr},
        {"GET", "/dist/a.txt%00.html", 403, nullptr},
        {"GET", "/%7B%22m%22:%22reload%22%7D", 404, nullptr},  // no messages by GET
        {"GET", "/%257B%2522m%2522:%2522reload%2522%257D", 404, nullptr},  // however encoded
        {"PUT", "/dist/a.txt", 501, nullptr},
        {"GET", "/api.dll?ping", 200, "pong"},
        {"GET", "/api.dll?hello", 200, "hello"},
        {"GET", "/api.wx?ping", 200, R"({"data":"ping"})"},
        {"GET", "/missing.dll?ping", 200, "no library"},
        {"GET", "/sub/..%2f..%2fapi.dll?ping", 403, nullptr},
        {"POST", "/api.dll", 200, ""},
        {"POST", "/kivra/post", 404, nullptr},  // no body
        {"POST", "/upload", 404, nullptr},
        {"POST", "/%7B%22m%22:%22reload%22%7D", 200, R"(this.Label1__cap="Kivrareload";)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const HttpAnswer answer = call(c.method, c.target);
        EXPECT_EQ(answer.status, c.status);
        if (c.body) {
            EXPECT_EQ(answer.body, c.body);
        }
    }
}

TEST_F(ServerTest, StaticFilesCarryTypeAndDate)
{
    const struct {
        const char* target;
        const char* type;
    } cases[] = {
        {"/dist/a.txt", "text/plain"},
        {"/dist/style.css", "text/css"},
        {"/dist/app.js", "javascript"},
        {"/", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpAnswer answer = call("GET", c.target);
        EXPECT_NE(answer.header("Content-Type").find(c.type), std::string::npos) << answer.header("Content-Type");
        EXPECT_FALSE(answer.header("Last-Modified").empty());
    }

    const HttpAnswer head = call("HEAD", "/dist/a.txt");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "5");
    const std::string modified = head.header("Last-Modified");
    EXPECT_EQ(call("GET", "/dist/a.txt", {}, {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(call("GET", "/dist/a.txt", {}, {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}).status, 200);
    // A date no answer can have given proves nothing about the copy the browser holds.
    EXPECT_EQ(call("GET", "/dist/a.txt", {}, {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}).status, 200);
}

TEST_F(ServerTest, PrecompressedCopiesGoToBrowsersThatAcceptThem)
{
    const struct {
        const char* target;
        const char* acceptEncoding;  // nullptr: no header
        const char* encoding;        // Content-Encoding sent, empty for none
        const char* body;
        bool varies;
    } cases[] = {
        {"/dist/lib.js", nullptr, "", "var lib = 1;", true},
        {"/dist/lib.js", "gzip, deflate, br", "br", "brotli bytes!", true},
        {"/dist/lib.js", "gzip", "gzip", "gzip bytes", true},
        {"/dist/lib.js", "GZIP;q=0.5, br;q=0", "gzip", "gzip bytes", true},
        {"/dist/lib.js", "br;q=0, gzip;q=0", "", "var lib = 1;", true},
        {"/dist/lib.js", "*", "br", "brotli bytes!", true},
        {"/dist/lib.js", "*, br;q=0", "gzip", "gzip bytes", true},
        {"/dist/lib.js", "identity", "", "var lib = 1;", true},
        {"/dist/old.css", "gzip", "", "p{}", false},  // the copy is older than the file
        {"/dist/a.txt", "gzip, br", "", "hello", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + (c.acceptEncoding ? c.acceptEncoding : "(none)"));
        Headers headers;
        if (c.acceptEncoding)
            headers.emplace_back("Accept-Encoding", c.acceptEncoding);
        const HttpAnswer answer = call("GET", c.target, {}, headers);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Encoding"), c.encoding);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(std::string(c.body).size()));
        EXPECT_EQ(answer.header("Vary"), c.varies ? "Accept-Encoding" : "");
        // The type is that of the file, whichever form of it is sent.
        EXPECT_NE(answer.header("Content-Type").find(std::string(c.target).ends_with(".js") ? "javascript" : "text/"),
                  std::string::npos);
    }
}

TEST_F(ServerTest, PinnedFilesAreKeptAndTheRestRevalidated)
{
    const struct {
        const char* target;
        const char* caching;
    } cases[] = {
        {"/dist/lib.js", "public, max-age=31536000, immutable"},
        {"/dist/a.txt", "public, max-age=31536000, immutable"},
        {"/dist/kivra.js", "public, max-age=86400"},
        {"/notes.TXT", "no-cache"},
        {"/favicon.ico", "public, max-age=604800"},
        {"/", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpAnswer answer = call("GET", c.target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Cache-Control"), c.caching);
        const std::string tag = answer.header("ETag");
        ASSERT_FALSE(tag.empty());
        const HttpAnswer again = call("GET", c.target, {}, {{"If-None-Match", "\"other\", " + tag}});
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.body, "");
        EXPECT_EQ(again.header("ETag"), tag);
        EXPECT_EQ(again.header("Cache-Control"), c.caching);
        // The entity tag decides over the date when both are sent.
        EXPECT_EQ(call("GET", c.target, {}, {{"If-None-Match", "\"other\""}, {"If-Modified-Since", answer.header("Last-Modified")}})
                      .status,
                  200);
    }
    // Each coding of a file is an entity of its own.
    const std::string plain = call("GET", "/dist/lib.js").header("ETag");
    const std::string gzip = call("GET", "/dist/lib.js", {}, {{"Accept-Encoding", "gzip"}}).header("ETag");
    EXPECT_NE(plain, gzip);
    EXPECT_EQ(call("GET", "/dist/lib.js", {}, {{"Accept-Encoding", "br"}, {"If-None-Match", gzip}}).status, 200);
    const HttpAnswer icon = call("GET", "/favicon.ico");
    EXPECT_EQ(icon.body, "icon");
}

TEST_F(ServerTest, UploadedFilesNeverRunAsPartOfTheSite)
{
    const struct {
        const char* target;
        bool download;
    } cases[] = {
        {.target = "/upload/x.html", .download = true},
        {.target = "/upload/x.HTM", .download = true},
        {.target = "/upload/x.xhtml", .download = true},
        {.target = "/upload/x.svg", .download = true},
        {.target = "/upload/x.xml", .download = true},
        {.target = "/upload/x.js", .download = true},
        {.target = "/upload//x.html", .download = true},
        {.target = "/./upload/x.html", .download = true},
        {.target = "/upload/x.png", .download = false},
        {.target = "/upload/x.txt", .download = false},
        {.target = "/dist/page.html", .download = false},
        {.target = "/", .download = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpAnswer answer = call("GET", c.target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.header("Content-Disposition"), c.download ? "attachment" : "");
    }
    for (const char* target : {"/missing.txt", "/api.dll?ping", "/config.json"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(call("GET", target).header("X-Content-Type-Options"), "nosniff");
    }
}

TEST_F(ServerTest, RestartIsRefusedToForwardedClients)
{
    // A proxy on this machine makes every client look like loopback; what it forwarded is
    // not the operator's.
    EXPECT_EQ(call("GET", "/__restart", {}, {{"X-Forwarded-For", "203.0.113.5"}}).status, 403);
    EXPECT_EQ(call("POST", "/kivra/post", "__restart", {{"X-Forwarded-For", "203.0.113.5"}}).body, "");
    EXPECT_NE(server->errorOutput().find("refused __restart from 127.0.0.1"), std::string::npos);
    EXPECT_TRUE(server->running());
}

// The client's address (the form handler writes it) is the one a proxy forwards only when the
// proxy is trusted; the operator's pages refuse what a proxy forwarded either way.
TEST_F(ServerTest, ClientAddressIsForwardedOnlyByTrustedProxies)
{
    ServerProcess behindProxy(R"("trusted_proxies":["127.0.0.1"])");
    behindProxy.start();
    const Headers forwarded = {{"Content-Type", "application/x-www-form-urlencoded"},
                               {"X-Forwarded-For", "198.51.100.7, 203.0.113.5"}};
    const std::string form = "FirstName=Ann&LastName=Lee";
    EXPECT_NE(HttpClient(behindProxy.port()).request("POST", "/cgi-bin/FormHandler", form, forwarded).body.find("Lee@203.0.113.5"),
              std::string::npos);
    EXPECT_NE(call("POST", "/cgi-bin/FormHandler", form, forwarded).body.find("Lee@127.0.0.1"), std::string::npos);
    EXPECT_EQ(HttpClient(behindProxy.port()).request("GET", "/__restart", {}, {{"X-Forwarded-For", "127.0.0.1"}}).status, 403);
    EXPECT_EQ(HttpClient(behindProxy.port()).request("GET", "/kivra/metrics", {}, {{"X-Real-IP", "127.0.0.1"}}).status, 403);
    EXPECT_EQ(HttpClient(behindProxy.port()).request("GET", "/kivra/metrics").status, 200);
}

TEST_F(ServerTest, LargeFileArrivesIntact)
{
    const HttpAnswer answer = call("GET", "/dist/big.bin");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == kBigFile) << "body of " << answer.body.size() << " bytes differs";
}

// The listener keeps what it learnt of a file from one request to the next; a file changed
// on disk is still answered as it is now.
TEST_F(ServerTest, ChangedFilesAreAnsweredAsTheyAreNow)
{
    const std::string file = server->path("dist/changing.txt");
    server->write("dist/changing.txt", "first");
    ASSERT_EQ(call("GET", "/dist/changing.txt").body, "first");
    const struct {
        const char* change;
        std::function<void()> make;
        int status;
        const char* body;  // nullptr: not compared
    } steps[] = {
        {"rewritten in place, same size", [&] { server->write("dist/changing.txt", "again"); }, 200, "again"},
        {"rewritten longer", [&] { server->write("dist/changing.txt", "longer text"); }, 200, "longer text"},
        {"replaced by another file",
         [&] {
             server->write("dist/changing.new", "new file");
             fs::rename(server->path("dist/changing.new"), file);
         },
         200, "new file"},
        {"removed", [&] { fs::remove(file); }, 404, nullptr},
        {"back", [&] { server->write("dist/changing.txt", "back"); }, 200, "back"},
        {"a link out of the folder",
         [&] {
             fs::remove(file);
             fs::create_symlink("/etc/passwd", file);
         },
         403, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        const HttpAnswer answer = call("GET", "/dist/changing.txt");
        EXPECT_EQ(answer.status, step.status);
        if (step.body) {
            EXPECT_EQ(answer.body, step.body);
            EXPECT_EQ(answer.header("Content-Length"), std::to_string(std::string(step.body).size()));
        }
    }
    fs::remove(file);

    // A copy made after the file was first sent is sent once the listener looks again.
    server->write("dist/late.js", "var late;");
    ASSERT_EQ(call("GET", "/dist/late.js", {}, {{"Accept-Encoding", "gzip"}}).header("Content-Encoding"), "");
    server->write("dist/late.js.gz", "late gzip");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(call("GET", "/dist/late.js", {}, {{"Accept-Encoding", "gzip"}}).body, "late gzip");
}

// A client that ends its side after its request still gets the whole answer.
TEST_F(ServerTest, AnswersSurviveTheClientsEnd)
{
    HttpClient ending(server->port());
    ending.send("GET /dist/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    ending.finishSending();
    EXPECT_TRUE(ending.read().body == kBigFile);
    EXPECT_TRUE(ending.closedByServer());
}

TEST_F(ServerTest, MessagesArePostedAndDispatched)
{
    const struct {
        const char* target;
        const char* body;
        Headers headers;
        const char* answer;
    } cases[] = {
        {"/kivra/post", R"({"m":"reload"})", {}, R"(this.Label1__cap="Kivrareload";)"},
        {"/KIVRA/POST", R"({"mode":"heart","cid":5})", {}, R"({"m":"update","o":"location.reload();"})"},
        {"/kivra/post", "%7B%22m%22%3A%22mounted%22%2C%22i%22%3A5%7D", {}, R"({"m":"no form"})"},
        // The page's shunt flag travels with its requests; the server does not judge it.
        {"/kivra/post", R"({"m":"reload"})", {{"shuntflag", "12345"}}, R"(this.Label1__cap="Kivrareload";)"},
        {"/kivra/post", R"({"m":"direct","n":"api","data":"ping"})", {}, "pong"},
        {"/kivra/post", R"({"m":"direct","n":"../api","data":"ping"})", {}, "no library"},
        {"/kivra/post", R"({"m":"wechat"})", {}, ""},
        {"/kivra/post", "not json at all", {}, ""},
        {"/api.dll", "ping", {}, "pong"},
        {"/api.dll", R"({"a b+c"})", {}, "%7B%22a b+c%22%7D"},
        {"/..%2fapi.dll", "ping", {}, "no library"},
        {"/api.wx?q=1", "a=1", {}, R"({"path":"/api.wx","params":"q=1","data":"a%3D1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpAnswer answer = call("POST", c.target, c.body, c.headers);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.answer);
        EXPECT_NE(answer.header("Content-Type").find("text/html"), std::string::npos);
    }
}

TEST_F(ServerTest, KeepAliveCarriesSeveralRequests)
{
    HttpClient client(server->port());
    EXPECT_EQ(client.request("GET", "/dist/a.txt").body, "hello");
    EXPECT_EQ(client.request("POST", "/kivra/post", R"({"m":"reload"})").body, R"(this.Label1__cap="Kivrareload";)");
    EXPECT_EQ(client.request("POST", "/kivra/post", R"({"m":"direct","n":"api","data":"ping"})").body, "pong");
    EXPECT_EQ(client.request("HEAD", "/dist/a.txt").status, 200);
    EXPECT_EQ(client.request("GET", "/api.dll?ping").body, "pong");
    // Requests sent at once are answered in order, also behind a file too large for one write.
    client.send("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\nPOST /api.dll HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nping"
                "GET /dist/big.bin HTTP/1.1\r\nHost: x\r\n\r\nGET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read().body, "hello");
    EXPECT_EQ(client.read().body, "pong");
    EXPECT_TRUE(client.read().body == kBigFile);
    EXPECT_EQ(client.read().body, "hello");
}

// Requests that arrive together are answered together, once the server has served them all:
// each answer must still reach its own connection, in order behind the ones before it, also
// when a connection of the same round drops its request or ends its side.
TEST_F(ServerTest, RequestsArrivingTogetherAreEachAnsweredOnTheirOwnConnection)
{
    const auto echo = [](int k, const std::string& tail = {}) {
        const std::string body = "c" + std::to_string(k) + tail;
        return "POST /api.dll HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::unique_ptr<HttpClient>> clients;
        for (int k = 0; k < 24; ++k)
            clients.push_back(std::make_unique<HttpClient>(server->port()));
        for (int k = 0; k < 24; ++k) {
            std::string requests = echo(k);
            if (k % 3 == 0)
                requests += "GET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\n" + echo(k, "b");
            clients[k]->send(requests);
            if (k % 8 == 5)
                clients[k]->reset();
            else if (k % 8 == 6)
                clients[k]->finishSending();
        }
        for (int k = 0; k < 24; ++k) {
            SCOPED_TRACE(k);
            if (k % 8 == 5)
                continue;
            EXPECT_EQ(clients[k]->read().body, "c" + std::to_string(k));
            if (k % 3 == 0) {
                EXPECT_EQ(clients[k]->read().body, "hello");
                EXPECT_EQ(clients[k]->read().body, "c" + std::to_string(k) + "b");
            }
            if (k % 8 == 6)
                EXPECT_TRUE(clients[k]->closedByServer());
        }
    }
    EXPECT_EQ(call("GET", "/dist/a.txt").body, "hello");
}

// An answer far larger than the socket takes at once leaves in pieces as a slow client reads,
// with the next request's answer behind it.
TEST_F(ServerTest, LargeAnswerToASlowReaderArrivesWholeAndInOrder)
{
    const std::string body(900 * 1024, 'k');
    HttpClient client(server->port());
    client.send("POST /api.dll HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
                + "GET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(client.read().body == body);
    EXPECT_EQ(client.read().body, "hello");
}

TEST_F(ServerTest, OversizedUploadIsRefusedBeforeItsBody)
{
    HttpClient client(server->port());
    // 61 MB declared against the 60 MB default; not one body byte is sent.
    client.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                "Content-Length: 63963136\r\n\r\n");
    EXPECT_EQ(client.read().status, 403);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(ServerTest, BadRequestsCloseOnlyTheirConnection)
{
    for (const char* bytes : {"NONSENSE\r\n\r\n", "GET /x HTTP/1.1\r\nNo colon line\r\n\r\n", "GET x HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(bytes);
        HttpClient client(server->port());
        // The stream cannot be trusted after a bad request: what follows is never served.
        client.send(std::string(bytes) + "GET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(client.read().status, 400);
        EXPECT_TRUE(client.closedByServer());
    }
    {
        // A client that vanishes in the middle of its body.
        HttpClient client(server->port());
        client.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nonly a little");
    }
    EXPECT_EQ(call("GET", "/dist/a.txt").body, "hello");
}

TEST_F(ServerTest, LinkLeadingOutOfTheFolderIsRefused)
{
    TempDir outside;
    std::ofstream(outside.file("secret.txt")) << "secret";
    fs::create_directory_symlink(outside.path(), server->path("dist/out"));
    const HttpAnswer answer = call("GET", "/dist/out/secret.txt");
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body.find("secret"), std::string::npos);
}

TEST_F(ServerTest, GetWithABodyIsServedOrRefusedByItsSize)
{
    HttpClient client(server->port());
    client.send("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nbody!");
    EXPECT_EQ(client.read().body, "hello");
    // The body was read and dropped: the connection carries the next request.
    EXPECT_EQ(client.request("GET", "/dist/a.txt").body, "hello");

    // 61 MB against the 60 MB default.
    HttpClient large(server->port());
    large.send("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 63963136\r\n\r\n");
    EXPECT_EQ(large.read().status, 403);
    EXPECT_TRUE(large.closedByServer());
}

TEST(ServerLimitTest, UploadOfExactlyTheLimitIsTakenOneByteMoreIsNot)
{
    ServerProcess server(R"("max_upload_size":1)");
    server.start();
    const Headers binary = {{"Content-Type", "application/binary"}};
    const std::string exact(1024 * 1024, 'x');
    EXPECT_EQ(HttpClient(server.port()).request("POST", "/cgi-bin/exact.bin", exact, binary).status, 200);
    EXPECT_EQ(fs::file_size(server.path("upload/exact.bin")), exact.size());
    HttpClient over(server.port());
    over.send("POST /cgi-bin/over.bin HTTP/1.1\r\nHost: x\r\nContent-Type: application/binary\r\n"
              "Content-Length: 1048577\r\n\r\n");
    EXPECT_EQ(over.read().status, 403);
    EXPECT_FALSE(fs::exists(server.path("upload/over.bin")));
}

TEST(ServerLimitTest, MessageOfExactlyTheLimitIsTakenOneByteMoreIsNot)
{
    ServerProcess server(R"("max_message_size":1)");
    server.start();
    const auto message = [](std::size_t size) {
        std::string text = R"({"m":"reload","x":")";
        text += std::string(size - text.size() - 2, 'x') + "\"}";
        return text;
    };
    const auto chunked = [](const std::string& body) {
        return "POST /kivra/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + body.substr(0, 1024)
               + "\r\n" + (body.size() > 1024 ? "1\r\n" + body.substr(1024) + "\r\n" : "") + "0\r\n\r\n";
    };
    const struct {
        std::size_t size;
        bool chunks;
        int status;
    } cases[] = {
        {.size = 1024, .chunks = false, .status = 200},
        {.size = 1025, .chunks = false, .status = 413},
        {.size = 1024, .chunks = true, .status = 200},
        {.size = 1025, .chunks = true, .status = 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.chunks ? " in chunks" : " declared"));
        const std::string body = message(c.size);
        ASSERT_EQ(body.size(), c.size);
        HttpClient client(server.port());
        HttpAnswer answer;
        if (c.chunks) {
            client.send(chunked(body));
            answer = client.read();
        } else {
            answer = client.request("POST", "/kivra/post", body);
        }
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200)
            EXPECT_EQ(answer.body, R"(this.Label1__cap="Kivrareload";)");
    }
}

TEST(ServerLimitTest, ConnectionsUpToTheLimitAreServedTheNextIsNot)
{
    ServerProcess server(R"("max_connections":3)");
    server.start();
    std::vector<std::unique_ptr<HttpClient>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<HttpClient>(server.port()));
        EXPECT_EQ(open.back()->request("GET", "/api.dll?ping").body, "pong");
    }
    HttpClient over(server.port());
    over.send("GET /api.dll?ping HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(over.read().status, 503);
    open.pop_back();
    // The place given back is taken by the next client.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(HttpClient(server.port()).request("GET", "/api.dll?ping").body, "pong");
}

// Bodies held in memory and not yet complete count towards max_pending_body_mb; each way a
// body ends gives its bytes back.
TEST(ServerLimitTest, UnfinishedBodiesAreCappedInAllAndGivenBackHoweverTheyEnd)
{
    // Messages of up to half a megabyte, a megabyte of them held in all.
    ServerProcess server(R"("max_pending_body_mb":1,"max_message_size":512)");
    server.start();
    const auto pending = [&] { return pendingBodyBytes(server.port()); };
    const auto head = [](std::size_t length) {
        return "POST /kivra/post HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };

    // A body that stops arriving, held until its deadline.
    HttpClient stalled(server.port());
    stalled.send(head(100) + "{\"m\":");
    settle();
    ASSERT_EQ(pending(), 5);

    // Complete.
    EXPECT_EQ(HttpClient(server.port()).request("POST", "/kivra/post", R"({"m":"reload"})").status, 200);
    EXPECT_EQ(pending(), 5);

    // Beyond the message limit.
    {
        HttpClient over(server.port());
        over.send("POST /kivra/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n80001\r\n"
                  + std::string(0x80001, ' ') + "\r\n0\r\n\r\n");
        EXPECT_EQ(over.read().status, 413);
    }
    EXPECT_EQ(pending(), 5);

    // Beyond the bodies held in all: declared, and found while the body arrives.
    HttpClient holding(server.port());
    holding.send(head(500000) + std::string(450000, ' '));
    HttpClient holdingToo(server.port());
    holdingToo.send(head(500000) + std::string(450000, ' '));
    settle();
    EXPECT_EQ(pending(), 900005);
    {
        HttpClient declared(server.port());
        declared.send(head(200000));
        const HttpAnswer answer = declared.read();
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.header("Retry-After"), "5");
        EXPECT_TRUE(declared.closedByServer());
    }
    {
        HttpClient chunks(server.port());
        try {
            chunks.send("POST /kivra/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n30d40\r\n"
                        + std::string(200000, ' '));
        } catch (const std::exception&) {
            // Refused on the way.
        }
        EXPECT_EQ(chunks.read().status, 503);
    }
    EXPECT_EQ(pending(), 900005);

    // The clients go away in the middle, one with a reset, one with its end.
    holding.reset();
    holdingToo.finishSending();
    settle();
    EXPECT_EQ(pending(), 5);

    // Timed out.
    EXPECT_EQ(stalled.read().status, 408);
    settle();
    EXPECT_EQ(pending(), 0);
}

TEST_F(ServerTest, MultipartUploadsAreStoredByteForByte)
{
    const std::string data = randomBytes(300000, 11);
    const HttpAnswer plain = call("POST", "/upload", multipartBody("photo.bin", data),
                                  {{"Content-Type", "multipart/form-data; boundary=kivraBoundary"}});
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, R"({"m":"ok"})");  // no live instance asked for it
    const auto stored = filesMatching(server->path("upload"), kStoredName);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(server->read("upload/" + stored[0]) == data);

    const HttpAnswer placed = call("POST", "/upload", multipartBody("C:\\docs\\report.bin", data),
                                   {{"Content-Type", "multipart/form-data; boundary=kivraBoundary"},
                                    {"destdir", "upload/docs/2023"}});
    EXPECT_EQ(placed.status, 200);
    const auto inDocs = filesMatching(server->path("upload/docs/2023"), kStoredName);
    ASSERT_EQ(inDocs.size(), 1u);
    EXPECT_TRUE(server->read("upload/docs/2023/" + inDocs[0]) == data);

    for (const char* destDir : {"../outside", "/tmp", "apps", "dist", ".", "docs"}) {
        SCOPED_TRACE(destDir);
        EXPECT_EQ(call("POST", "/upload", multipartBody("x.bin", data),
                       {{"Content-Type", "multipart/form-data; boundary=kivraBoundary"}, {"destdir", destDir}})
                      .status,
                  403);
    }
    EXPECT_TRUE(filesMatching(server->path("apps"), kStoredName).empty());
}

TEST_F(ServerTest, BinaryUploadsAndTheirNames)
{
    const std::string data = randomBytes(70000, 13);
    const Headers binary = {{"Content-Type", "application/binary"}};
    const HttpAnswer saved = call("POST", "/cgi-bin/x.bin", data, binary);
    EXPECT_EQ(saved.status, 200);
    EXPECT_NE(saved.body.find("Your file has been saved1"), std::string::npos);
    EXPECT_TRUE(server->read("upload/x.bin") == data);

    for (const char* target : {"/cgi-bin/a%2Fb.bin", "/cgi-bin/a%5Cb.bin", "/cgi-bin/a%3Ab.bin"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(call("POST", target, data, binary).status, 403);
    }
    EXPECT_EQ(call("POST", "/upload", "text", {{"Content-Type", "text/plain"}}).status, 403);
    // No name at all names the upload folder itself: the file cannot be written, and the
    // connection ends without an answer.
    EXPECT_EQ(call("POST", "/upload", data, binary).status, 0);
    EXPECT_EQ(call("GET", "/dist/a.txt").body, "hello");
}

TEST_F(ServerTest, FormHandlerAppendsToItsFile)
{
    const Headers form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(call("POST", "/cgi-bin/FormHandler", "FirstName=Ann&LastName=Lee", form).status, 200);
    const HttpAnswer second = call("POST", "/cgi-bin/FormHandler", "FirstName=J%C3%B6rg&LastName=%3Cb%3E", form);
    EXPECT_NE(second.body.find("J&#246;rg.&lt;b&gt;@127.0.0.1"), std::string::npos);
    // The suite's server is shared: an earlier case may have appended its own lines first.
    EXPECT_TRUE(std::regex_match(server->read("FormHandler.txt"),
                                 std::regex("\xEF\xBB\xBF(\\d{8} \\d{6} [^\r\n]*\r\n)*"
                                            "\\d{8} \\d{6} Ann\\.Lee@127\\.0\\.0\\.1\r\n"
                                            "\\d{8} \\d{6} Jörg\\.<b>@127\\.0\\.0\\.1\r\n")));
}

TEST(ServerLifeTest, SigtermEndsTheServerInOrder)
{
    ServerProcess server;
    server.start();
    EXPECT_EQ(server.terminate(), 0);
}

// Without a display and with "log" on, every log entry is one line on standard error, so a
// service manager's journal keeps it whole; with the log off nothing is written there.
TEST(ServerLifeTest, HeadlessLogGoesToStandardErrorOneLinePerEntry)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "log on" : "log off");
        ServerProcess server(on ? R"("log": 1)" : R"("log": 0)");
        server.start();
        const std::string body = "{\"m\":\"heart\",\r\n\"i\":1}";
        EXPECT_EQ(HttpClient(server.port()).request("POST", "/kivra/post", body).status, 200);
        EXPECT_EQ(server.terminate(), 0);
        const std::string output = server.errorOutput();
        const std::regex entry(R"((^|\n)\d\d:\d\d:\d\d \d{3}  -> PostedRawData : \{"m":"heart",\\n"i":1\}\n)");
        EXPECT_EQ(std::regex_search(output, entry), on) << output;
        EXPECT_EQ(output.find(" -> Enter GetResponse Function") != std::string::npos, on);
    }
}

TEST(ServerLifeTest, PortInUseIsReportedWithoutWaitingForAnOperator)
{
    ServerProcess first;
    first.start();
    ServerProcess second;
    // The command line's port wins over config.json.
    second.start({std::to_string(first.port())}, false);
    EXPECT_NE(second.errorOutput().find("No Kivra support vcls found!"), std::string::npos);
    EXPECT_TRUE(second.running());
    EXPECT_EQ(HttpClient(first.port()).request("GET", "/api.dll?ping").body, "pong");
    EXPECT_EQ(second.terminate(), 0);
}

// A client that breaks its connection leaves one line that names the client, what the
// connection was doing, the call that failed and its errno.
TEST(ServerLifeTest, ABrokenConnectionIsLoggedWithItsCallAndErrno)
{
    // With the log on every line is written, none held back within a second.
    ServerProcess server(R"("log": 1)");
    // Larger than what the socket buffers on both sides hold, so that the answer is still
    // going out when the client resets.
    server.write("dist/large.bin", std::string(48 * 1024 * 1024, 'f'));
    server.start();
    const auto pending = [&] { return pendingBodyBytes(server.port()); };
    const struct {
        const char* name;
        std::function<void(HttpClient&)> breakOff;
        std::regex line;
    } cases[] = {
        {"a reset in the middle of a body",
         [&](HttpClient& client) {
             client.send("POST /kivra/post HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"m\":");
             // The body has begun when its bytes are held.
             for (int i = 0; i < 600 && pending() != 5; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
             ASSERT_EQ(pending(), 5);
             client.reset();
         },
         std::regex(R"(connection from 127\.0\.0\.1 failed in a request body: read: Connection reset by peer \(ECONNRESET\))")},
        {"a reset while a file goes out",
         [](HttpClient& client) {
             client.send("GET /dist/large.bin HTTP/1.1\r\nHost: x\r\n\r\n");
             ASSERT_TRUE(client.answerArriving());
             client.reset();
         },
         std::regex(R"(connection from 127\.0\.0\.1 failed sending an answer: (send|sendfile): [^\n]+ \((ECONNRESET|EPIPE)\))")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = server.errorOutput().size();
        HttpClient client(server.port());
        c.breakOff(client);
        // The server notices the reset at its next event on the connection.
        bool logged = false;
        for (int i = 0; i < 600 && !logged; ++i) {
            logged = std::regex_search(server.errorOutput().substr(mark), c.line);
            if (!logged)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(logged) << server.errorOutput().substr(mark);
    }
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace kivra::tests
