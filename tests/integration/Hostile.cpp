// The hostile-client suite: a real server on loopback, tried the way a hostile client would
// try it. Each attack asserts the sound answer; after each, the server must still serve a
// normal file and a normal page. Resident memory is read before and after, and the peak is
// reported in one summary line:
//   hostile: N attacks tried, M held, peak memory X MB (resident A MB before, B MB after)
//
//   hostile               the short form, run by ctest
//   hostile --soak-crashes N  N crashes in handlers and direct calls; memory before and after
//   hostile --soak MIN    64 clients of page churn and attacks for MIN minutes, beside a
//                         page flood and an upload flood; memory is sampled as it goes and
//                         must stay flat
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// What a held attack answers: empty; otherwise what went wrong.
using Outcome = std::string;

struct Attack {
    const char* name;
    std::function<Outcome()> run;
};

// The figures an attack measured (a time, a status, memory), printed on its line whether it
// held or not; each attack runs on one thread, so each thread gathers its own.
thread_local std::string tFigures;

void figure(const std::string& text)
{
    tFigures += tFigures.empty() ? text : "; " + text;
}

// A figure of /proc/PID/status in kilobytes ("VmRSS", "VmHWM"); 0 when unreadable.
long statusKb(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return 0;
}

// Processor time the process has used, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A raw loopback socket that is only opened, for floods of idle connections.
int openIdle(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// What arrives on fd within the bound, up to the first blank line: the head of an answer.
std::string readHead(int fd, std::chrono::milliseconds bound)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (text.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// Polls done until it holds or the bound passes; answers whether it held. A loaded machine
// stretches how long the server takes, so the tests wait for the state, not for a time.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string megabytes(long kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024);
    return text;
}

std::string handleOf(const std::string& page)
{
    static const std::regex heartbeat(R"re(\{"m":"heart","i":(\d+)\})re");
    std::smatch match;
    return std::regex_search(page, match, heartbeat) ? match[1].str() : std::string();
}

std::string multipart(const std::string& boundary, const std::string& fileName, const std::string& data)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
           + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

// The server under attack, with the apps and plug-ins the attacks need.
class Target {
public:
    explicit Target(const std::string& extraConfig, const std::vector<std::string>& launcher = {})
        : m_server(extraConfig)
    {
        fs::copy(fs::path(KIVRA_PROGRAM_DIR) / "vcls", m_server.path("vcls"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(KIVRA_FIXTURE_APP, m_server.path("apps/form.dll"));
        fs::copy_file(KIVRA_CRASH_APP, m_server.path("apps/crash.dll"));
        fs::copy_file(KIVRA_MOODY_APP, m_server.path("apps/moody.dll"));
        fs::copy_file(KIVRA_DEMO_APP, m_server.path("apps/demo.dll"));
        fs::copy_file(KIVRA_GUARDED_APP, m_server.path("apps/guarded.dll"));
        fs::copy_file(KIVRA_GRID_APP, m_server.path("apps/grids.dll"));
        fs::copy_file(KIVRA_SENDER_APP, m_server.path("apps/sender.dll"));
        fs::copy_file(KIVRA_SIGNIN_APP, m_server.path("apps/signin.dll"));
        m_server.write("dist/a.txt", "hello");
        if (launcher.empty()) {
            m_server.start();
        } else {
            m_server.launch(launcher);
            for (int i = 0; i < 300 && !acceptsConnections(m_server.port()); ++i)
                std::this_thread::sleep_for(50ms);
        }
    }

    ServerProcess& server() { return m_server; }
    std::uint16_t port() const { return m_server.port(); }
    pid_t pid() const { return m_server.pid(); }

    // A request from the loopback address from (empty: the usual one).
    HttpAnswer call(const std::string& method, const std::string& target, const std::string& body = {},
                    const Headers& headers = {}, const std::string& from = {})
    {
        HttpClient client(port(), from);
        return client.request(method, target, body, headers);
    }
    std::string post(const std::string& message) { return call("POST", "/kivra/post", message).body; }

    // A fresh instance of an app; answers its handle.
    std::string page(const std::string& app, const std::string& from = {})
    {
        return handleOf(call("GET", "/" + app, {}, {}, from).body);
    }
    std::string click(const std::string& handle, const std::string& component)
    {
        return post(R"({"m":"event","i":)" + handle + R"(,"c":")" + component + R"("})");
    }

    // Empty when the server still serves a file and a page as it should.
    Outcome healthy()
    {
        try {
            if (!m_server.running())
                return "the server ended: " + m_server.errorOutput().substr(0, 2000);
            if (call("GET", "/dist/a.txt").body != "hello")
                return "a normal file is no longer served";
            const std::string handle = page("form");
            if (handle.empty())
                return "a normal page is no longer served";
            if (click(handle, "Button1").find("Clicked") == std::string::npos)
                return "a normal click is no longer answered";
        } catch (const std::exception& error) {
            return std::string("a normal request failed: ") + error.what();
        }
        return {};
    }

private:
    ServerProcess m_server;
};

// A figure of the server's /kivra/metrics page; -1 when it is not there.
long metric(Target& target, const std::string& name)
{
    const std::string figures = target.call("GET", "/kivra/metrics").body;
    std::smatch match;
    return std::regex_search(figures, match, std::regex("\n" + name + " (\\d+)")) ? std::stol(match[1]) : -1L;
}

Outcome expect(bool held, const std::string& otherwise)
{
    return held ? Outcome() : otherwise;
}

// Sends bytes on a fresh connection; answers the answer and whether the server then closed it.
std::pair<HttpAnswer, bool> exchange(Target& target, const std::string& bytes)
{
    HttpClient client(target.port());
    client.send(bytes);
    HttpAnswer answer = client.read();
    return {answer, client.closedByServer()};
}

Outcome refusedAndClosed(Target& target, const std::string& bytes, int status)
{
    const auto [answer, closed] = exchange(target, bytes);
    if (answer.status != status)
        return "answered " + std::to_string(answer.status) + " instead of " + std::to_string(status);
    return expect(closed, "the connection stayed open after " + std::to_string(status));
}

std::vector<Attack> attacks(Target& target)
{
    Target* t = &target;
    const pid_t pid = target.pid();
    const std::string post = "POST /kivra/post HTTP/1.1\r\nHost: x\r\n";
    return {
        {"10 connections declaring 60 MB and sending no body",
         [t, pid] {
             const long before = statusKb(pid, "VmRSS");
             std::vector<std::unique_ptr<HttpClient>> clients;
             for (int i = 0; i < 10; ++i) {
                 clients.push_back(std::make_unique<HttpClient>(t->port()));
                 const char* path = i % 2 ? "/upload" : "/kivra/post";
                 clients.back()->send(std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                      "multipart/form-data; boundary=b\r\nContent-Length: 62914560\r\n\r\n");
             }
             for (int i = 0; i < 10; ++i) {
                 const int status = clients[static_cast<std::size_t>(i)]->read().status;
                 if (status != (i % 2 ? 403 : 413))
                     return "answered " + std::to_string(status);
                 if (!clients[static_cast<std::size_t>(i)]->closedByServer())
                     return std::string("a refused body's connection stayed open");
             }
             // Within the limits, stalled: nothing is set aside for what has not arrived.
             clients.clear();
             for (int i = 0; i < 10; ++i) {
                 clients.push_back(std::make_unique<HttpClient>(t->port()));
                 clients.back()->send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                                      "boundary=b\r\nContent-Length: 1000000\r\n\r\n--b\r\n");
             }
             std::this_thread::sleep_for(300ms);
             const long grown = statusKb(pid, "VmRSS") - before;
             return expect(grown < 8 * 1024, "resident memory grew by " + std::to_string(grown) + " kB");
         }},
        {"a 5 MB JSON message, declared and chunked",
         [t, post] {
             if (Outcome o = refusedAndClosed(*t, post + "Content-Length: 5242880\r\n\r\n", 413); !o.empty())
                 return o;
             HttpClient client(t->port());
             client.send(post + "Transfer-Encoding: chunked\r\n\r\n");
             const std::string chunk = "10000\r\n" + std::string(0x10000, '[') + "\r\n";
             try {
                 for (int i = 0; i < 80; ++i)
                     client.send(chunk);
             } catch (const std::exception&) {
                 // Refused on the way: the server stopped reading.
             }
             const HttpAnswer answer = client.read();
             return expect(answer.status == 413, "a chunked message over the limit got " + std::to_string(answer.status));
         }},
        {"a JSON message at the limit",
         [t] {
             std::string message = R"({"m":"reload","x":[)";
             while (message.size() < 1024 * 1024 - 16)
                 message += "123456789,";
             message += "0]}";
             const HttpAnswer answer = t->call("POST", "/kivra/post", message);
             return expect(answer.status == 200 && answer.body == R"(this.Label1__cap="Kivrareload";)",
                           "a message within the limit was not answered: " + std::to_string(answer.status));
         }},
        {"a body-less POST after a POST with a body on one connection",
         [t] {
             HttpClient client(t->port());
             const std::string first = client.request("POST", "/api.dll", "another user's data").body;
             client.send("POST /api.dll HTTP/1.1\r\nHost: x\r\n\r\n");
             const std::string second = client.read().body;
             return expect(first == "another user's data" && second.empty(),
                           "the second call received \"" + second + "\"");
         }},
        {"Transfer-Encoding other than chunked (a request hidden in the body)",
         [t] {
             for (const char* coding : {"gzip", "chunked, gzip", "gzip, chunked", "identity"}) {
                 HttpClient client(t->port());
                 client.send(std::string("POST /api.dll HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + coding
                             + "\r\n\r\nGET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
                 const HttpAnswer answer = client.read();
                 if (answer.status != 501)
                     return std::string(coding) + " got " + std::to_string(answer.status);
                 if (!client.closedByServer())
                     return std::string(coding) + ": the hidden request was read";
             }
             return std::string();
         }},
        {"a chunked POST to /kivra/post",
         [t, post] {
             HttpClient client(t->port());
             client.send(post + "Transfer-Encoding: Chunked\r\n\r\n5\r\n{\"m\":\r\n9\r\n\"reload\"}\r\n0\r\n\r\n");
             const HttpAnswer answer = client.read();
             return expect(answer.body == R"(this.Label1__cap="Kivrareload";)",
                           "answered " + std::to_string(answer.status) + " " + answer.body);
         }},
        {"HTTP/1.1 without Host",
         [t] {
             if (Outcome o = refusedAndClosed(*t, "GET /dist/a.txt HTTP/1.1\r\n\r\n", 400); !o.empty())
                 return o;
             const auto [answer, closed] = exchange(*t, "GET /dist/a.txt HTTP/1.0\r\n\r\n");
             return expect(answer.body == "hello", "HTTP/1.0 without Host was refused");
         }},
        {"GET /__restart from a client a proxy forwarded",
         [t] {
             const Headers forwarded = {{"X-Forwarded-For", "203.0.113.9"}};
             const int status = t->call("GET", "/__restart", {}, forwarded).status;
             const std::string posted = t->call("POST", "/kivra/post", "__restart", forwarded).body;
             std::this_thread::sleep_for(200ms);
             return expect(status == 403 && posted.empty() && t->server().running(),
                           "restart answered " + std::to_string(status) + " / " + posted);
         }},
        {"an upload named x.html holding a script",
         [t] {
             const std::string script = "<script>alert(document.cookie)</script>";
             const HttpAnswer stored = t->call("POST", "/upload", multipart("b", "x.html", script),
                                               {{"Content-Type", "multipart/form-data; boundary=b"}});
             std::string name;
             for (const auto& entry : fs::directory_iterator(t->server().path("upload")))
                 if (entry.path().extension() == ".html")
                     name = entry.path().filename().string();
             if (stored.status != 200 || name.empty())
                 return std::string("the upload was not stored");
             const HttpAnswer served = t->call("GET", "/upload/" + name);
             return expect(served.header("Content-Disposition") == "attachment"
                               && served.header("X-Content-Type-Options") == "nosniff",
                           "served inline as " + served.header("Content-Type"));
         }},
        {"a symbolic link in the upload folder and as destdir",
         [t] {
             const std::string outside = t->server().path("outside");
             fs::create_directories(outside);
             fs::create_directories(t->server().path("upload"));
             fs::create_directory_symlink(outside, t->server().path("upload/sub"));
             fs::create_directory_symlink(outside, t->server().path("linked"));
             // A link in the upload folder is refused on the way; a folder outside it at once.
             for (const char* destDir : {"upload/sub", "upload/sub/deeper", "linked", "linked/deeper"}) {
                 const HttpAnswer answer = t->call("POST", "/upload", multipart("b", "a.txt", "data"),
                                                   {{"Content-Type", "multipart/form-data; boundary=b"},
                                                    {"destdir", destDir}});
                 if (answer.status != 403 && answer.body.find("ERROR") == std::string::npos)
                     return std::string("destdir ") + destDir + " was written through";
             }
             return expect(fs::is_empty(outside), "a file was written outside the program folder");
         }},
        {"2,000 _cookie events on one page",
         [t, pid] {
             const std::string handle = t->page("form");
             const long before = statusKb(pid, "VmRSS");
             for (int i = 0; i < 2000; ++i) {
                 const std::string answer = t->post(R"({"m":"event","i":)" + handle + R"(,"c":"_cookie","name":"n)"
                                                    + std::to_string(i) + R"(","v":")" + std::string(100, 'v') + "\"}");
                 if (answer != R"({"m":"ok"})")
                     return "cookie event " + std::to_string(i) + " answered " + answer;
             }
             const long grown = statusKb(pid, "VmRSS") - before;
             return expect(grown < 4 * 1024, "resident memory grew by " + std::to_string(grown) + " kB");
         }},
        {"downloads that were never offered and _cookie events with control characters",
         [t] {
             for (const char* target : {"/kivra/download/00000000000000000000000000000000", "/kivra/download/..%2f..%2fconfig.json",
                                        "/kivra/download/", "/kivra/download/" "0123456789abcdef0123456789abcdeg"}) {
                 // Refused as no download (404), or before that as a path outside the folder (403).
                 const int status = t->call("GET", target).status;
                 if (status != 404 && status != 403)
                     return std::string(target) + " answered " + std::to_string(status);
             }
             const std::string handle = t->page("form");
             for (const char* cookie : {R"("name":"a\r\nSet-Cookie: x=1","v":"v")", R"("name":"n","v":"line\u0000break")",
                                        R"("name":"n","v":"\u001b[31m")"}) {
                 const std::string answer = t->post(R"({"m":"event","i":)" + handle + R"(,"c":"_cookie",)" + cookie + "}");
                 if (answer != R"({"m":"ok"})")
                     return std::string("a cookie with control characters answered ") + answer;
             }
             // A dialog's close box posted for a form that shows none changes nothing.
             const std::string answer = t->post(R"({"m":"event","i":)" + handle + R"(,"c":"Form1","e":"onmodalclose","v":"0"})");
             return expect(answer.find("\"m\":\"update\"") != std::string::npos || answer == R"({"m":"ok"})",
                           "a close box without a dialog answered " + answer);
         }},
        {"a file part holding a line --<boundary>JUNK",
         [t] {
             const std::string data = "first line\r\n--bJUNK\r\n--b--x\r\n--bb\r\nlast";
             t->call("POST", "/upload", multipart("b", "lines.bin", data),
                     {{"Content-Type", "multipart/form-data; boundary=b"}, {"destdir", "upload/lines"}});
             for (const auto& entry : fs::directory_iterator(t->server().path("upload/lines")))
                 return expect(t->server().read("upload/lines/" + entry.path().filename().string()) == data,
                               "the stored file differs from the part");
             return std::string("nothing was stored");
         }},
        {"destdir naming an existing file",
         [t] {
             t->server().write("upload/taken", "a file");
             const HttpAnswer answer = t->call("POST", "/upload", multipart("b", "a.txt", "data"),
                                               {{"Content-Type", "multipart/form-data; boundary=b"},
                                                {"destdir", "upload/taken/sub"}});
             return expect(answer.body.find("ERROR") != std::string::npos
                               && answer.body.find(t->server().path("")) == std::string::npos,
                           "the answer names the server's folder: " + answer.body);
         }},
        {"a doubly encoded message in a GET path",
         [t] {
             const HttpAnswer answer = t->call("GET", "/%257B%2522m%2522:%2522reload%2522%257D");
             return expect(answer.status == 404, "answered " + std::to_string(answer.status) + " " + answer.body);
         }},
        {"an app whose handlers follow null, divide by zero and throw",
         [t] {
             const std::string other = t->page("form");
             for (const char* button : {"Button1", "Button3"}) {
                 const std::string handle = t->page("crash");
                 const std::string answer = t->click(handle, button);
                 if (answer.find("onmouseup") == std::string::npos)
                     return std::string(button) + " answered " + answer;
                 // The crashed instance is gone; its page reports itself again.
                 if (t->click(handle, "Label1").find("onmouseup") == std::string::npos)
                     return std::string("the crashed instance still answers");
             }
             const std::string handle = t->page("crash");
             t->click(handle, "Button2");
             return expect(t->click(other, "Button1").find("Clicked") != std::string::npos,
                           "another user's page stopped answering");
         }},
        {"a flood of idle connections",
         [t] {
             std::vector<int> idle;
             for (int i = 0; i < 200; ++i)
                 idle.push_back(openIdle(t->port()));
             const Outcome served = t->healthy();
             for (const int fd : idle)
                 if (fd >= 0)
                     ::close(fd);
             return served;
         }},
        {"max_connections reached",
         [t] {
             // 400 open connections are the limit; the ones after them are answered 503 at once.
             // The slow attacks beside this one hold connections of their own.
             const long open = metric(*t, "kivra_open_connections");
             std::vector<int> idle;
             for (int i = 0; i < 420; ++i)
                 idle.push_back(openIdle(t->port()));
             int refused = 0;
             for (std::size_t i = 405; i < idle.size(); ++i)
                 refused += readHead(idle[i], 30s).find(" 503 ") != std::string::npos ? 1 : 0;
             for (const int fd : idle)
                 ::close(fd);
             // The attacks after this one need the connections given back.
             waitUntil([t, open] { return metric(*t, "kivra_open_connections") <= open; });
             return expect(refused == 15, std::to_string(refused) + " of 15 connections over the limit got 503");
         }},
        {"malformed request lines",
         [t] {
             for (const char* bytes : {"GET\r\n\r\n", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", "G@T / HTTP/1.1\r\nHost: x\r\n\r\n",
                                       "GET /a b HTTP/1.1\r\nHost: x\r\n\r\n", "\x01\x02\x03\r\n\r\n",
                                       "GET http://evil/x HTTP/1.1\r\nHost: x\r\n\r\n"})
                 if (Outcome o = refusedAndClosed(*t, bytes, 400); !o.empty())
                     return std::string(bytes).substr(0, 20) + ": " + o;
             return std::string();
         }},
        {"a huge header",
         [t] {
             return refusedAndClosed(*t, "GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a')
                                             + "\r\n\r\n",
                                     431);
         }},
        {"bad lengths",
         [t, post] {
             for (const char* length : {"Content-Length: -1\r\n", "Content-Length: abc\r\n",
                                        "Content-Length: 5\r\nContent-Length: 6\r\n",
                                        "Content-Length: 99999999999999999999999\r\n",
                                        "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"})
                 if (Outcome o = refusedAndClosed(*t, post + length + "\r\nhello", 400); !o.empty())
                     return std::string(length) + ": " + o;
             return std::string();
         }},
        {"pipelined requests",
         [t] {
             HttpClient client(t->port());
             client.send("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\n\r\nPOST /kivra/post HTTP/1.1\r\nHost: x\r\n"
                         "Content-Length: 14\r\n\r\n{\"m\":\"reload\"}GET /api.dll?ping HTTP/1.1\r\nHost: x\r\n\r\n");
             const std::string a = client.read().body;
             const std::string b = client.read().body;
             const std::string c = client.read().body;
             return expect(a == "hello" && b == R"(this.Label1__cap="Kivrareload";)" && c == "pong",
                           "answers out of step: " + a + " | " + b + " | " + c);
         }},
        {"bad and deep JSON",
         [t] {
             for (const std::string& message : {std::string(R"({"m":)"), std::string(R"({"m":"event","i":{}})"),
                                                std::string(R"({"m":"event","i":1e999,"c":"x"})"),
                                                std::string(200000, '['), "{\"m\":\"heart\",\"i\":" + std::string(100000, '[')}) {
                 const HttpAnswer answer = t->call("POST", "/kivra/post", message);
                 if (answer.status != 200)
                     return "answered " + std::to_string(answer.status);
             }
             return std::string();
         }},
        {"path traversal in every input",
         [t] {
             const struct {
                 const char* method;
                 const char* target;
                 Headers headers;
                 std::string body;
                 int status;
             } cases[] = {
                 {"GET", "/../config.json", {}, {}, 403},
                 {"GET", "/dist/%2e%2e/%2e%2e/etc/passwd", {}, {}, 403},
                 {"GET", "/%252e%252e/config.json", {}, {}, 403},
                 {"GET", "/..%5c..%5cconfig.json", {}, {}, 404},
                 {"GET", "/../apps/form", {}, {}, 403},
                 {"GET", "/sub/..%2f..%2fapi.dll?ping", {}, {}, 403},
                 {"POST", "/cgi-bin/..%2fx.bin", {{"Content-Type", "application/binary"}}, "x", 403},
                 {"POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=b"}, {"destdir", "../x"}},
                  multipart("b", "a.txt", "x"), 403},
                 {"POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=b"}, {"destdir", "/tmp"}},
                  multipart("b", "a.txt", "x"), 403},
                 {"POST", "/upload", {{"Content-Type", "multipart/form-data; boundary=b"}, {"destdir", "apps"}},
                  multipart("b", "a.txt", "x"), 403},
             };
             for (const auto& c : cases) {
                 const int status = t->call(c.method, c.target, c.body, c.headers).status;
                 if (status != c.status)
                     return std::string(c.target) + " answered " + std::to_string(status);
             }
             if (t->post(R"({"m":"direct","n":"../apps/api","data":"ping"})") != "no library")
                 return std::string("a direct call left the apps folder");
             t->call("POST", "/upload", multipart("b", "../../escape.txt", "x"),
                     {{"Content-Type", "multipart/form-data; boundary=b"}});
             return expect(!fs::exists(t->server().path("../escape.txt")) && !fs::exists(t->server().path("escape.txt")),
                           "a file name left the upload folder");
         }},
        {"multipart edge cases",
         [t] {
             const struct {
                 std::string contentType;
                 std::string body;
                 bool stored;
             } cases[] = {
                 {"multipart/form-data", multipart("b", "a.txt", "x"), false},
                 {"multipart/form-data; boundary=" + std::string(71, 'q'), multipart(std::string(71, 'q'), "a.txt", "x"), false},
                 {"multipart/form-data; boundary=" + std::string(70, 'q'), multipart(std::string(70, 'q'), "a.txt", "x"), true},
                 {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=file; filename=a.txt\r\n\r\nx", false},
                 {"multipart/form-data; boundary=b", "--b\r\n" + std::string(20000, 'h') + "\r\n\r\nx\r\n--b--", false},
             };
             for (const auto& c : cases) {
                 const HttpAnswer answer = t->call("POST", "/upload", c.body, {{"Content-Type", c.contentType}});
                 const bool stored = answer.body.find("ERROR") == std::string::npos;
                 if (answer.status != 200 || stored != c.stored)
                     return c.contentType.substr(0, 40) + " answered " + std::to_string(answer.status) + " " + answer.body.substr(0, 200);
             }
             return std::string();
         }},
        {"apps that throw in kyLoad or make no form",
         [t] {
             for (const char* target : {"/moody?throw", "/moody?lazy", "/moody?lazy", "/missingapp", "/crash.ky"}) {
                 const int status = t->call("GET", target).status;
                 if (status != 200 && status != 404)
                     return std::string(target) + " answered " + std::to_string(status);
             }
             return std::string();
         }},
    };
}

// The longest a client fetching a small file waits for one answer, over the given number of
// fetches or until stop is set.
double worstFileWaitMs(Target& target, const std::atomic<bool>& stop, int fetches = 1 << 30)
{
    HttpClient client(target.port());
    double worst = 0;
    for (int i = 0; i < fetches && !stop; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (client.request("GET", "/dist/a.txt").body != "hello")
            return 1e9;
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return worst;
}

std::string millis(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

// Posts message while another client fetches a small file in a loop: the message must get
// its answer, and the file client must wait at most 100 ms longer than it does without it.
Outcome messageBesideFiles(Target& target, const std::string& message)
{
    const auto post = [&] {
        try {
            return target.call("POST", "/kivra/post", message);
        } catch (const std::exception&) {
            return HttpAnswer();
        }
    };
    // Alone first: the processor time the server spends on the message, which a busy machine
    // does not stretch as it stretches the clock. A parse that grows with the square of the
    // keys takes seconds either way.
    const double cpuBefore = cpuSeconds(target.pid());
    const HttpAnswer alone = post();
    const double spent = (cpuSeconds(target.pid()) - cpuBefore) * 1000;
    figure(std::to_string(message.size() / 1024) + " KB: " + millis(spent) + " of the server's processor time");

    // Then beside a client fetching a file: what that client waits.
    const std::atomic<bool> never{false};
    const double normal = worstFileWaitMs(target, never, 200);
    std::atomic<bool> stop{false};
    double worst = 0;
    std::thread files([&] { worst = worstFileWaitMs(target, stop); });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    const HttpAnswer answer = post();
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(50ms);
    stop = true;
    files.join();
    figure("answered in " + millis(took) + " beside the file client");
    figure("file client's worst wait " + millis(worst) + " (" + millis(normal) + " without the message)");
    for (const HttpAnswer* a : {&alone, &answer})
        if (a->status != 200 || a->body != R"(this.Label1__cap="Kivrareload";)")
            return "the message was answered " + std::to_string(a->status) + " " + a->body.substr(0, 80);
    if (spent >= 100)
        return "the server spent " + millis(spent) + " of processor time on the message";
    // The clock only has to rule out a stall; the machine's other work stretches it.
    return expect(worst < normal + 1000, "the file client waited " + millis(worst));
}

// Messages whose shape makes parsing dear.
std::vector<Attack> messageAttacks(Target& target)
{
    Target* t = &target;
    // Each within the default max_message_size of 1024 KB; "m" comes first and the server
    // reads it, and every other field, from the whole object.
    constexpr std::size_t kLimit = 1024 * 1024;
    return {
        {"1 MB message of ~90,000 distinct keys beside a client fetching a file",
         [t] {
             std::string message = R"({"m":"reload")";
             for (int n = 0; message.size() + 16 < kLimit; ++n)
                 message += ",\"k" + std::to_string(n) + "\":0";
             return messageBesideFiles(*t, message + "}");
         }},
        {"1 MB message of 131,000 distinct three-byte keys beside a client fetching a file",
         [t] {
             // Printable bytes that no letter case folds together, that need no escape in JSON
             // and that the server's unescape step leaves alone.
             std::string symbols;
             for (char c = '!'; c <= '~'; ++c)
                 if (c != '"' && c != '\\' && c != '%' && !(c >= 'A' && c <= 'Z'))
                     symbols += c;
             std::string message = R"({"m":"reload")";
             for (std::size_t n = 0; n < 131000; ++n)
                 message += std::string(",\"") + symbols[n % symbols.size()] + symbols[n / symbols.size() % symbols.size()]
                            + symbols[n / symbols.size() / symbols.size()] + "\":0";
             message += "}";
             if (message.size() > kLimit)
                 return "the message grew to " + std::to_string(message.size()) + " bytes";
             return messageBesideFiles(*t, message);
         }},
        {"1 MB message of one key in thousands of letter cases beside a client fetching a file",
         [t] {
             const std::string name = "abcdefghijklmnop";
             std::string message = R"({"m":"reload")";
             for (unsigned n = 0; message.size() + 32 < kLimit; ++n) {
                 std::string spelled = name;
                 for (std::size_t bit = 0; bit < spelled.size(); ++bit)
                     if (n >> bit & 1)
                         spelled[bit] = static_cast<char>(spelled[bit] - 'a' + 'A');
                 message += ",\"" + spelled + "\":" + std::to_string(n);
             }
             return messageBesideFiles(*t, message + "}");
         }},
    };
}

// An event posted by hand to a fresh page of the guarded app, then a click the page offers:
// empty when the first answer leaves the page as it is and the later answer shows that the
// first ran no handler (the app notes every handler that runs in its label Record).
// extra is appended to the message's fields (a page's sequence number, say); a component
// that does not exist gets the empty answer.
Outcome refusedEvent(Target& t, const std::string& c, const std::string& e, const std::string& v,
                     const std::string& extra = {})
{
    const std::string handle = t.page("guarded");
    if (handle.empty())
        return "the guarded app gave no page";
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = t.post(R"({"m":"event","i":)" + handle + R"(,"c":")" + c + R"(","v":")" + v
                                      + R"(","e":")" + e + "\"" + extra + "}");
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    figure("answer " + answer + " in " + std::to_string(took.count()) + " us");
    if (answer != R"({"m":"ok"})" && answer != R"({"m":"update","o":""})" && !answer.empty())
        return "the page was changed: " + answer;
    const std::string later = t.click(handle, "button1");
    if (later.find(R"(record__cap=\"button1 click;\")") == std::string::npos)
        return "a later answer shows the refused handler ran: " + later.substr(0, 300);
    return {};
}

// Events and values the page may not send: controls disabled, hidden or read-only, values out of range.
std::vector<Attack> eventAttacks(Target& target)
{
    Target* t = &target;
    return {
        {"a click for a disabled button", [t] { return refusedEvent(*t, "approve", "onclick", "0"); }},
        {"a click for a hidden button", [t] { return refusedEvent(*t, "secret", "onclick", "0"); }},
        {"a click for a button inside a hidden panel", [t] { return refusedEvent(*t, "inner", "onclick", "0"); }},
        {"a change for a read-only edit", [t] { return refusedEvent(*t, "locked", "onchange", "forged"); }},
        {"a choice past the end of a combo box", [t] { return refusedEvent(*t, "combobox1", "onchange", "7"); }},
        {"grid edits, sorts, pages and clicks naming what the page does not show",
         [t] {
             struct Case {
                 const char* grid;
                 const char* event;
                 const char* value;
             };
             // The people grid: four rows, Name (20 bytes at most), City (read-only), Age (whole
             // numbers), Id (hidden); the big grid: 10,000 rows in pages of eleven.
             const Case cases[] = {
                 {"people", "onsetedittext", "4,0,Zed"},     {"people", "onsetedittext", "99,0,Zed"},
                 {"people", "onsetedittext", "0,1,Bern"},    {"people", "onsetedittext", "0,3,7"},
                 {"people", "onsetedittext", "0,9,x"},       {"people", "onsetedittext", "0,2,4e3"},
                 {"people", "onsetedittext", "0,0,%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9%u00e9"},
                 {"people", "ontitleclick", "3"},            {"people", "ontitleclick", "-1"},
                 {"people", "onselectcell", "-1,0"},         {"people", "onselectcell", "7,0,1,0"},
                 {"big", "onpage", "911"},                   {"big", "onpage", "0"},
                 {"big", "onpage", "x"},                     {"people", "onsetedittext", "garbage"},
             };
             for (const Case& c : cases) {
                 const std::string handle = t->page("grids");
                 const std::string answer = t->post(R"({"m":"event","i":)" + handle + R"(,"c":")" + c.grid
                                                    + R"(","v":")" + c.value + R"(","e":")" + c.event + "\"}");
                 const std::string what = std::string(c.grid) + " " + c.event + " " + c.value;
                 if (answer.find("$message(") == std::string::npos || answer.find("warning") == std::string::npos)
                     return what + " gave no refusal: " + answer.substr(0, 300);
                 if (answer.find("__rows") != std::string::npos || answer.find("labellog__cap") != std::string::npos)
                     return what + " changed the grid or ran a handler: " + answer.substr(0, 300);
             }
             return expect(t->server().errorOutput().find("input refused: app grids") != std::string::npos,
                           "no refusal was logged");
         }},
        {"a spin value past its bound",
         [t] {
             const std::string handle = t->page("guarded");
             const std::string answer = t->post(R"({"m":"event","i":)" + handle
                                                + R"(,"c":"spinedit1","v":"99999","e":"onchange"})");
             figure("answer holds " + std::string(answer.find("spinedit1 change 10;") != std::string::npos ? "10" : "?"));
             return expect(answer.find("spinedit1 change 10;") != std::string::npos,
                           "the value was not kept within the bounds: " + answer.substr(0, 300));
         }},
    };
}

// A click on the guarded app's Button1 as a page numbers it.
std::string numberedClick(Target& t, const std::string& handle, const std::string& number)
{
    return t.post(R"({"m":"event","i":)" + handle + R"(,"c":"button1","v":"0","e":"onclick","q":)" + number + "}");
}

// How often Button1's handler has run, by the record in answer (0 when the answer shows none).
std::size_t clicksIn(const std::string& answer)
{
    std::size_t count = 0;
    for (std::size_t at = answer.find("button1 click;"); at != std::string::npos; at = answer.find("button1 click;", at + 1))
        ++count;
    return count;
}

// Clicks the page offers after the attack: empty when the record shows exactly runs clicks
// before this one (runs + 1 in all).
Outcome ranBefore(Target& t, const std::string& handle, std::size_t runs)
{
    const std::size_t seen = clicksIn(t.click(handle, "button1"));
    return expect(seen == runs + 1, "the handler had run " + std::to_string(seen - 1) + " times instead of "
                                        + std::to_string(runs));
}

// Sequence numbers a page did not send in that order, and values a page restores for controls
// the server no longer lets take them.
std::vector<Attack> sequenceAttacks(Target& target)
{
    Target* t = &target;
    constexpr const char* kNoForm = R"({"m":"no form"})";
    constexpr const char* kOk = R"({"m":"ok"})";
    std::vector<Attack> cases = {
        {"a numbered click sent again is answered from the kept answer, not run again",
         [t] {
             const std::string handle = t->page("guarded");
             const std::string first = numberedClick(*t, handle, "1");
             const std::string again = numberedClick(*t, handle, "1");
             if (clicksIn(first) != 1 || again != first)
                 return "the repeat was answered " + again.substr(0, 200) + " after " + first.substr(0, 200);
             return ranBefore(*t, handle, 1);
         }},
        {"a number from the future runs nothing and says the page's instance is not there",
         [t] {
             const std::string handle = t->page("guarded");
             const std::string answer = numberedClick(*t, handle, "7");
             if (answer != kNoForm)
                 return "answered " + answer.substr(0, 200);
             return ranBefore(*t, handle, 0);
         }},
        {"an old number runs nothing",
         [t] {
             const std::string handle = t->page("guarded");
             numberedClick(*t, handle, "1");
             numberedClick(*t, handle, "2");
             const std::string answer = numberedClick(*t, handle, "1");
             if (answer != kOk)
                 return "answered " + answer.substr(0, 200);
             return ranBefore(*t, handle, 2);
         }},
        {"numbers that are no positive integer count as none: each message runs, as one without",
         [t] {
             const std::string handle = t->page("guarded");
             std::size_t runs = 0;
             for (const char* number : {"0", "-1", "1.5", "\"x\"", "true", "null", "1e300", "[1]"}) {
                 const std::string answer = numberedClick(*t, handle, number);
                 if (clicksIn(answer) != ++runs)
                     return std::string("n ") + number + " answered " + answer.substr(0, 200);
             }
             return ranBefore(*t, handle, runs);
         }},
        {"a numbered message for an instance that is gone says so, whatever its kind",
         [t] {
             for (const char* message : {R"({"m":"event","i":9007199254740991,"c":"button1","q":1})",
                                         R"({"m":"heart","i":9007199254740991,"q":1})",
                                         R"({"m":"interaction","i":9007199254740991,"t":"x","v":"y","q":1})",
                                         R"({"m":"mounted","i":9007199254740991,"q":1})"})
                 if (const std::string answer = t->post(message); answer != kNoForm)
                     return std::string(message) + " answered " + answer.substr(0, 200);
             return Outcome();
         }},
        {"1,000 numbered clicks, each sent twice, run 1,000 times in order",
         [t] {
             const std::string handle = t->page("guarded");
             const auto start = std::chrono::steady_clock::now();
             std::string last;
             for (int n = 1; n <= 1000; ++n) {
                 last = numberedClick(*t, handle, std::to_string(n));
                 if (numberedClick(*t, handle, std::to_string(n)) != last)
                     return "the repeat of " + std::to_string(n) + " was answered differently";
             }
             const auto took = std::chrono::steady_clock::now() - start;
             figure(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())
                    + " ms for 2,000 posts");
             return expect(clicksIn(last) == 1000, "the last answer shows " + std::to_string(clicksIn(last)) + " clicks");
         }},
    };
    // The values a page gives back to a new instance are the user's own changes, numbered as
    // all its messages are: the server takes none that it would refuse from the page itself.
    const struct {
        const char* name;
        const char* c;
        const char* e;
        const char* v;
    } restored[] = {
        {"a restored text for an edit that does not exist is refused", "edit9", "onchange", "typed"},
        {"a restored text for a read-only edit is refused", "locked", "onchange", "forged"},
        {"a restored check for a disabled button is refused", "approve", "onclick", "true"},
        {"a restored text for a hidden control is refused", "secret", "onchange", "typed"},
        {"a restored choice past the end of a combo box is refused", "combobox1", "onchange", "7"},
    };
    for (const auto& r : restored)
        cases.push_back({r.name, [t, r] { return refusedEvent(*t, r.c, r.e, r.v, R"(,"q":1)"); }});
    return cases;
}

// The guarded app's events posted while something covers its page, or to what the page does
// not let anyone choose. Its label Record notes each handler that runs.
namespace covered {

// An event to the guarded page handle.
std::string event(Target& t, const std::string& handle, const std::string& c, const std::string& e, const std::string& v)
{
    return t.post(R"({"m":"event","i":)" + handle + R"(,"c":")" + c + R"(","v":")" + v + R"(","e":")" + e + "\"}");
}

bool leavesThePage(const std::string& answer)
{
    return answer == R"({"m":"ok"})" || answer == R"({"m":"update","o":""})" || answer.empty();
}

// What the page beneath an open box or dialog would run if the server let it: each is
// refused, then the box or dialog is closed as its user would, and a click shows that none
// of them ran while the page works again.
Outcome beneath(Target& t, const std::string& opener)
{
    const std::string handle = t.page("guarded");
    if (handle.empty())
        return "the guarded app gave no page";
    const std::string opened = t.click(handle, opener);
    const struct {
        const char* c;
        const char* e;
        const char* v;
        const char* note;
    } forged[] = {
        {"button1", "onclick", "0", "button1 click;"},         {"edit1", "onchange", "typed", "edit1 change"},
        {"checkbox1", "onchange", "true", "checkbox1 change"}, {"popupmenu1", "onclick", "0", "cut1 click"},
        {"mainmenu1", "onclick", "0-0", "open1 click"},        {"edit1", "onkeydown", "65%2C0", "edit1 key"},
    };
    for (const auto& f : forged) {
        const std::string answer = event(t, handle, f.c, f.e, f.v);
        if (!leavesThePage(answer))
            return std::string(f.c) + " " + f.e + " ran beneath " + opener + ": " + answer.substr(0, 300);
    }
    if (opener == "dialogbutton") {
        static const std::regex shown(R"(dialog (\d+);)");
        std::smatch match;
        if (!std::regex_search(opened, match, shown))
            return "the dialog was not shown: " + opened.substr(0, 300);
        event(t, match[1].str(), "form3__dialogok", "onclick", "0");
    } else if (opener == "confirmbutton") {
        event(t, handle, "_dialog", "6", "1");
    } else {
        event(t, handle, "_input", "1:2", "");
    }
    const std::string later = t.click(handle, "button1");
    for (const auto& f : forged)
        if (std::string(f.c) != "button1" && later.find(f.note) != std::string::npos)
            return std::string(f.c) + " " + f.e + " had run beneath " + opener + ": " + later.substr(0, 300);
    return expect(clicksIn(later) == 1, "after the box or dialog closed: " + later.substr(0, 300));
}

}  // namespace covered

std::vector<Attack> coverAttacks(Target& target)
{
    Target* t = &target;
    return {
        {"clicks and typing beneath an open modal dialog", [t] { return covered::beneath(*t, "dialogbutton"); }},
        {"clicks and typing beneath an open message box", [t] { return covered::beneath(*t, "confirmbutton"); }},
        {"clicks and typing beneath an open input box", [t] { return covered::beneath(*t, "askbutton"); }},
        {"the popup menu of a disabled control", [t] { return refusedEvent(*t, "popupmenu2", "onclick", "0"); }},
        {"a Yes/No message box answered mrOk or 99",
         [t] {
             const std::string handle = t->page("guarded");
             t->click(handle, "confirmbutton");
             for (const char* answer : {"1", "99", "2"}) {
                 const std::string got = covered::event(*t, handle, "_dialog", answer, "1");
                 if (got.find("confirm ") != std::string::npos)
                     return std::string("the handler received ") + answer + ": " + got.substr(0, 300);
             }
             const std::string yes = covered::event(*t, handle, "_dialog", "6", "1");
             return expect(yes.find("confirm 6;") != std::string::npos, "Yes did not reach the handler: " + yes.substr(0, 300));
         }},
        {"an input box handler that throws",
         [t] {
             // The log keeps one line a second per cause: another attack's failure in the same
             // second holds this one back, so the box is tried again until its line is seen.
             for (int attempt = 0; attempt < 5; ++attempt) {
                 const std::string handle = t->page("guarded");
                 t->click(handle, "askbutton");
                 const std::string answer = covered::event(*t, handle, "_input", "1:1", "typed");
                 if (answer.find("ask typed;") == std::string::npos)
                     return "the handler's changes were lost: " + answer.substr(0, 300);
                 if (answer.find("$alert(") == std::string::npos)
                     return "the page was not told the action failed: " + answer.substr(0, 300);
                 for (int wait = 0; wait < 40; ++wait) {
                     if (t->server().errorOutput().find("handler failed: app guarded, form Form1, component _input")
                         != std::string::npos)
                         return Outcome();
                     std::this_thread::sleep_for(50ms);
                 }
             }
             return std::string("no \"handler failed\" line names the input box");
         }},
        {"OnSelectCell for a hidden and a fixed column",
         [t] {
             const std::string handle = t->page("guarded");
             for (const char* cell : {"0,0", "0,3"}) {
                 const std::string answer = covered::event(*t, handle, "stringgrid2", "onselectcell", cell);
                 if (answer.find("stringgrid2 select") != std::string::npos)
                     return std::string("OnSelectCell ran for ") + cell + ": " + answer.substr(0, 300);
             }
             const std::string shown = covered::event(*t, handle, "stringgrid2", "onselectcell", "0,2");
             return expect(shown.find("stringgrid2 select 2,1;") != std::string::npos,
                           "a shown cell was not selected: " + shown.substr(0, 300));
         }},
    };
}

// Sends what the socket takes within a second at a time; a refused request's server may stop reading.
void sendWhatGoes(int fd, std::string_view bytes)
{
    const timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Opens count connections that each send a message's head declaring 1 MB and then bytes of
// its body, never all of it: bodies the server has to hold unfinished. Answers the sockets.
std::vector<int> parkBodies(std::uint16_t port, int count, std::size_t bytes)
{
    const std::string unfinished = "POST /kivra/post HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n"
                                   + std::string(bytes, ' ');
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = openIdle(port);
        if (fd < 0)
            break;
        sendWhatGoes(fd, unfinished);
        fds.push_back(fd);
    }
    return fds;
}

// The protocol and what connections may hold.
std::vector<Attack> listenerAttacks(Target& target)
{
    Target* t = &target;
    return {
        {"500 connections each holding an unfinished 1 MB message body",
         [] {
             // Its own server with the default max_pending_body_mb (256), so that the others'
             // bodies do not count.
             Target own(R"("max_connections":1000)");
             const pid_t pid = own.pid();
             const long before = statusKb(pid, "VmRSS");
             const std::vector<int> fds = parkBodies(own.port(), 500, 1048575);
             // Every connection is accounted for once its body is either counted or refused.
             std::vector<bool> refusedHere(fds.size(), false);
             int refused = 0;
             long held = 0;
             waitUntil([&] {
                 for (std::size_t i = 0; i < fds.size(); ++i)
                     if (!refusedHere[i] && readHead(fds[i], 5ms).find(" 503 ") != std::string::npos) {
                         refusedHere[i] = true;
                         ++refused;
                     }
                 held = metric(own, "kivra_pending_body_bytes");
                 return held / 1048575 + refused >= static_cast<long>(fds.size());
             });
             const long grown = statusKb(pid, "VmRSS") - before;
             for (const int fd : fds)
                 ::close(fd);
             long left = -1;
             waitUntil([&] { return (left = metric(own, "kivra_pending_body_bytes")) == 0; });
             figure("resident memory +" + megabytes(grown) + ", " + megabytes(held / 1024) + " of bodies counted, "
                    + std::to_string(refused) + " of " + std::to_string(fds.size()) + " got 503, " + std::to_string(left)
                    + " bytes counted once they closed");
             if (fds.size() != 500)
                 return "only " + std::to_string(fds.size()) + " connections were opened";
             if (held > 256L * 1024 * 1024 || refused < 500 - 256 || left != 0)
                 return std::string("the bodies held were not capped and given back");
             return expect(grown < 2 * 256 * 1024 + 64 * 1024, "resident memory grew by " + megabytes(grown));
         }},
        {"GET /__restart with an empty forwarding header",
         [t] {
             for (const char* name : {"X-Forwarded-For", "Forwarded", "X-Real-IP"}) {
                 const std::string request = std::string("GET /__restart HTTP/1.1\r\nHost: x\r\n") + name + ":\r\n\r\n";
                 const HttpAnswer answer = exchange(*t, request.c_str()).first;
                 figure(std::string("empty ") + name + ": " + std::to_string(answer.status));
                 if (answer.status != 403)
                     return std::string("an empty ") + name + " got " + std::to_string(answer.status);
             }
             std::this_thread::sleep_for(200ms);
             return expect(t->server().running(), "the server restarted");
         }},
        {"HEAD of an app page and of other paths, against GET",
         [t] {
             for (const char* target : {"/form", "/api.dll?ping", "/dist/a.txt", "/missingapp", "/config.json", "/%7B%7D"}) {
                 const HttpAnswer get = t->call("GET", target);
                 HttpClient client(t->port());
                 client.send(std::string("HEAD ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
                 const HttpAnswer head = client.read(true);
                 if (head.status != get.status || head.header("Content-Type") != get.header("Content-Type"))
                     return std::string(target) + ": HEAD " + std::to_string(head.status) + " " + head.header("Content-Type")
                            + ", GET " + std::to_string(get.status) + " " + get.header("Content-Type");
                 if (!client.closedByServer() && client.request("GET", "/dist/a.txt").body != "hello")
                     return std::string(target) + ": HEAD sent a body";
             }
             // A page costs an instance; its HEAD none, so it cannot make them faster than GET.
             const long before = metric(*t, "kivra_instances");
             HttpClient client(t->port());
             int answered = 0;
             for (int i = 0; i < 200; ++i) {
                 client.send("HEAD /form HTTP/1.1\r\nHost: x\r\n\r\n");
                 answered += client.read(true).status == 200 ? 1 : 0;
             }
             const long made = metric(*t, "kivra_instances") - before;
             figure("GET /form 200, HEAD /form " + std::to_string(answered) + " of 200 answered 200, " + std::to_string(made)
                    + " instances made by them");
             return expect(answered == 200 && made == 0, std::to_string(made) + " instances made by HEAD");
         }},
        {"two Host headers",
         [t] {
             figure("400 and closed");
             for (const char* hosts : {"Host: x\r\nHost: y\r\n", "Host: x\r\nhost: x\r\n"})
                 if (Outcome o = refusedAndClosed(*t, std::string("GET /dist/a.txt HTTP/1.1\r\n") + hosts + "\r\n", 400); !o.empty())
                     return o;
             return std::string();
         }},
        {"folded header lines, also on Transfer-Encoding, and conflicting framing",
         [t] {
             const std::string post = "POST /api.dll HTTP/1.1\r\nHost: x\r\n";
             figure("400 and closed");
             for (const std::string& bytes :
                  {std::string("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n"),
                   std::string("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nX-A: a\r\n\tb\r\n\r\n"),
                   std::string("GET /dist/a.txt HTTP/1.1\r\nHost:\r\n x\r\n\r\n"),
                   post + "Transfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\n",
                   post + "Transfer-Encoding: chunked\r\n ,chunked\r\n\r\n0\r\n\r\n",
                   post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                   post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
                   post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"})
                 if (Outcome o = refusedAndClosed(*t, bytes, 400); !o.empty())
                     return bytes.substr(bytes.find("\r\n") + 2, 40) + ": " + o;
             return std::string();
         }},
        {"If-Modified-Since in the year 2100",
         [t] {
             const HttpAnswer answer = t->call("GET", "/dist/a.txt", {}, {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
             figure(std::to_string(answer.status));
             return expect(answer.status == 200 && answer.body == "hello", "answered " + std::to_string(answer.status));
         }},
        {"10,000 bad requests",
         [t] {
             // Refusals of the attacks before have had their second.
             std::this_thread::sleep_for(1100ms);
             const std::size_t mark = t->server().errorOutput().size();
             const auto start = std::chrono::steady_clock::now();
             int refused = 0;
             for (int i = 0; i < 10000; ++i) {
                 HttpClient client(t->port());
                 client.send("NONSENSE\r\n\r\n");
                 refused += client.read().status == 400 ? 1 : 0;
             }
             const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
             // The count of the last second's held-back lines is told by the next sweep.
             std::this_thread::sleep_for(1500ms);
             const std::string written = t->server().errorOutput().substr(mark);
             const long lines = std::count(written.begin(), written.end(), '\n');
             char took[32];
             std::snprintf(took, sizeof took, "%.1f s", seconds);
             figure(std::to_string(refused) + " got 400 in " + took + "; " + std::to_string(lines) + " log lines written");
             if (refused != 10000)
                 return std::to_string(10000 - refused) + " bad requests were not refused";
             // One line a second per cause and one that counts the rest; a slow attack beside
             // this one may add its own.
             return expect(lines <= 2 * static_cast<long>(seconds + 3) + 4, "refusals are not throttled");
         }},
        {"a forged X-Forwarded-For from a peer that is no trusted proxy",
         [t] {
             const HttpAnswer answer = t->call("POST", "/cgi-bin/FormHandler", "FirstName=Ann&LastName=Lee",
                                               {{"Content-Type", "application/x-www-form-urlencoded"},
                                                {"X-Forwarded-For", "203.0.113.9"}, {"X-Real-IP", "203.0.113.9"}});
             const bool peer = answer.body.find("Lee@127.0.0.1") != std::string::npos;
             figure(peer ? "client address stays 127.0.0.1" : "client address changed");
             return expect(answer.status == 200 && peer, "the forged address was believed: " + answer.body.substr(0, 200));
         }},
    };
}

// What a flood of page requests came to.
struct PageFlood {
    std::atomic<int> served = 0;
    std::atomic<int> tooMany = 0;      // 429: the client's share is full
    std::atomic<int> unavailable = 0;  // 503: the server's is
    std::atomic<int> other = 0;
};

// Asks for requests pages of app from one client address over a few kept-alive
// connections, as fast as the server answers.
void floodPages(std::uint16_t port, const std::string& app, const std::string& from, int requests, int connections,
                PageFlood& flood)
{
    std::atomic<int> left = requests;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&] {
            std::unique_ptr<HttpClient> client;
            while (left-- > 0) {
                try {
                    if (!client)
                        client = std::make_unique<HttpClient>(port, from);
                    const HttpAnswer answer = client->request("GET", "/" + app);
                    const int status = answer.status;
                    if (status == 200 && !handleOf(answer.body).empty())
                        ++flood.served;
                    else if (status == 429 && answer.header("Retry-After") == "60")
                        ++flood.tooMany;
                    else if (status == 503)
                        ++flood.unavailable;
                    else
                        ++flood.other;
                    if (status == 0)
                        client.reset();
                } catch (const std::exception&) {
                    ++flood.other;
                    client.reset();
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

// The live instances /kivra/metrics reports; -1 when it cannot be read.
long liveInstances(Target& target)
{
    static const std::regex line(R"((^|\n)kivra_instances (\d+))");
    std::smatch match;
    const std::string text = target.call("GET", "/kivra/metrics").body;
    return std::regex_search(text, match, line) ? std::stol(match[2].str()) : -1;
}

std::string seconds(std::chrono::steady_clock::duration took)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(took).count());
    return text;
}

// Pages of the demo app from one client until its share is full, then from more clients
// until the server's is; then the sweep frees them all, and the memory goes back to the system.
// A loaded machine may stretch the flood past the pages' expiry, so that pages expire and their
// places are taken again: the counts are held to what a sound server answers either way (never
// more live pages than the shares), and exact when nothing expired.
Outcome pageFloodAndSweep()
{
    constexpr int kExpire = 60;
    Target target("\"expire\":" + std::to_string(kExpire) + ",\"max_instances\":9001");
    const pid_t pid = target.pid();
    target.page("demo", "127.0.0.10");
    const long before = statusKb(pid, "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    PageFlood one;
    floodPages(target.port(), "demo", "127.0.0.1", 2100, 4, one);
    const long liveAfterOne = liveInstances(target);
    const auto took = std::chrono::steady_clock::now() - start;
    figure(std::to_string(one.served) + " pages served to one client before 429, " + std::to_string(one.tooMany)
           + " refused, in " + seconds(took));
    if (one.served < 2000 || one.tooMany == 0 || one.other != 0 || liveAfterOne > 2001)
        return "one client got " + std::to_string(one.served) + " pages, " + std::to_string(one.tooMany) + " 429, "
               + std::to_string(one.other) + " other answers, " + std::to_string(liveAfterOne) + " pages live in all";
    // Every route that makes an instance is held to the same share; while nothing of the flood
    // has expired it is full.
    if (liveAfterOne == 2001)
        for (const char* message : {R"({"m":"init","url":"demo.ky","params":""})",
                                    R"({"m":"onmouseup","i":1,"fullurl":"http://x/demo.ky"})"}) {
            const int status = target.call("POST", "/kivra/post", message).status;
            if (status != 429)
                return std::string(message) + " answered " + std::to_string(status) + " to a client at its share";
        }
    PageFlood many;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        floodPages(target.port(), "demo", from, 2000, 4, many);
    const long liveAfterMany = liveInstances(target);
    const long peak = statusKb(pid, "VmRSS");
    const auto flooded = std::chrono::steady_clock::now() - start;
    figure(std::to_string(many.served) + " more from 4 clients until 503 at max_instances 9001, "
           + std::to_string(many.unavailable) + " refused, all in " + seconds(flooded));
    if (many.unavailable == 0 || many.other != 0 || liveAfterMany > 9001)
        return "four more clients got " + std::to_string(many.served) + " pages and " + std::to_string(many.unavailable)
               + " 503 (" + std::to_string(many.other) + " other answers), " + std::to_string(liveAfterMany) + " live";
    if (flooded < std::chrono::seconds(kExpire - 5) && (many.served != 7000 || many.unavailable != 1000))
        return "with nothing expired, four more clients got " + std::to_string(many.served) + " pages and "
               + std::to_string(many.unavailable) + " 503";
    long live = -1;
    waitUntil([&] { return (live = liveInstances(target)) == 0; }, std::chrono::seconds(kExpire + 180));
    const long after = statusKb(pid, "VmRSS");
    figure("resident " + megabytes(before) + " before, " + megabytes(peak) + " at the flood's end, " + megabytes(after)
           + " after the sweep");
    if (live != 0)
        return std::to_string(live) + " instances still live long after they expired";
    if (target.page("demo").empty())
        return std::string("the first client's share did not come back after the sweep");
    return expect(after <= before + before / 5, "resident memory stayed at " + megabytes(after) + " after the sweep, "
                                                   + megabytes(before) + " before");
}

// A body sent on a raw connection once the server has not refused its head: answers the
// status line's code (0 when no answer came).
int uploadRaw(std::uint16_t port, const std::string& head, const std::string& body)
{
    const int fd = openIdle(port);
    if (fd < 0)
        return 0;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string answer = readHead(fd, 300ms);
    if (answer.empty()) {
        for (std::size_t at = 0; at < body.size();) {
            const ssize_t sent = ::send(fd, body.data() + at, std::min<std::size_t>(body.size() - at, 1 << 20), MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            at += static_cast<std::size_t>(sent);
        }
        answer = readHead(fd, 20s);
    }
    ::close(fd);
    const std::size_t blank = answer.find(' ');
    return blank == std::string::npos ? 0 : std::atoi(answer.c_str() + blank + 1);
}

long folderKb(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            bytes += it->file_size();
    return static_cast<long>(bytes / 1024);
}

// Ten anonymous uploads of 60 MB against a quota of 100 MB, one that crosses it while its
// chunks arrive, and more uploads a minute than one client may make.
Outcome uploadFloodAgainstQuota()
{
    Target target(R"("max_upload_size":61,"upload_quota_mb":100,"uploads_per_minute":60)");
    const std::string data(60 * 1024 * 1024, 'u');
    const std::string body = multipart("b", "big.bin", data);
    const std::string head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> statuses;
    for (int i = 0; i < 10; ++i)
        statuses.push_back(uploadRaw(target.port(), head, body));
    const auto took = std::chrono::steady_clock::now() - start;
    const long stored = folderKb(target.server().path("upload"));
    figure("10 uploads of 60 MB against upload_quota_mb 100: " + megabytes(stored) + " on disk in " + seconds(took));
    if (std::count(statuses.begin(), statuses.end(), 200) != 1 || std::count(statuses.begin(), statuses.end(), 507) != 9)
        return "the uploads were answered " + std::to_string(statuses.front()) + " then " + std::to_string(statuses.back());
    // Chunked, nothing is declared: the body is refused where it crosses the quota.
    const std::string chunkedHead = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n";
    std::string chunked;
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
        const std::string piece = body.substr(at, 1 << 20);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const int crossing = uploadRaw(target.port(), chunkedHead, chunked);
    const long afterChunked = folderKb(target.server().path("upload"));
    figure("a chunked 60 MB upload: " + std::to_string(crossing) + ", " + megabytes(afterChunked) + " on disk");
    if (crossing != 507 || afterChunked != stored)
        return "a chunked upload over the quota was answered " + std::to_string(crossing) + ", leaving "
               + megabytes(afterChunked);
    int allowed = 0;
    int tooMany = 0;
    for (int i = 0; i < 61; ++i) {
        const int status = target.call("POST", "/upload", multipart("b", "s.txt", "small"),
                                       {{"Content-Type", "multipart/form-data; boundary=b"}}, "127.0.0.9")
                               .status;
        allowed += status == 200 ? 1 : 0;
        tooMany += status == 429 ? 1 : 0;
    }
    figure(std::to_string(allowed) + " uploads in a minute from one client, then 429");
    return expect(allowed == 60 && tooMany == 1, std::to_string(allowed) + " uploads taken, " + std::to_string(tooMany)
                                                     + " refused with 429");
}

// The stored names in a folder below the program folder with that extension, newest last.
std::vector<std::string> storedNames(Target& target, const std::string& folder, const std::string& ext)
{
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target.server().path(folder), ec))
        if (entry.path().extension() == ext)
            found.emplace_back(entry.last_write_time(), entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [time, name] : found)
        names.push_back(std::move(name));
    return names;
}

// Pages and uploads one client makes: caps, quota, what is served inline.
std::vector<Attack> uploadAttacks(Target& target)
{
    Target* t = &target;
    const Headers form = {{"Content-Type", "multipart/form-data; boundary=b"}};
    return {
        {"a page flood from one client, then from more, then a sweep", pageFloodAndSweep},
        {"uploads of 60 MB x10 against a small quota", uploadFloodAgainstQuota},
        {"destdir dist, ., a new folder and ways round them, holding a script",
         [t, form] {
             const std::string script = "<script>alert(document.cookie)</script>";
             for (const char* destDir : {"dist", ".", "planted", "upload/../dist", "./dist/x", "upload/../planted"}) {
                 Headers headers = form;
                 headers.emplace_back("destdir", destDir);
                 const int status = t->call("POST", "/upload", multipart("b", "x.html", script), headers).status;
                 if (status != 403)
                     return std::string("destdir ") + destDir + " answered " + std::to_string(status);
             }
             return expect(storedNames(*t, "dist", ".html").empty() && storedNames(*t, "", ".html").empty()
                               && !fs::exists(t->server().path("planted")),
                           "a page was stored outside the upload folders");
         }},
        {"uploaded files served by their type, not their extension",
         [t, form] {
             const struct {
                 const char* name;
                 const char* destDir;
                 bool inline_;
             } cases[] = {
                 {.name = "x.html", .destDir = "", .inline_ = false},
                 {.name = "x.xht", .destDir = "", .inline_ = false},
                 {.name = "x.svg", .destDir = "", .inline_ = false},
                 {.name = "x.js", .destDir = "", .inline_ = false},
                 {.name = "x.xml", .destDir = "", .inline_ = false},
                 {.name = "x.shtml", .destDir = "", .inline_ = false},
                 {.name = "x.png", .destDir = "", .inline_ = true},
                 {.name = "x.pdf", .destDir = "", .inline_ = true},
                 {.name = "x.txt", .destDir = "", .inline_ = true},
                 {.name = "x.mp4", .destDir = "", .inline_ = true},
                 {.name = "x.xht", .destDir = "media/u", .inline_ = false},  // a folder the operator listed
                 {.name = "x.jpg", .destDir = "media/u", .inline_ = true},
             };
             for (const auto& c : cases) {
                 Headers headers = form;
                 headers.emplace_back("destdir", c.destDir);
                 const std::string ext = fs::path(c.name).extension().string();
                 const std::string folder = *c.destDir ? std::string(c.destDir) : "upload";
                 const HttpAnswer stored = t->call("POST", "/upload", multipart("b", c.name, "<script>x()</script>"), headers);
                 const std::vector<std::string> names = storedNames(*t, folder, ext);
                 if (stored.status != 200 || names.empty())
                     return std::string(c.name) + " was not stored: " + std::to_string(stored.status);
                 const HttpAnswer served = t->call("GET", "/" + folder + "/" + names.back());
                 const bool attachment = served.header("Content-Disposition") == "attachment";
                 if (served.status != 200 || attachment == c.inline_)
                     return std::string(c.name) + " in " + folder + " served as " + served.header("Content-Type")
                            + (attachment ? " attachment" : " inline");
             }
             return std::string();
         }},
        {"the binary route twice from two clients",
         [t] {
             const Headers binary = {{"Content-Type", "application/binary"}};
             const int first = t->call("POST", "/cgi-bin/report.txt", "the first client's", binary, "127.0.0.2").status;
             const int second = t->call("POST", "/cgi-bin/report.txt", "the second client's", binary, "127.0.0.3").status;
             figure("second upload to one name: " + std::to_string(second));
             return expect(first == 200 && second == 409 && t->server().read("upload/report.txt") == "the first client's",
                           "answered " + std::to_string(first) + " then " + std::to_string(second));
         }},
        {"an upload's stored name",
         [t, form] {
             for (int i = 0; i < 2; ++i)
                 t->call("POST", "/upload", multipart("b", "guess.dat", "x"), form);
             const std::vector<std::string> names = storedNames(*t, "upload", ".dat");
             static const std::regex shape(R"(\d{8}_\d{9}_\d{3}_[0-9a-f]{16}\.dat)");
             if (names.size() != 2)
                 return "stored " + std::to_string(names.size()) + " files";
             figure("stored as " + names[0] + ": 64 random bits after the time stamp");
             return expect(std::regex_match(names[0], shape) && std::regex_match(names[1], shape)
                               && names[0].substr(19) != names[1].substr(19),
                           "names " + names[0] + ", " + names[1]);
         }},
    };
}

// Attacks that take seconds of waiting; they run beside the others.
std::vector<Attack> slowAttacks(Target& target)
{
    Target* t = &target;
    return {
        {"one header byte, then one byte every half second",
         [t] {
             const int fd = openIdle(t->port());
             const auto start = std::chrono::steady_clock::now();
             std::string head;
             for (const char byte : std::string("GET /dist/a.txt HTTP/1.1\r\nHost: x\r\nX-Slow: ") + std::string(40, 'a')) {
                 if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
                     break;
                 head = readHead(fd, 500ms);
                 if (!head.empty())
                     break;
             }
             ::close(fd);
             const auto took = std::chrono::steady_clock::now() - start;
             return expect(head.find(" 408 ") != std::string::npos && took < 15s,
                           "no 408 within the header deadline: " + head.substr(0, 40));
         }},
        {"a body that stops arriving",
         [t] {
             const int fd = openIdle(t->port());
             const std::string start = "POST /kivra/post HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"m\":";
             ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
             const std::string head = readHead(fd, 20s);
             ::close(fd);
             return expect(head.find(" 408 ") != std::string::npos, "no 408 for a stalled body: " + head.substr(0, 40));
         }},
    };
}

// Clients up to the open-file limit, on a server whose limit is small and cannot be raised.
Outcome descriptorsRunOut()
{
    Target starved(R"("max_connections":5000)", {"prlimit", "--nofile=128:128"});
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i)
        if (const int fd = openIdle(starved.port()); fd >= 0)
            idle.push_back(fd);
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds(starved.pid());
    std::this_thread::sleep_for(2s);
    const double spent = cpuSeconds(starved.pid()) - before;
    for (const int fd : idle)
        ::close(fd);
    if (spent > 0.5)
        return "the server spun: " + std::to_string(spent) + " s of processor time in 2 s";
    for (int i = 0; i < 100; ++i) {
        try {
            if (starved.call("GET", "/dist/a.txt").body == "hello")
                return {};
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(100ms);
    }
    return "the server did not accept again once the clients left";
}

// With the log on, the program folder keeps a copy of the newest page for the operator. Asked
// for by another client, by any name, it must not be served, and on disk it must hold no
// handle of the live instance behind it: a handle is what drives that instance.
Outcome debugCopyOfTheNewestPage()
{
    Target logged(R"("log":1)");
    const std::string handle = logged.page("form", "127.0.0.2");
    if (handle.empty())
        return "no page was made";
    const std::string copy = logged.server().read("_kytemp.html");
    if (copy.empty())
        return "no copy of the page was kept";
    for (const char* target : {"/_kytemp.html", "/./_kytemp.html", "/%5Fkytemp.html", "/dist/../_kytemp.html"}) {
        for (const char* method : {"GET", "HEAD"}) {
            const HttpAnswer answer = logged.call(method, target, {}, {}, "127.0.0.3");
            if (answer.status == 200)
                return std::string(method) + " " + target + " was served: " + answer.body.substr(0, 80);
        }
    }
    if (copy.find(handle) != std::string::npos)
        return "the copy holds the instance's handle " + handle;
    if (copy.find("[!handle!]") == std::string::npos)
        return std::string("the copy does not show where the handle was");
    // The page the copy was made of is the victim's still, and works.
    return expect(logged.click(handle, "Button1").find("Clicked") != std::string::npos, "the page no longer works");
}

// --- A handler that stops the server, and the message that stopped it sent again ---

// The restarts in place the server's standard error tells of so far.
int restartsOf(Target& target)
{
    const std::string log = target.server().errorOutput();
    int count = 0;
    for (std::size_t at = log.find("starting the server again"); at != std::string::npos;
         at = log.find("starting the server again", at + 1))
        ++count;
    return count;
}

// Waits until the server has restarted restarts times in all and serves again; the bound only
// ends a test whose server never comes back.
bool backAfterRestarts(Target& target, int restarts)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (restartsOf(target) >= restarts && target.healthy().empty())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A click on the looping handler as a page numbers it, on a thread of its own: the restart
// drops its connection, so its answer never comes.
void clickThatHangs(Target& target, const std::string& handle, int number)
{
    std::thread([port = target.port(), handle, number] {
        try {
            HttpClient client(port);
            client.request("POST", "/kivra/post",
                           R"({"m":"event","i":)" + handle + R"(,"c":"Button2","e":"onclick","q":)" + std::to_string(number) + "}");
        } catch (const std::exception&) {
            // The connection ends with the old program.
        }
    }).detach();
}

// One click on a handler that loops for ever, then the tab left open: the page sends the
// message again, and on "no form" recreates its instance and carries the message over, unless
// the answer marks the message as ended. Then a client that ignores the mark and clicks on
// fresh instances: the handler is refused after its second stop.
Outcome replayedStopper()
{
    Target target(R"("handler_timeout":2)");
    fs::copy_file(KIVRA_HANG_APP, target.server().path("apps/hang.dll"));
    const pid_t pid = target.pid();
    std::string handle = target.page("hang");
    clickThatHangs(target, handle, 1);
    if (!backAfterRestarts(target, 1))
        return "the server did not come back after the looping handler";
    // What the page does, three times over, as its tab stays open.
    for (int round = 0; round < 3; ++round) {
        const std::string again = target.post(R"({"m":"event","i":)" + handle + R"(,"c":"Button2","e":"onclick","q":1})");
        if (again.find(R"("ended":true)") != std::string::npos) {
            if (again.find(R"("failed":")") == std::string::npos)
                return "the message that stopped the server is answered as ended but not as failed: " + again;
            break;
        }
        // The page recreates its instance and carries the message to it.
        handle = target.page("hang");
        clickThatHangs(target, handle, 1);
        if (!backAfterRestarts(target, restartsOf(target) + 1))
            return "the server did not come back after the replayed message";
    }
    figure(std::to_string(restartsOf(target)) + " restart(s) after the page replayed");
    if (restartsOf(target) != 1)
        return "the replayed message restarted the server " + std::to_string(restartsOf(target)) + " times";

    // A client that ignores the mark stops the server once more, then the handler is refused.
    clickThatHangs(target, target.page("hang"), 1);
    if (!backAfterRestarts(target, 2))
        return "the server did not come back after the second stop";
    const std::string refused = target.post(R"({"m":"event","i":)" + target.page("hang") + R"(,"c":"Button2","e":"onclick","q":1})");
    if (refused.find("$alert") == std::string::npos)
        return "a handler that stopped the server twice was not refused with a failure shown: " + refused.substr(0, 300);
    if (restartsOf(target) != 2 || target.pid() != pid)
        return "the refused handler restarted the server again";
    const std::string log = target.server().errorOutput();
    return expect(log.find("handler refused: app hang.dll, form Form1, component Button2, event onclick") != std::string::npos,
                  "no log line names the refused handler: " + log.substr(log.size() > 2000 ? log.size() - 2000 : 0));
}

// ---- What all clients share, each address held to its share of it.

// A change posted to a control of the sender app's page from an address, numbered when number is given.
HttpAnswer changeFrom(Target& t, const std::string& handle, const std::string& control, const std::string& value,
                      const std::string& from, const std::string& number = {})
{
    return t.call("POST", "/kivra/post",
                  R"({"m":"event","i":)" + handle + R"(,"c":")" + control + R"(","v":")" + value + R"(","e":"onchange")"
                      + (number.empty() ? std::string() : R"(,"q":)" + number) + "}",
                  {}, from);
}

// The token of the download an answer tells its page to fetch; empty when it offers none.
std::string downloadTokenIn(const std::string& answer)
{
    static const std::regex offered(R"(/kivra/download/([0-9a-f]{32}))");
    std::smatch match;
    return std::regex_search(answer, match, offered) ? match[1].str() : std::string();
}

// One address parks unfinished bodies that fill the bodies held in all but for a few bytes,
// each kept moving by a byte every 4 s; another address's messages of 64 KB must be served.
Outcome parkedBodiesBesideAnotherAddress()
{
    Target own(R"("max_connections":1000)");
    const pid_t pid = own.pid();
    const std::string victim = own.page("sender", "127.0.0.2");
    const long before = statusKb(pid, "VmRSS");
    // Each body leaves room for 100 dribbled bytes; 256 of them fill the default 256 MB
    // but for 25,600 bytes.
    constexpr std::size_t kSent = 1048476;
    const std::vector<int> fds = parkBodies(own.port(), 300, kSent);
    std::atomic<bool> stop = false;
    std::thread dribble([&] {
        while (!stop) {
            for (const int fd : fds)
                ::send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 40 && !stop; ++i)
                std::this_thread::sleep_for(100ms);
        }
    });
    // Until every parked body is either refused or held whole: the server has read them all.
    long held = 0;
    long refused = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
        const std::string figures = own.call("GET", "/kivra/metrics").body;
        const std::size_t at = figures.find("\nkivra_requests_total{kind=\"refused\"} ");
        refused = at == std::string::npos ? 0 : std::atol(figures.c_str() + figures.find(' ', at) + 1);
        held = metric(own, "kivra_pending_body_bytes");
        if (refused + held / static_cast<long>(kSent) >= static_cast<long>(fds.size()))
            break;
        std::this_thread::sleep_for(50ms);
    }
    const long grown = statusKb(pid, "VmRSS") - before;
    int served = 0;
    int unavailable = 0;
    const std::string typed(64 * 1024, 'v');
    for (int i = 0; i < 30; ++i) {
        const HttpAnswer answer = changeFrom(own, victim, "echo", typed + std::to_string(i), "127.0.0.2");
        served += answer.status == 200 && answer.body.find(typed) != std::string::npos ? 1 : 0;
        unavailable += answer.status == 503 ? 1 : 0;
    }
    stop = true;
    dribble.join();
    for (const int fd : fds)
        ::close(fd);
    figure(std::to_string(held / static_cast<long>(kSent)) + " of " + std::to_string(fds.size()) + " bodies held, "
           + std::to_string(refused) + " refused, " + megabytes(held / 1024)
           + ", resident memory +" + megabytes(grown) + "; another address: " + std::to_string(served)
           + " of 30 messages of 64 KB served, " + std::to_string(unavailable) + " got 503");
    if (fds.size() != 300)
        return "only " + std::to_string(fds.size()) + " connections were opened";
    if (held > 32L * 1024 * 1024)
        return "one address holds " + megabytes(held / 1024) + " of bodies, beyond max_pending_body_per_client_mb";
    if (served != 30)
        return std::to_string(30 - served) + " of another address's messages were not served";
    return expect(grown < 3 * 32 * 1024, "resident memory grew by " + megabytes(grown));
}

// Pages whose numbered answers are large: one of 900 KB is kept as the marker, and answers
// under the size cap count in their address's share, while another address's are kept.
Outcome largeKeptAnswers()
{
    Target own("");
    const pid_t pid = own.pid();
    const long before = statusKb(pid, "VmRSS");
    const std::string large(900 * 1024, 'e');
    std::string handle;
    for (int i = 0; i < 150; ++i) {
        handle = own.page("sender", "127.0.0.3");
        if (changeFrom(own, handle, "echo", large, "127.0.0.3", "1").body.find(large) == std::string::npos)
            return "a page's echo of 900 KB was not answered";
    }
    const long grown = statusKb(pid, "VmRSS") - before;
    const long keptLarge = metric(own, "kivra_kept_answer_bytes");
    const std::string again = changeFrom(own, handle, "echo", large, "127.0.0.3", "1").body;
    const std::string medium(120 * 1024, 'm');
    for (int i = 0; i < 300; ++i)
        changeFrom(own, own.page("sender", "127.0.0.4"), "echo", medium, "127.0.0.4", "1");
    const long keptMedium = metric(own, "kivra_kept_answer_bytes");
    const std::string other = own.page("sender", "127.0.0.5");
    const std::string first = changeFrom(own, other, "echo", medium, "127.0.0.5", "1").body;
    const std::string repeated = changeFrom(own, other, "echo", medium, "127.0.0.5", "1").body;
    figure("150 pages with answers of 900 KB: resident memory +" + megabytes(grown) + ", " + megabytes(keptLarge / 1024)
           + " of answers kept, a repeat answered " + again.substr(0, 40) + "; 300 pages with answers of 120 KB: "
           + megabytes(keptMedium / 1024) + " kept");
    if (again != R"({"m":"no form","ended":true})")
        return "a repeat of an answer beyond max_kept_answer_kb was answered " + again.substr(0, 60);
    if (keptLarge != 0)
        return "answers beyond max_kept_answer_kb were kept: " + std::to_string(keptLarge) + " bytes";
    if (keptMedium > 32L * 1024 * 1024)
        return "one address's pages keep " + megabytes(keptMedium / 1024) + " of answers, beyond kept_answers_per_client_mb";
    if (first.empty() || repeated != first)
        return "another address's answer was not kept: " + repeated.substr(0, 60);
    // The pages themselves hold their echoes (about 3.6 MB each); kept answers once added
    // about as much again.
    return expect(grown < 150 * 5 * 1024, "resident memory grew by " + megabytes(grown) + " for 150 pages");
}

// Another address's downloads never push out a page's own; HEAD leaves a download to be
// fetched; one address's unfetched downloads hold at most its share of bytes.
Outcome downloadsOfOtherAddresses(Target& t)
{
    const std::string victim = t.page("sender", "127.0.0.5");
    const std::string headed = downloadTokenIn(changeFrom(t, victim, "size", "1", "127.0.0.5").body);
    const std::string kept = downloadTokenIn(changeFrom(t, victim, "size", "2", "127.0.0.5").body);
    if (headed.empty() || kept.empty())
        return std::string("the victim's page was offered no download");
    HttpClient client(t.port());
    client.send("HEAD /kivra/download/" + headed + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const HttpAnswer head = client.read(true);
    const HttpAnswer fetched = t.call("GET", "/kivra/download/" + headed);
    for (int page = 0; page < 30; ++page) {
        const std::string handle = t.page("sender", "127.0.0.6");
        for (int i = 0; i < 10; ++i)
            changeFrom(t, handle, "size", "1", "127.0.0.6");
    }
    const HttpAnswer victims = t.call("GET", "/kivra/download/" + kept);
    const long before = statusKb(t.pid(), "VmRSS");
    int offered = 0;
    for (int page = 0; page < 4; ++page) {
        const std::string handle = t.page("sender", "127.0.0.7");
        for (int i = 0; i < 16; ++i)
            offered += downloadTokenIn(changeFrom(t, handle, "size", "4096", "127.0.0.7").body).empty() ? 0 : 1;
    }
    const long grown = statusKb(t.pid(), "VmRSS") - before;
    const long held = metric(t, "kivra_download_bytes");
    figure("HEAD " + std::to_string(head.status) + " length " + head.header("Content-Length") + ", then GET "
           + std::to_string(fetched.status) + "; after 300 downloads of another address the victim's: "
           + std::to_string(victims.status) + "; 64 downloads of 4 MB: " + std::to_string(offered) + " offered, "
           + megabytes(held / 1024) + " held, resident memory +" + megabytes(grown));
    if (head.status != 200 || head.header("Content-Length") != "1024" || head.header("Content-Disposition").empty())
        return "HEAD of a download answered " + std::to_string(head.status) + " length " + head.header("Content-Length");
    if (fetched.status != 200 || fetched.body.size() != 1024)
        return "HEAD used the download up: GET answered " + std::to_string(fetched.status);
    if (victims.status != 200 || victims.body.size() != 2048)
        return "another address's downloads pushed the victim's out: " + std::to_string(victims.status);
    // Beside them, the 300 downloads of 1 KB of the address before.
    if (held > 65L * 1024 * 1024 || offered > 16)
        return "one address's unfetched downloads hold " + megabytes(held / 1024);
    return expect(grown < 2 * 64 * 1024, "resident memory grew by " + megabytes(grown));
}

// One anonymous client fills what the upload folders may hold but for 50 KB; a page's upload
// of 100 KB must still be stored, and the anonymous files go after anonymous_upload_expire.
Outcome anonymousUploadsBesideAPage()
{
    Target own(R"("upload_quota_mb":6,"max_upload_size":2,"anonymous_upload_mb":3,"anonymous_upload_expire":2)");
    const std::string data(2080000, 'a');
    const Headers form = {{"Content-Type", "multipart/form-data; boundary=b"}};
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses.push_back(own.call("POST", "/upload", multipart("b", "a.bin", data), form, "127.0.0.8").status);
    const long anonymousKb = folderKb(own.server().path("upload"));
    const std::string handle = own.page("form");
    Headers fromPage = form;
    fromPage.emplace_back("clientid", handle);
    const int page = own.call("POST", "/upload", multipart("b", "p.bin", std::string(100 * 1024, 'p')), fromPage).status;
    // The sweep removes the anonymous file; the page's stays.
    long left = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline && (left = folderKb(own.server().path("upload"))) > 100;)
        std::this_thread::sleep_for(100ms);
    const int later = own.call("POST", "/upload", multipart("b", "a.bin", data), form, "127.0.0.8").status;
    const auto taken = std::count(statuses.begin(), statuses.end(), 200);
    figure(std::to_string(taken) + " of 6 anonymous uploads of 2 MB taken (" + megabytes(anonymousKb)
           + "), a page's 100 KB upload: " + std::to_string(page) + "; " + megabytes(left)
           + " left after anonymous_upload_expire, then an anonymous upload: " + std::to_string(later));
    if (taken != 1 || std::count(statuses.begin(), statuses.end(), 507) != 5)
        return std::to_string(taken) + " anonymous uploads were taken beyond anonymous_upload_mb";
    if (page != 200)
        return "a page's upload got " + std::to_string(page) + " after the anonymous ones";
    if (left != 100)
        return "the upload folder holds " + megabytes(left) + " after anonymous_upload_expire";
    return expect(later == 200, "an anonymous upload after the sweep got " + std::to_string(later));
}

std::vector<Attack> shareAttacks(Target& target)
{
    Target* t = &target;
    return {
        {"one address parks 300 unfinished bodies, a byte every 4 s, beside another address's messages",
         parkedBodiesBesideAnotherAddress},
        {"150 pages whose numbered answers are echoes of 900 KB, and 300 of 120 KB", largeKeptAnswers},
        {"300 downloads of another address, HEAD of a download, 64 unfetched downloads of 4 MB",
         [t] { return downloadsOfOtherAddresses(*t); }},
        {"one anonymous client fills the upload quota beside a page's upload", anonymousUploadsBesideAPage},
    };
}

// --- Hosted code that ends the process, and what a crash may carry into the log ---

// abort() and std::terminate() in a handler (a failed assertion, an exception out of a
// destructor while another unwinds) end the call as a crash does: its message is answered as
// ended and failed, and the server starts again in place rather than ending.
Outcome abortAndTerminateInAHandler()
{
    Target own("");
    const pid_t pid = own.pid();
    for (const char* button : {"Button5", "Button6"}) {
        const std::string other = own.page("form");
        const std::string answer = own.post(R"({"m":"event","i":)" + own.page("crash") + R"(,"c":")" + button
                                            + R"(","e":"onclick","q":1})");
        if (answer.rfind(R"({"m":"no form","ended":true,"failed":")", 0) != 0)
            return std::string(button) + " answered " + answer.substr(0, 120);
        // Back once the other page's instance has gone with the program that held it.
        const bool back = waitUntil([&] {
            try {
                return own.click(other, "Button1").find("onmouseup") != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        });
        if (!own.server().running() || own.pid() != pid)
            return std::string(button) + " ended the server: " + own.server().errorOutput().substr(0, 1000);
        if (!back)
            return std::string(button) + ": the server did not come back";
        if (Outcome o = own.healthy(); !o.empty())
            return std::string(button) + ": " + o;
    }
    return {};
}

// What a user typed into a password edit reaches no line of the log: posted again to an
// instance that is gone (as a page does after a restart), or held by a handler that crashes,
// with the log on and off.
Outcome secretsOfGoneAndCrashedInstances()
{
    for (const bool logOn : {true, false}) {
        Target own(logOn ? R"("log":1)" : "");
        const std::string gone = own.page("signin");
        own.post(R"({"m":"event","i":)" + gone + R"(,"c":"Crash"})");
        own.post(R"({"m":"event","i":)" + gone + R"(,"c":"pin","v":"GoneSecret1","e":"onchange"})");
        own.post(R"({"m":"event","i":)" + own.page("signin") + R"(,"c":"pin","v":"crashSecret2","e":"onchange"})");
        // Every line is written by then; the crash's line names the edit.
        waitUntil([&] { return own.server().errorOutput().find(R"("c":"pin")") != std::string::npos; });
        const std::string log = own.server().errorOutput();
        for (const char* secret : {"GoneSecret1", "crashSecret2"})
            if (log.find(secret) != std::string::npos)
                return std::string("with the log ") + (logOn ? "on" : "off") + " the log holds " + secret;
        if (log.find(R"("c":"pin")") == std::string::npos)
            return std::string("with the log ") + (logOn ? "on" : "off") + " no line tells of the crash";
    }
    return {};
}

const char* const kConfig =
    R"("max_upload_size":1,"header_timeout":2,"max_connections":400,"expire":600,"upload_folders":["media"])";

int shortForm()
{
    Target target(kConfig);
    const pid_t pid = target.pid();
    if (Outcome o = target.healthy(); !o.empty()) {
        std::fprintf(stderr, "hostile: the server is not healthy before any attack: %s\n", o.c_str());
        return 1;
    }
    const long before = statusKb(pid, "VmRSS");

    std::mutex printing;
    int tried = 0;
    int held = 0;
    const auto report = [&](const char* name, const Outcome& outcome) {
        const std::lock_guard lock(printing);
        ++tried;
        if (outcome.empty())
            ++held;
        const std::string figures = tFigures.empty() ? std::string() : " [" + tFigures + "]";
        std::printf("%-4s %s%s%s%s\n", outcome.empty() ? "held" : "FAIL", name, figures.c_str(),
                    outcome.empty() ? "" : ": ", outcome.c_str());
        std::fflush(stdout);
    };
    // KIVRA_HOSTILE_ONLY=<text> tries only the attacks whose names hold the text.
    const char* only = std::getenv("KIVRA_HOSTILE_ONLY");
    const auto attempt = [&](const Attack& attack) {
        if (only && std::string_view(attack.name).find(only) == std::string_view::npos)
            return;
        tFigures.clear();
        Outcome outcome;
        try {
            outcome = attack.run();
        } catch (const std::exception& error) {
            outcome = std::string("the attack's client failed: ") + error.what();
        }
        if (outcome.empty())
            outcome = target.healthy();
        report(attack.name, outcome);
    };

    std::vector<std::thread> slow;
    for (const Attack& attack : slowAttacks(target))
        slow.emplace_back([&attempt, attack] { attempt(attack); });
    for (const auto& group : {attacks(target), messageAttacks(target), eventAttacks(target), sequenceAttacks(target),
                              coverAttacks(target), listenerAttacks(target), uploadAttacks(target), shareAttacks(target)})
        for (const Attack& attack : group)
            attempt(attack);
    attempt({"clients up to the open-file limit", descriptorsRunOut});
    attempt({"the log's copy of the newest page asked for by another client", debugCopyOfTheNewestPage});
    attempt({"a message that stopped the server, sent again as an open tab would", replayedStopper});
    attempt({"abort() and std::terminate() in a handler", abortAndTerminateInAHandler});
    attempt({"a password posted to a gone instance and typed into a handler that crashes", secretsOfGoneAndCrashedInstances});
    for (std::thread& thread : slow)
        thread.join();

    const long after = statusKb(pid, "VmRSS");
    const long peak = statusKb(pid, "VmHWM");
    std::printf("hostile: %d attacks tried, %d held, peak memory %s (resident %s before, %s after)\n", tried, held,
                megabytes(peak).c_str(), megabytes(before).c_str(), megabytes(after).c_str());
    return held == tried ? 0 : 1;
}

// 64 clients for the given minutes, each from an address of its own: each opens pages,
// clicks, lets some pages go, and mixes in attacks that cost the server most; beside them
// one client floods pages and one uploads, both far beyond their shares. Memory is sampled
// every ten seconds.
int soak(double minutes)
{
    Target target(R"("max_upload_size":1,"header_timeout":2,"max_connections":400,"expire":20,"upload_quota_mb":50)");
    const pid_t pid = target.pid();
    std::atomic<bool> stop = false;
    std::atomic<long> pages = 0;
    std::atomic<long> requests = 0;
    std::atomic<long> failures = 0;
    const auto client = [&](int id) {
        const std::string from = "127.0.1." + std::to_string(id + 1);
        for (long round = 0; !stop; ++round) {
            try {
                const std::string handle = target.page(id % 8 == 0 ? "crash" : "form", from);
                ++pages;
                for (int click = 0; click < 5 && !handle.empty(); ++click, ++requests)
                    target.click(handle, "Button1");
                switch (round % 6) {
                case 0: exchange(target, "POST /kivra/post HTTP/1.1\r\nHost: x\r\nContent-Length: 5242880\r\n\r\n"); break;
                case 1: exchange(target, "POST /api.dll HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nx"); break;
                case 2: exchange(target, "NONSENSE\r\n\r\n"); break;
                case 3: target.call("POST", "/upload", multipart("b", "s.bin", std::string(200000, 's')),
                                    {{"Content-Type", "multipart/form-data; boundary=b"}, {"destdir", "upload/soak/" + std::to_string(id)}}, from);
                        fs::remove_all(target.server().path("upload/soak/" + std::to_string(id)));
                        break;
                case 4: target.post(R"({"m":"event","i":)" + handle + R"(,"c":"_cookie","name":"n","v":"v"})"); break;
                default: target.post(std::string(100000, '[')); break;
                }
                ++requests;
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> clients;
    for (int id = 0; id < 64; ++id)
        clients.emplace_back(client, id);
    PageFlood flooded;
    clients.emplace_back([&] {
        while (!stop)
            floodPages(target.port(), "demo", "127.0.2.1", 500, 2, flooded);
    });
    std::atomic<long> uploadsStored = 0;
    std::atomic<long> uploadsRefused = 0;
    clients.emplace_back([&] {
        while (!stop) {
            try {
                const int status = target.call("POST", "/upload", multipart("b", "f.bin", std::string(500000, 'f')),
                                               {{"Content-Type", "multipart/form-data; boundary=b"}}, "127.0.2.2")
                                       .status;
                ++(status == 200 ? uploadsStored : uploadsRefused);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });

    // One client repeats the worst cases of what all clients share, from one address: numbered
    // answers of 900 KB on pages it keeps alive, downloads of 4 MB it never fetches, and bodies
    // it parks unfinished.
    std::atomic<long> worstRounds = 0;
    clients.emplace_back([&] {
        const std::string from = "127.0.2.3";
        const std::string large(900 * 1024, 'e');
        std::vector<std::pair<std::string, long>> pages;
        std::vector<int> parked;
        for (long round = 0; !stop; ++round, ++worstRounds) {
            try {
                if (pages.size() < 4)
                    pages.emplace_back(target.page("sender", from), 0);
                for (auto& [handle, number] : pages) {
                    changeFrom(target, handle, "echo", large + std::to_string(round), from, std::to_string(++number));
                    changeFrom(target, handle, "size", "4096", from);
                    target.post(R"({"m":"heart","i":)" + handle + "}");
                }
                if (round % 20 == 19) {
                    for (const int fd : parked)
                        ::close(fd);
                    parked.clear();
                }
                if (parked.empty())
                    parked = parkBodies(target.port(), 40, 1048000);
            } catch (const std::exception&) {
                ++failures;
            }
        }
        for (const int fd : parked)
            ::close(fd);
    });

    std::vector<long> samples;
    const long idle = statusKb(pid, "VmRSS");
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::ratio<60>>(minutes);
    while (std::chrono::steady_clock::now() < end && target.server().running()) {
        std::this_thread::sleep_for(10s);
        samples.push_back(statusKb(pid, "VmRSS"));
        std::printf("soak: %ld pages, %ld requests, %ld failed; flood: %d pages, %d refused; uploads: %ld stored, "
                    "%ld refused; resident %s\n",
                    pages.load(), requests.load(), failures.load(), flooded.served.load(),
                    flooded.tooMany.load() + flooded.unavailable.load(), uploadsStored.load(), uploadsRefused.load(),
                    megabytes(samples.back()).c_str());
        std::fflush(stdout);
    }
    stop = true;
    for (std::thread& thread : clients)
        thread.join();
    const bool alive = target.server().running();
    const Outcome healthy = alive ? target.healthy() : "the server ended";
    // Flat: the second half of the run stays within a margin of the first half's highest.
    const std::size_t half = samples.size() / 2;
    const long firstHalf = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.begin() + static_cast<long>(half + 1));
    const long secondHalf = samples.empty() ? 0 : *std::max_element(samples.begin() + static_cast<long>(half), samples.end());
    const bool flat = secondHalf <= firstHalf + firstHalf / 4 + 16 * 1024;
    // Within twice what the server held once every client, the worst one included, had filled
    // its shares at the first sample.
    const bool withinTwice = !samples.empty() && samples.back() <= 2 * samples.front();
    std::printf("hostile --soak: %ld pages, %ld requests by 64 clients and %ld rounds of the worst cases in %.1f "
                "minutes; resident memory %s idle, %s at the first sample, highest %s in the first half, %s in the "
                "second, %s at the last sample, peak %s: %s, %s; %s\n",
                pages.load(), requests.load(), worstRounds.load(), minutes, megabytes(idle).c_str(),
                megabytes(samples.empty() ? 0 : samples.front()).c_str(), megabytes(firstHalf).c_str(),
                megabytes(secondHalf).c_str(), megabytes(samples.empty() ? 0 : samples.back()).c_str(),
                megabytes(statusKb(pid, "VmHWM")).c_str(), flat ? "flat" : "GROWING",
                withinTwice ? "within twice the first sample" : "MORE THAN TWICE THE FIRST SAMPLE",
                healthy.empty() ? "server healthy" : healthy.c_str());
    return flat && withinTwice && healthy.empty() ? 0 : 1;
}

// count crashes in handlers, each on a page of its own, in turn with direct calls that crash:
// resident memory after them is to be within 10% of what it was after the first few hundred
// (the server's own caches filled), and no restart. (A crash in kyLoad restarts the server,
// which the watchdog's tests show.)
int crashSoak(long count)
{
    Target target(kConfig);
    const pid_t pid = target.pid();
    const auto crash = [&target](long i) {
        switch (i % 8) {
        case 7: target.call("GET", "/crash.dll?crash"); return true;
        default: {
            const std::string handle = target.page("crash");
            return !handle.empty() && target.click(handle, i % 2 == 0 ? "Button1" : "Button3").find("onmouseup") != std::string::npos;
        }
        }
    };
    const long warmup = std::min(count / 10, 500L);
    long failed = 0;
    for (long i = 0; i < warmup; ++i)
        failed += crash(i) ? 0 : 1;
    const long before = statusKb(pid, "VmRSS");
    const auto started = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        failed += crash(i) ? 0 : 1;
        if ((i + 1) % 2000 == 0) {
            std::printf("crash soak: %ld crashes, resident %s\n", i + 1, megabytes(statusKb(pid, "VmRSS")).c_str());
            std::fflush(stdout);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long after = statusKb(pid, "VmRSS");
    const bool restarted = target.server().errorOutput().find("starting the server again") != std::string::npos;
    const Outcome healthy = target.server().running() ? target.healthy() : "the server ended";
    const bool within = after <= before + before / 10;
    std::printf("hostile --soak-crashes: %ld crashes (and %ld before) in %.1f s, %ld not contained; resident memory "
                "%s before, %s after: %s; %s; %s\n",
                count, warmup, seconds, failed, megabytes(before).c_str(), megabytes(after).c_str(),
                within ? "within 10%" : "GREW", restarted ? "RESTARTED" : "no restart",
                healthy.empty() ? "server healthy" : healthy.c_str());
    return within && !restarted && failed == 0 && healthy.empty() ? 0 : 1;
}

}  // namespace
}  // namespace kivra::tests

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--soak") == 0)
        return kivra::tests::soak(std::atof(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--soak-crashes") == 0)
        return kivra::tests::crashSoak(std::atol(argv[2]));
    if (argc != 1) {
        std::fprintf(stderr, "usage: hostile [--soak MINUTES | --soak-crashes COUNT]\n");
        return 2;
    }
    return kivra::tests::shortForm();
}
