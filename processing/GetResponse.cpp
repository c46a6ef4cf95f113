#include "processing/GetResponse.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "pagegen/Json.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/CrashGuard.h"
#include "processing/DirectCall.h"
#include "processing/EventDispatch.h"
#include "processing/EventSequence.h"
#include "processing/FolderWatch.h"
#include "processing/InstanceCreation.h"
#include "processing/InstanceRegistry.h"
#include "processing/LogSecrets.h"
#include "processing/MessageCounts.h"
#include "processing/InstanceRegistry.h"
#include "processing/MessageKeys.h"
#include "processing/OperatorAccess.h"
#include "processing/Paths.h"
#include "processing/Refusal.h"
#include "processing/StoppedCalls.h"

namespace kivra::processing {

using kivra::hosting::TForm;
using kivra::pagegen::asciiLower;

using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;

namespace {

bool isHead(const Request& request)
{
    return request.method == "HEAD";
}

// A path containing ".ky" anywhere asks for an app's page; anything else is left to the listener.
std::string pageTest(const Request& connection, const std::string& path)
{
    if (asciiLower(path).find(".ky") != std::string::npos)
        return isHead(connection) ? std::string(kAnswerNotGenerated)
                                  : createBySeoPage(path.substr(0, path.size() - 3), connection);
    AddMsg(" -> Exist without response");
    return {};
}

std::string pathRoute(const Request& connection, std::string path)
{
    if (path == "favicon.ico") {
        AddMsg(" -> get favicon.ico");
        return pageTest(connection, path);
    }
    const std::string ext = asciiLower(kyExtractFileExt(path));
    if (ext.empty()) {
        const auto library = appLibraryFile(path + ".dll");
        if (library && isWatchedFile(*library)) {
            AddMsg("-> get app");
            path += ".ky";
        } else {
            AddMsg("-> get app but not exists");
        }
        return pageTest(connection, path);
    }
    if ((ext == ".dll" || ext == ".wx") && isHead(connection))
        return std::string(kAnswerNotGenerated);
    if (ext == ".dll")
        return directByPath(connection, path);
    if (ext == ".wx")
        return directByWx(connection, path);
    return pageTest(connection, path);
}

// True when answering the path may run an app's or a library's code: an app's page or a
// direct call. Any other path (a file's, with an extension and no ".ky") is left to the listener.
bool mayRunHostedCode(const std::string& path)
{
    const std::string ext = asciiLower(kyExtractFileExt(path));
    return ext.empty() || ext == ".dll" || ext == ".wx" || asciiLower(path).find(".ky") != std::string::npos;
}

std::string jsonRoute(const Request& connection, const Json& message)
{
    const std::string& kind = message["m"].str();
    if (kind == "direct")
        return directByMessage(message);
    if (kind == "onbeforeunload") {
        AddMsg(" -> Enter onbeforeunload");
        // The instance lives on until it expires; only its form learns that the page went.
        const Json& handle = message["i"];
        if (TForm* form = handle.isNumber() ? findInstance(handle.toInt()) : nullptr)
            closeInstance(*form);
        return {};
    }
    if (kind == "reload") {
        AddMsg(" -> Enter reload");
        return R"(this.Label1__cap="Kivrareload";)";
    }
    // The messages that create an app instance or address a live one.
    using Handler = std::string (*)(const Json&, const Request&);
    static constexpr std::pair<std::string_view, Handler> handlers[] = {
        {"init", createByInit},
        {"mounted", answerMounted},
        {"event", answerEvent},
        {"interaction", answerInteraction},
        {"onmouseup", answerOnMouseUp},
    };
    for (const auto& [name, handler] : handlers)
        if (kind == name)
            return handler(message, connection);
    return {};
}

// The instance a message names, dropped after its code crashed, so that its page gets a fresh
// instance on its next event.
void dropCrashedInstance(const std::string& message)
{
    const Json parsed = Json::parseOrNull(message);
    const Json& handle = parsed["i"];
    if (!handle.isNumber() && !handle.isString())
        return;
    try {
        if (kivra::hosting::TForm* form = findInstance(handle.toInt())) {
            // Usually the form is whole (a handler followed a bad pointer and nothing more), and
            // freeing it gives its memory back; a form too broken to free is forgotten instead.
            if (runGuarded([form] { releaseInstance(form); }) != 0)
                runGuarded([form] { kivra::hosting::AbandonForm(form); });
            kivra::pagegen::logNotice("instance " + std::to_string(handle.toInt()) + " dropped");
        }
    } catch (const kivra::pagegen::JsonError&) {
        // No handle that names a form.
    }
}

// Runs a route that may call hosted code. A crash there costs only the instance at hand.
std::string hostedRoute(const std::function<std::string()>& route, const std::string& path, bool message)
{
    // Relative names used by hosted code ("_kytemp.html", app libraries, an app's own
    // files) resolve in the program folder.
    enterProgramFolder();
    std::string answer;
    int signal = 0;
    // A crash inside one call into hosted code unwinds the server's frames as an exception;
    // the guard around the whole route catches what crashes elsewhere (a plug-in writing the
    // page), abandoning the frames in between.
    try {
        signal = runGuarded([&] { answer = route(); });
    } catch (const HostedCrash& crash) {
        signal = crash.signal();
    }
    if (signal == 0)
        return answer;
    kivra::pagegen::logNotice("hosted code crashed with signal " + std::to_string(signal) + " on "
                              + loggedMessageWithoutValue(path).substr(0, 200));
    if (std::string where; !faultLeavesProcessSound(where)) {
        // The restart stops every page: the call is handed on, so that it does not do so again
        // and again.
        rememberStop(crashedCall());
        hostServices().restartAfterAnswers("a crash in " + where + " may have left a lock held");
    }
    if (!message)
        return {};
    dropCrashedInstance(path);
    return kVanishedEventAnswer;
}

std::string restart(const Request& request)
{
    if (!restartAllowed(request)) {
        kivra::pagegen::logRefusal("operator", "refused __restart from " + request.peerAddress);
        return {};
    }
    if (isHead(request))
        return std::string(kAnswerNotGenerated);
    if (!hostServices().startRestartHelper())
        AddMsg(" -> kysaux not found");
    AddMsg(" -> Exit with restart");
    return kRestartingAnswer;
}

}  // namespace

bool restartAllowed(const Request& request)
{
    return isOperatorPeer(request, "restart_from");
}

// The answer, or a Refusal raised by the route.
static std::string answerText(const Request& connection, std::string_view requestText)
{
    try {
        AddMsg(" -> Enter GetResponse Function");
        std::string path = kivra::pagegen::kyUnescape(requestText);
        if (path == "__restart")
            return restart(connection);

        // A posted message (a JSON object or array) takes the JSON route, which never serves
        // a file: it needs no look at the folder.
        Json message = kivra::pagegen::kyParseContainer(path);
        const bool posted = connection.method != "GET" && connection.method != "HEAD";
        if (!(posted && message.isContainer()) && !kyMayServeFile(path) && isWatchedFile(programFolder() + path))
            return kStaticRefusal;
        if (path.empty() && isFile(programFolder() + "index.html"))
            return {};

        if (kivra::pagegen::logEnabled())
            AddMsg(" -> " + loggedMessage(path) + ", Params : " + kivra::pagegen::kyEscape(connection.query));
        if (hasLongKeys(path)) {
            path = kyRewriteLongKeys(std::move(path));
            message = kivra::pagegen::kyParseContainer(path);
        }
        if (path.find("iblog_show") != std::string::npos)
            return kRefreshPage;
        if (path.empty())
            path = "default.ky";
        if (message.isContainer()) {
            // A page's messages are posted; a JSON text in a GET path, however it was
            // encoded, is no message.
            if (connection.method == "GET" || connection.method == "HEAD")
                return {};
            AddMsg(" -> is JSON");
            AddMsg(" -> Get Json");
            // Values are compared exactly; a null or non-text "m" matches nothing.
            const Json& m = message["m"];
            countMessage(m.isString() ? m.str() : std::string_view());
            if (!m.isString())
                return {};
            // A heartbeat only touches its instance's lifetime: no hosted code runs.
            if (m.str() == "heart")
                return answerInSequence(message, [&] { return answerHeart(message, connection); });
            return answerInSequence(message,
                                    [&] { return hostedRoute([&] { return jsonRoute(connection, message); }, path, true); });
        }
        if (!mayRunHostedCode(path))
            return pathRoute(connection, path);
        return hostedRoute([&] { return pathRoute(connection, path); }, path, false);
    } catch (const Refusal&) {
        throw;
    } catch (...) {
        kivra::pagegen::logCaught("request-failure", " -> Except when kyProcessData: " + kivra::pagegen::caughtReason());
    }
    return {};
}

Response answerRequest(const Request& request, std::string_view requestText)
{
    try {
        return {200, answerText(request, requestText)};
    } catch (const Refusal& refusal) {
        return {refusal.status(), {}};
    }
}

std::string GetResponse(const Request& connection, std::string_view requestText)
{
    return answerRequest(connection, requestText).body;
}

}  // namespace kivra::processing
