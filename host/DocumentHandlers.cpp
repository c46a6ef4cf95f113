// The server's handlers of the listener's three document events.
#include <cstdio>
#include <string>
#include <utility>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "hosting/Downloads.h"
#include "hosting/Web.h"
#include "host/DocumentFolder.h"
#include "host/HttpConnection.h"
#include "host/Server.h"
#include "host/Metrics.h"
#include "processing/OperatorAccess.h"
#include "host/Settings.h"
#include "pagegen/Globals.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/CrashGuard.h"
#include "processing/DirectCall.h"
#include "processing/GetResponse.h"
#include "processing/Limits.h"
#include "processing/LogSecrets.h"
#include "processing/Paths.h"
#include "processing/Uploads.h"

namespace kivra::host {

namespace pg = kivra::pagegen;
using pg::AddMsg;

namespace {

// Longer bodies are logged by their beginning only: the log keeps every line it is given.
constexpr std::size_t kLoggedBodyBytes = 4096;

// The operators' view, at the one path of it.
bool isMetricsPath(const std::string& requestText)
{
    return pg::asciiEqualNoCase(requestText, "kivra/metrics");
}

bool isDirectCallPath(const std::string& requestText)
{
    const std::string ext = processing::kyExtractFileExt(pg::asciiLower(requestText));
    return ext == ".dll" || ext == ".wx";
}

// Bodies held in memory, under max_message_size: browser messages, the form handler's
// fields and direct calls. Every other POST body is an upload.
bool isMessagePath(const std::string& path, const std::string& requestText)
{
    const std::string lower = pg::asciiLower(path);
    return lower == "/kivra/post" || lower == "/cgi-bin/formhandler" || isDirectCallPath(requestText);
}

// A request refused for a limit: the listener's page for its status, and when a client's or
// the server's share is full, a hint to try again later.
void answerRefusal(TKYHttpConnection& connection, THttpGetFlag& flag, int status)
{
    connection.AnswerStatus(flag, status, status == 429 || status == 503 ? "Retry-After: 60\r\n" : "");
}

// The token of a download's path ("kivra/download/<token>"); empty for any other path.
std::string downloadToken(const std::string& requestText)
{
    constexpr std::string_view prefix = "kivra/download/";
    if (!requestText.starts_with(prefix))
        return {};
    const std::string token = requestText.substr(prefix.size());
    const bool hex = token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
    return hex ? token : std::string("?");
}

// A file name as a header carries it: a plain ASCII copy for old clients, and the name
// itself percent-encoded.
std::string dispositionOf(const std::string& name)
{
    std::string plain;
    std::string encoded;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                          || c == '-' || c == '_';
        plain += safe || c == ' ' ? ch : '_';
        if (safe) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    if (plain.empty())
        plain = encoded = "download";
    return "Content-Disposition: attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded + "\r\n";
}

// A MIME type fit for the header, else the neutral one.
std::string contentTypeOf(const std::string& type)
{
    const bool fit = !type.empty() && type.size() < 128
                     && type.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&^_.+-/;= ")
                            == std::string::npos;
    return fit ? type : "application/octet-stream";
}

// The download's file, at most 512 MB; nothing when it is gone or larger.
std::optional<std::uintmax_t> downloadFileSize(const std::string& path)
{
    constexpr std::uintmax_t kLargestFile = 512ull * 1024 * 1024;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kLargestFile) {
        pg::logNotice("download of " + path + " failed: " + (ec ? "the file is gone" : "it is over 512 MB"));
        return std::nullopt;
    }
    return size;
}

// A file an app sent the page's user (SendFile, SendBytes): answered once, as an attachment.
// A HEAD answers its head and leaves it to be fetched.
void answerDownload(TKYHttpConnection& connection, THttpGetFlag& flag, const std::string& token)
{
    const auto refuse = [&] {
        pg::logRefusal("download", "download refused to " + connection.request().peerAddress
                                       + ": no such download, or it was taken already");
        connection.AnswerStatus(flag, 404);
    };
    if (token == "?") {
        refuse();
        return;
    }
    if (connection.isHead()) {
        const std::optional<hosting::DownloadHead> head = hosting::PeekDownload(token);
        if (!head) {
            refuse();
            return;
        }
        const std::optional<std::uintmax_t> size =
            head->path.empty() ? std::optional<std::uintmax_t>(head->bytes) : downloadFileSize(head->path);
        if (!size) {
            connection.AnswerStatus(flag, 404);
            return;
        }
        connection.AnswerHead(flag, contentTypeOf(head->type), dispositionOf(head->name) + "Cache-Control: no-store\r\n",
                              static_cast<std::int64_t>(*size));
        return;
    }
    std::optional<hosting::PendingDownload> download = hosting::TakeDownload(token);
    if (!download) {
        refuse();
        return;
    }
    std::string body = std::move(download->bytes);
    if (!download->path.empty()) {
        std::ifstream file(download->path, std::ios::binary);
        if (!downloadFileSize(download->path) || !file) {
            connection.AnswerStatus(flag, 404);
            return;
        }
        std::ostringstream read;
        read << file.rdbuf();
        body = std::move(read).str();
    }
    connection.AnswerString(flag, {}, contentTypeOf(download->type),
                            dispositionOf(download->name) + "Cache-Control: no-store\r\n", std::move(body));
}

}  // namespace

void Server::HttpServerGetDocument(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    // Request processing moves to the program folder itself before it runs hosted code.
    try {
        AddMsg(" -");
        AddMsg(" -> Enter OnGetDocument");
        if (flag == THttpGetFlag::hg401) {
            AddMsg(" -> Exit with hg401");
            return;
        }
        AddMsg(" -> Get ClientCnx");
        const std::string text = kyRequestText(connection.Path());
        // Nothing outside the program folder is looked at, however the path was encoded.
        if (isForbiddenPath(text)) {
            flag = THttpGetFlag::hg403;
            return;
        }
        if (pg::kyIsJson(text))
            return;
        if (isMetricsPath(text)) {
            answerMetrics(connection, flag);
            return;
        }
        if (const std::string token = downloadToken(text); !token.empty()) {
            answerDownload(connection, flag, token);
            return;
        }
        const bool restart = unescapingKeeps(text) ? text == "__restart" : pg::kyUnescape(text) == "__restart";
        if (restart && !processing::restartAllowed(connection.request())) {
            pg::logRefusal("operator", "refused __restart from " + connection.request().peerAddress);
            flag = THttpGetFlag::hg403;
            return;
        }
        processing::Response answer = processing::answerRequest(connection.request(), text);
        if (answer.status != 200) {
            answerRefusal(connection, flag, answer.status);
        } else if (!answer.body.empty()) {
            connection.AnswerString(flag, {}, {}, {}, std::move(answer.body));
            AddMsg(" Resp = HTML");
        }
    } catch (...) {
        // The listener then gives its own answer for the flag.
        pg::logCaught("get-failure", " -> Except when OnGetDocument from " + connection.request().peerAddress + ": "
                                         + pg::caughtReason());
    }
}

void Server::HttpServerPostDocument(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    AddMsg(" -");
    AddMsg(" -> HttpServerPostDocument ");
    if (flag == THttpGetFlag::hg401)
        return;
    try {
        const std::string text = kyRequestText(connection.Path());
        if (pg::logEnabled()) {
            AddMsg(" -> " + processing::loggedMessage(text));
            AddMsg(" -> Para = " + connection.Params());
        }
        if (pg::kyIsJson(text)) {
            AddMsg(" -> Post Kivra Application ");
            const processing::Response answer = processing::answerRequest(connection.request(), text);
            if (answer.status != 200) {
                answerRefusal(connection, flag, answer.status);
            } else if (!answer.body.empty()) {
                connection.AnswerString(flag, {}, {}, {}, answer.body);
                if (pg::logEnabled())
                    AddMsg(" Resp2 = " + processing::loggedAnswer(text, answer.body));
            }
            return;
        }
        if (!connection.HasBody()) {
            // A direct call without a body runs at once; one with a body once it is in.
            if (isDirectCallPath(text))
                directPost(connection, text, flag);
            return;
        }
        if (isMessagePath(connection.Path(), text)) {
            acceptMessage(connection, flag);
            return;
        }
    } catch (...) {
        // The listener then gives its own answer for the flag.
        pg::logCaught("post-failure", " -> Except when OnPostDocument from " + connection.request().peerAddress + ": "
                                          + pg::caughtReason());
        return;
    }
    // An upload whose file cannot even be created ends its connection without an answer.
    acceptUpload(connection, flag);
}

void Server::acceptMessage(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    const std::int64_t limit = processing::limits().messageBytes();
    if (connection.RequestContentLength() > limit) {
        pg::logRefusal("body-limit", "message of " + std::to_string(connection.RequestContentLength()) + " bytes to "
                                         + connection.Path() + " from " + connection.request().peerAddress + ": 413");
        flag = THttpGetFlag::hg413;
        return;
    }
    connection.SetBodyLimit(limit, 413);
    flag = THttpGetFlag::hgAcceptData;
}

void Server::acceptUpload(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    const std::int64_t limit = processing::limits().uploadBytes();
    if (connection.RequestContentLength() > limit) {
        ServerMetrics::instance().uploadRefused();
        pg::logRefusal("body-limit", "upload of " + std::to_string(connection.RequestContentLength()) + " bytes from "
                                         + connection.request().peerAddress + ": 403");
        flag = THttpGetFlag::hg403;
        return;
    }
    processing::UploadStart start = processing::beginFileUpload(connection.request());
    if (!start.stream) {
        answerRefusal(connection, flag, start.refusal.status);
        return;
    }
    connection.StreamBodyTo(std::move(start.stream));
    connection.SetBodyLimit(limit, 403);
    flag = THttpGetFlag::hgAcceptData;
}

void Server::HttpServerPostedData(TKYHttpConnection& connection)
{
    AddMsg(" -");
    AddMsg(" -> HttpServerPostedData");
    // The body moves on a piece at a time: into memory for a message, into its file for an
    // upload. Nothing is sized from the declared length. The last piece of a chunked body may
    // bring no bytes, only its end.
    const std::int64_t received = connection.ReceiveBody();
    // Written once the message is whole, when its secrets can be told and masked.
    if (received > 0 && pg::logEnabled() && !connection.IsUpload() && connection.BodyComplete()) {
        const std::string body = processing::loggedMessage(connection.request().bodyText());
        AddMsg(" -> PostedRawData : " + body.substr(0, kLoggedBodyBytes));
    }
    if (!connection.BodyComplete())
        return;

    const processing::Request& request = connection.request();
    const std::string path = pg::asciiLower(connection.Path());
    THttpGetFlag flag = THttpGetFlag::hgAcceptData;
    if (connection.IsUpload()) {
        const processing::UploadAnswer answer = connection.FinishUpload();
        if (answer.status == 200)
            connection.AnswerString(flag, {}, {}, {}, answer.body);
        else
            answerRefusal(connection, flag, answer.status);
    } else if (path == "/cgi-bin/formhandler") {
        const processing::UploadAnswer answer = processing::ProcessPostedData_FormHandler(request, request.bodyText());
        connection.AnswerString(flag, {}, {}, {}, answer.body);
    } else if (path == "/kivra/post") {
        processing::Response answer = processing::answerRequest(request, request.bodyText());
        // Told apart while the message is still at hand: answering lets the request go.
        const std::string logged =
            pg::logEnabled() ? processing::loggedAnswer(request.bodyText(), answer.body) : std::string();
        if (answer.status != 200)
            answerRefusal(connection, flag, answer.status);
        else
            connection.AnswerString(flag, {}, {}, {}, std::move(answer.body));
        if (pg::logEnabled())
            AddMsg(" -> Resp = " + logged);
        AddMsg(" -");
    } else {
        directPost(connection, kyRequestText(connection.Path()), flag);
    }
}

void Server::answerMetrics(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    const processing::Request& request = connection.request();
    if (!processing::metricsAllowed(request)) {
        pg::logRefusal("operator", "/kivra/metrics refused to " + request.peerAddress);
        flag = THttpGetFlag::hg403;
        return;
    }
    connection.AnswerString(flag, {}, "text/plain; version=0.0.4; charset=utf-8", {},
                            ServerMetrics::instance().text());
}

void Server::directPost(TKYHttpConnection& connection, const std::string& requestText, THttpGetFlag& flag)
{
    // Both kinds of answer are UTF-8 text here, the system code page included.
    const processing::SendAnswer send = [&](const std::string& answer) {
        connection.AnswerString(flag, {}, {}, {}, answer);
    };
    try {
        const int crashed = processing::runGuarded([&] {
            if (pg::asciiLower(processing::kyExtractFileExt(requestText)) == ".dll")
                processing::directPostDll(connection.request(), requestText, send);
            else
                processing::directPostWx(connection.request(), requestText, send);
        });
        if (crashed != 0)
            pg::logNotice("direct call " + requestText + " crashed with signal " + std::to_string(crashed));
        if (crashed != 0 && flag != THttpGetFlag::hgWillSendMySelf)
            connection.AnswerStatus(flag, 404);
    } catch (...) {
        // A failing library leaves the POST's default answer.
        pg::logCaught("direct-failure", "direct call " + requestText.substr(0, 200) + " failed: " + pg::caughtReason());
        if (flag != THttpGetFlag::hgWillSendMySelf)
            connection.AnswerStatus(flag, 404);
    }
}

}  // namespace kivra::host
