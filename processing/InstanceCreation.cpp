#include "processing/InstanceCreation.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "processing/AppLibrary.h"
#include "processing/CrashGuard.h"
#include "processing/HandlerFailure.h"
#include "processing/InstanceRegistry.h"
#include "processing/Paths.h"
#include "processing/RunningNow.h"
#include "processing/StoppedCalls.h"

namespace kivra::processing {

using kivra::hosting::Screen;
using kivra::hosting::TForm;
using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;

namespace {

enum class Route { Init, SeoPage, Recreate };

// The client sizes an init message carries into the creation parameters, in their order.
constexpr const char* kInitSizes[] = {"screenwidth", "screenheight", "innerwidth", "innerheight", "clientwidth",
                                      "clientheight", "orientation", "bodywidth", "bodyheight", "devicepixelratio"};
// The client facts an init message leaves in the hint properties, in their order.
constexpr const char* kInitFacts[] = {"screenwidth", "screenheight", "innerwidth",  "innerheight",
                                      "clientwidth", "clientheight", "availwidth",  "availheight",
                                      "bodywidth",   "bodyheight",   "orientation", "devicepixelratio"};
// What a recreated form with an OnMouseUp handler learns before its notification.
constexpr const char* kRecreateFacts[] = {"orientation", "screenwidth", "screenheight", "clientwidth", "clientheight"};

int orientationNumber(const std::string& orientation)
{
    int value = 0;
    const char* first = orientation.data();
    const char* last = first + orientation.size();
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last ? value : 0;
}

int clampToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The creation parameters that every route hands to kyLoad.
Json baseParameters(const std::string& params, const std::string& appName)
{
    Json joPara = Json::object();
    joPara.add("m", "init");
    joPara.add("params", params);
    joPara.add("kyclass", appName);
    return joPara;
}

// What kyLoad made, and the database connection it was lent.
struct Loaded {
    TForm* form = nullptr;
    void* connection = nullptr;
};

// kyLoad with the creation parameters and a database connection of its own; raises
// ConstructorFailure when the app's code throws. A connection lent before to a call that
// made no form goes back first.
TForm* callLoad(const AppLibrary& library, const std::string& params, Loaded& loaded)
{
    if (loaded.connection)
        hostServices().connectionReturned(std::exchange(loaded.connection, nullptr));
    loaded.connection = hostServices().randomConnection();
    void* const connection = loaded.connection;
    TForm* form = nullptr;
    const std::string path = kivra::hosting::LibraryLoader::instance().pathOf(library.handle);
    const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
    // A kyLoad that stopped the server again and again would stop it for every page asked for.
    if (refusedForStops(file, {}, {}, "kyLoad"))
        throw ConstructorFailure();
    const RunningScope running(file, {}, {}, "kyLoad");
    try {
        callHosted([&] { form = library.load(params.c_str(), connection, kivra::hosting::Application(), Screen()); });
    } catch (const HostedCrash&) {
        throw;
    } catch (...) {
        reportConstructorFailure(std::filesystem::path(path).stem().string());
    }
    return form;
}

// page with every window handle of form and of what it owns written as the placeholder the
// page was made from: a handle is what lets a page drive its instance, and the copy is a file
// on disk that outlives the page.
std::string withoutHandles(std::string page, TForm& form)
{
    std::vector<std::string> handles;
    const auto collect = [&](auto& self, kivra::hosting::TComponent& owner) -> void {
        if (auto* control = dynamic_cast<kivra::hosting::TWinControl*>(&owner); control && control->HandleAllocated())
            handles.push_back(std::to_string(control->Handle()));
        for (int i = 0; i < owner.ComponentCount(); ++i)
            self(self, *owner.Components(i));
    };
    collect(collect, form);
    const auto isDigit = [&](std::size_t at) { return at < page.size() && page[at] >= '0' && page[at] <= '9'; };
    for (const std::string& handle : handles) {
        for (std::size_t at = page.find(handle); at != std::string::npos; at = page.find(handle, at + 1)) {
            // Only the whole number: a handle's digits may also lie inside a longer one.
            if ((at > 0 && isDigit(at - 1)) || isDigit(at + handle.size()))
                continue;
            page.replace(at, handle.size(), "[!handle!]");
        }
    }
    return page;
}

// The page as the debug copy keeps it: UTF-8 with byte-order mark, CR LF after every line,
// without its instance's handles. The listener never serves the copy.
void saveDebugCopy(const std::string& filledPage, TForm& form)
{
    const std::string page = withoutHandles(filledPage, form);
    std::ofstream out(programFolder() + std::string(kDebugCopyName), std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF";
    std::size_t pos = 0;
    while (pos < page.size()) {
        std::size_t end = page.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = page.size();
        out << std::string_view(page).substr(pos, end - pos) << "\r\n";
        pos = end;
        if (pos < page.size() && page[pos] == '\r')
            ++pos;
        if (pos < page.size() && page[pos] == '\n')
            ++pos;
    }
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + std::string(kDebugCopyName));
}

// Runs kyLoad (twice on the page and recreate routes when the first call made no form).
// When kyLoad fails before any form exists, the load taken for the instance goes back.
Loaded loadForm(Route route, const AppLibrary& library, const std::string& params)
{
    const int formsBefore = Screen()->FormCount();
    Loaded loaded;
    try {
        loaded.form = callLoad(library, params, loaded);
        AddMsg("0 fLoad Success.");
        if (route != Route::Init && Screen()->FormCount() == formsBefore) {
            loaded.form = callLoad(library, params, loaded);
            AddMsg("0 fLoad 2 times.");
        }
        if (!loaded.form)
            throw std::runtime_error("kyLoad made no form");
        return loaded;
    } catch (const HostedCrash&) {
        // The forms kyLoad had begun are half built: they leave the form list, so that nothing
        // finds them until the restart, and are not freed, as their destructors would meet what
        // was never made. Their memory comes back only with a restart, and the library is
        // refused until its file changes, so that one broken build costs one restart.
        while (Screen()->FormCount() > formsBefore)
            kivra::hosting::AbandonForm(Screen()->Forms(Screen()->FormCount() - 1));
        const std::string path = kivra::hosting::LibraryLoader::instance().pathOf(library.handle);
        rememberLoadCrash(path);
        kivra::hosting::LibraryLoader::instance().release(library.handle);
        // The abandoned forms never run again: the connection they were lent goes back.
        if (loaded.connection)
            hostServices().connectionReturned(loaded.connection);
        hostServices().restartAfterAnswers("kyLoad of " + path + " crashed and left a half-built form");
        throw;
    } catch (...) {
        if (Screen()->FormCount() == formsBefore) {
            kivra::hosting::LibraryLoader::instance().release(library.handle);
            if (loaded.connection)
                hostServices().connectionReturned(loaded.connection);
        }
        throw;
    }
}

// Steps from kyLoad to the filled page, for a usable library.
std::string createInstance(Route route, const AppLibrary& library, const Json& joPara, const Json& message,
                           const Request& request)
{
    AddMsg("0 Assigned fLoad.");
    enterProgramFolder();
    const std::string params = joPara.write();
    const Loaded loaded = loadForm(route, library, params);
    TForm& form = *loaded.form;
    // Marked at once with its library: a form whose creation fails in a later step (a
    // message without a client fact, a plug-in that raises) is still swept and gives its
    // load back, instead of living on unseen.
    markInstance(form, library.handle);
    lendConnection(form, loaded.connection);
    countInstance(form, request.peerAddress);

    // The creation parameters are the first hint properties the server keeps about the form;
    // the steps below set theirs over them.
    kivra::pagegen::HintProps hint(form, Json::parseOrNull(params));
    form.AlphaBlend = false;
    AddMsg("1 kyCombineJson Success.");
    hint.set("DllHandle", std::to_string(library.handle));
    AddMsg("2 kySetProp Success.");
    if (route == Route::Init) {
        hint.set("os", message["os"].toText());
        hint.set("ip", joPara["ip"].toText());
        for (const char* key : kInitFacts)
            hint.set(key, message[key].toText());
        hint.set("params", kivra::pagegen::kyUnescape(message["params"].toText()));
    } else {
        hint.set("params", kivra::pagegen::kyUnescape(joPara["params"].toText()));
        // What the request itself says of its client, for ClientInfo() before the page reports.
        hint.set("ip", request.peerAddress);
        hint.set("ua", request.header("User-Agent"));
    }
    hint.set("shuntflag", std::to_string(hostServices().requestSettings().page.shuntFlag));
    if (route == Route::Init) {
        hint.set("truewidth", trueSizeText(message["screenwidth"], message["devicepixelratio"]));
        hint.set("trueheight", trueSizeText(message["screenheight"], message["devicepixelratio"]));
    }
    hint.set("gethtmlheight", std::to_string(hostServices().htmlHeightFunction()));
    AddMsg("3 kySetProp Success.");
    form.ParentWindow = hostServices().instancePanelWindow();
    AddMsg("4 Hide Form Success.");

    int os = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string orientation;
    if (route == Route::Init) {
        os = clampToInt(message["os"].toInt());
        width = message["screenwidth"].toInt();
        height = message["screenheight"].toInt();
        orientation = message["orientation"].toText();
    }
    AddMsg("5 kySetProp Success.");
    hint.setCookies(request.cookie());
    // Written into the Hint before the app's code runs, which may read them there.
    hint.store();

    const bool dockSite = form.DockSite;
    // OnShow may show a message box on the new page.
    kivra::hosting::ActiveFormScope active(&form);
    runAppCode(form, form, {form.Name(), "show"}, [&] { form.Show(); });
    if (route == Route::SeoPage)
        form.DockSite = dockSite;
    AddMsg("6 oForm.Showed .");
    if (route == Route::Init) {
        windowResized(form, message);
        runAppCode(form, form, {form.Name(), "resize"}, [&] { notifyClientSize(form, os, width, height, orientation); });
    }
    if (route == Route::Recreate && form.OnMouseUp) {
        for (const char* key : kRecreateFacts)
            hint.set(key, message[key].toText());
        hint.store();
        notifyClientSize(form, osCodeOf(message), message["screenwidth"].toInt(), message["screenheight"].toInt(),
                         message["orientation"].toText());
    }
    registerInstance(form, library.handle);

    AddMsg("7 Before kyFormToHtml.");
    std::string page = kivra::pagegen::kyFormToPage(form, hostServices().requestSettings().page);
    AddMsg("8 After kyFormToHtml.");
    AddMsg("9 After StringReplace.");
    if (kivra::pagegen::logEnabled()) {
        saveDebugCopy(page, form);
        AddMsg("10 After SaveToFile.");
    }
    return page;
}

std::string wrapped(const char* kind, const std::string& page)
{
    Json answer = Json::object();
    answer.add("m", kind);
    answer.add("o", page);
    return answer.write();
}

// Loads the app, builds its page (the error page when the app cannot be loaded) and
// answers it in the route's wrapper. Raises Refusal when the client or the server holds
// as many instances as it may.
std::string create(Route route, const std::string& appName, const Json& joPara, const Json& message,
                   const Request& request)
{
    // Refused before anything is loaded: a client at its share, or a full server, costs nothing.
    checkInstanceRoom(request.peerAddress);
    AddMsg(" -> Start Load Apps dll");
    const AppLibrary library = loadAppLibrary(appName);
    std::string page = hostServices().requestSettings().errorHtml;
    if (library.usable()) {
        try {
            page = createInstance(route, library, joPara, message, request);
        } catch (const ConstructorFailure&) {
            // Logged where it was caught; the page is the error page, as for an app that
            // cannot be loaded.
        }
    }
    AddMsg("11 Before joPara.");
    switch (route) {
    case Route::Init: {
        AddMsg("12 Before SendResp.");
        std::string answer = wrapped("html", page);
        AddMsg("13 After SendResp.");
        return answer;
    }
    case Route::Recreate: {
        std::string answer = wrapped("recreate", page);
        AddMsg("12 After SendResp.");
        return answer;
    }
    case Route::SeoPage: break;
    }
    AddMsg("12 After SendResp.");
    return page;
}

}  // namespace

std::string createByInit(const Json& message, const Request& request)
{
    AddMsg(" -> Enter Init");
    const std::string url = message["url"].toText();
    const std::string appName = url.substr(0, url.size() < 3 ? 0 : url.size() - 3);
    Json joPara = baseParameters(kivra::pagegen::kyUrlDecode(message["params"].toText()), appName);
    joPara.add("ip", request.peerAddress);
    joPara.add("os", message["os"]);
    joPara.add("ua", message["ua"]);
    joPara.add("url", message["fullurl"]);
    for (const char* key : kInitSizes)
        joPara.add(key, message[key]);
    joPara.add("shuntflag", hostServices().requestSettings().page.shuntFlag);
    return create(Route::Init, appName, joPara, message, request);
}

std::string createBySeoPage(const std::string& appName, const Request& request)
{
    AddMsg(" -> Enter Create SEO HTML");
    Json joPara = baseParameters(request.query, appName);
    joPara.add("shuntflag", hostServices().requestSettings().page.shuntFlag);
    return create(Route::SeoPage, appName, joPara, Json(), request);
}

std::string createByRecreate(const Json& message, const Request& request)
{
    AddMsg(" -> Enter Create SEO HTML");
    // The page's own address says which app and which parameters it was opened with: its
    // query and fragment are no part of the app's name, and the bare root is the default app,
    // as on the page route.
    const std::string fullUrl = message["fullurl"].toText();
    const std::string address = fullUrl.substr(0, fullUrl.find_first_of("?#"));
    const std::size_t mark = fullUrl.find('?');
    const std::string query =
        mark < fullUrl.find('#') ? fullUrl.substr(mark + 1, fullUrl.find('#', mark) - mark - 1) : request.query;
    std::string appName = appNameOfUrl(address);
    if (appName.empty())
        appName = "default";
    Json joPara = baseParameters(query, appName);
    joPara.add("shuntflag", hostServices().requestSettings().page.shuntFlag);
    return create(Route::Recreate, appName, joPara, message, request);
}

std::string appNameOfUrl(const std::string& fullUrl)
{
    std::string name = fullUrl;
    while (name.find('/') != std::string::npos)
        name.erase(0, name.find('/') + 1);
    name = kyExtractFileExt(name).empty() ? name + ".ky" : kyChangeFileExt(name, ".ky");
    return name.substr(0, name.size() - 3);
}

int osCodeOf(const Json& message)
{
    return message.has("os") ? clampToInt(message["os"].toInt()) : 1;
}

void notifyClientSize(TForm& form, int osCode, std::int64_t width, std::int64_t height, const std::string& orientation)
{
    if (!form.OnMouseUp)
        return;
    const int degrees = orientationNumber(orientation);
    const auto button = degrees != 0 && degrees != 180 ? kivra::hosting::TMouseButton::mbRight
                                                       : kivra::hosting::TMouseButton::mbLeft;
    // A copy, so that a handler that replaces itself does not pull the ground from under it.
    const auto handler = form.OnMouseUp.get();
    handler(&form, button, kivra::pagegen::kyShiftOf(osCode), clampToInt(width), clampToInt(height));
}

std::string trueSizeText(const Json& size, const Json& ratio)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", size.toDouble() * ratio.toDouble());
    return text;
}

}  // namespace kivra::processing
