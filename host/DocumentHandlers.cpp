// The main window's handlers of the listener's three document events.
#include <cstdio>
#include <filesystem>

#include "host/DocumentFolder.h"
#include "host/HttpConnection.h"
#include "host/MainWindow.h"
#include "host/Metrics.h"
#include "processing/OperatorAccess.h"
#include "host/Settings.h"
#include "pagegen/Globals.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/DirectCall.h"
#include "processing/GetResponse.h"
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
    return pg::asciiLower(requestText) == "kivra/metrics";
}

bool isDirectCallPath(const std::string& requestText)
{
    const std::string ext = processing::kyExtractFileExt(pg::asciiLower(requestText));
    return ext == ".dll" || ext == ".wx";
}

}  // namespace

void TMainForm::HttpServerGetDocument(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    std::error_code ignored;
    std::filesystem::current_path(pg::gsMainDir, ignored);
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
        if (pg::kyUnescape(text) == "__restart" && !processing::restartAllowed(connection.request())) {
            pg::logNotice("refused __restart from " + connection.request().peerAddress);
            flag = THttpGetFlag::hg403;
            return;
        }
        const std::string answer = processing::GetResponse(connection.request(), text);
        if (!answer.empty()) {
            connection.AnswerString(flag, {}, {}, {}, answer);
            AddMsg(" Resp = HTML");
        }
    } catch (...) {
        // The listener then gives its own answer for the flag.
    }
}

void TMainForm::HttpServerPostDocument(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    AddMsg(" -");
    AddMsg(" -> HttpServerPostDocument ");
    if (flag == THttpGetFlag::hg401)
        return;
    try {
        const std::string text = kyRequestText(connection.Path());
        AddMsg(" -> " + text);
        AddMsg(" -> Para = " + connection.Params());
        if (pg::kyIsJson(text)) {
            AddMsg(" -> Post Kivra Application ");
            const std::string answer = processing::GetResponse(connection.request(), text);
            if (!answer.empty()) {
                connection.AnswerString(flag, {}, {}, {}, answer);
                AddMsg(" Resp2 = " + answer);
            }
            return;
        }
        const std::int64_t length = connection.RequestContentLength();
        if (length > uploadByteLimit(pg::giMaxUploadSize)) {
            ServerMetrics::instance().uploadRefused();
            flag = THttpGetFlag::hg403;
            return;
        }
        if (length > 0) {
            flag = THttpGetFlag::hgAcceptData;
            connection.FPostedRawData.assign(static_cast<std::size_t>(length) + 1, '\0');
            connection.FDataLen = 0;
            return;
        }
        // A direct call without a body runs at once; one with a body once it is in.
        if (isDirectCallPath(text))
            directPost(connection, text, flag);
    } catch (...) {
        // The listener then gives its own answer for the flag.
    }
}

void TMainForm::HttpServerPostedData(TKYHttpConnection& connection)
{
    AddMsg(" -");
    AddMsg(" -> HttpServerPostedData");
    const std::int64_t length = connection.RequestContentLength();
    const std::int64_t received =
        connection.Receive(connection.FPostedRawData.data() + connection.FDataLen, length - connection.FDataLen);
    if (received <= 0)
        return;
    connection.FDataLen += received;
    connection.FPostedRawData[static_cast<std::size_t>(connection.FDataLen)] = '\0';
    if (pg::logEnabled()) {
        const std::string_view body = connection.request().bodyText();
        AddMsg(" -> PostedRawData : " + std::string(body.substr(0, kLoggedBodyBytes)));
    }
    if (connection.FDataLen != length)
        return;

    const processing::Request& request = connection.request();
    const std::string path = pg::asciiLower(connection.Path());
    THttpGetFlag flag = THttpGetFlag::hgAcceptData;
    if (path == "/cgi-bin/formhandler") {
        connection.FPostedDataBuffer = std::string(request.bodyText());
        const processing::UploadAnswer answer =
            processing::ProcessPostedData_FormHandler(request, connection.FPostedDataBuffer);
        connection.AnswerString(flag, {}, {}, {}, answer.body);
    } else if (path == "/kivra/post") {
        const std::string answer = processing::GetResponse(request, request.bodyText());
        connection.AnswerString(flag, {}, {}, {}, answer);
        AddMsg(" -> Resp = " + answer);
        AddMsg(" -");
    } else if (const std::string text = kyRequestText(connection.Path()); isDirectCallPath(text)) {
        directPost(connection, text, flag);
    } else {
        const processing::UploadAnswer answer = processing::ProcessPostedData_FileUpload(request);
        if (answer.status == 200)
            connection.AnswerString(flag, {}, {}, {}, answer.body);
        else
            connection.AnswerStatus(flag, answer.status);
    }
}

void TMainForm::answerMetrics(TKYHttpConnection& connection, THttpGetFlag& flag)
{
    const processing::Request& request = connection.request();
    if (!processing::isOperatorPeer(request, "metrics_from")) {
        pg::logNotice("/kivra/metrics refused to " + request.peerAddress);
        flag = THttpGetFlag::hg403;
        return;
    }
    connection.AnswerString(flag, {}, "text/plain; version=0.0.4; charset=utf-8", {},
                            ServerMetrics::instance().text());
}

void TMainForm::directPost(TKYHttpConnection& connection, const std::string& requestText, THttpGetFlag& flag)
{
    // Both kinds of answer are UTF-8 text here, the system code page included.
    const processing::SendAnswer send = [&](const std::string& answer) {
        connection.AnswerString(flag, {}, {}, {}, answer);
    };
    try {
        if (pg::asciiLower(processing::kyExtractFileExt(requestText)) == ".dll")
            processing::directPostDll(connection.request(), requestText, send);
        else
            processing::directPostWx(connection.request(), requestText, send);
    } catch (...) {
        // A failing library leaves the POST's default answer.
        if (flag != THttpGetFlag::hgWillSendMySelf)
            connection.AnswerStatus(flag, 404);
    }
}

}  // namespace kivra::host
