#include "processing/EventDispatch.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "hosting/HandedMessage.h"
#include "hosting/LibraryLoader.h"
#include "hosting/TextCoding.h"
#include "hosting/VclDlls.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/ProcessAfter.h"
#include "pagegen/TextCoding.h"
#include "processing/CrashGuard.h"
#include "processing/EventGuard.h"
#include "processing/HandlerFailure.h"
#include "processing/StoppedCalls.h"
#include "processing/InstanceCreation.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"
#include "processing/RunningNow.h"

namespace kivra::processing {

using kivra::hosting::TComponent;
using kivra::hosting::TForm;
using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;
using kivra::pagegen::kySetProp;

// The start-up report again, with the facts the recreate route reads (the address escaped as
// the start-up post escapes it, so that any character of its query arrives); the page then
// applies the recreate answer as any other. A page sends it once: a timer's tick and a click both in
// flight would otherwise bring two fresh instances, one replacing the other.
const char* const kVanishedEventAnswer =
    R"({"m":"update","o":"if (!this.kyrecreating) { this.kyrecreating = true; axios.post('/kivra/post','{\"m\":\"onmouseup\",\"i\":'+this.clientid+',\"os\":'+getOs()+',)"
    R"(\"fullurl\":'+escape(JSON.stringify(window.location.href))+',\"orientation\":\"'+window.orientation+'\",)"
    R"(\"screenwidth\":'+window.screen.width+',\"screenheight\":'+window.screen.height+',)"
    R"(\"clientwidth\":'+document.documentElement.clientWidth+',)"
    R"(\"clientheight\":'+document.documentElement.clientHeight+'}',{headers:{shuntflag:this.shuntflag}}))"
    R"(.then(resp =>{this.procResp(resp.data);}); }"})";

namespace {

constexpr const char* kOk = R"({"m":"ok"})";

// The client facts of a start-up report, in the order they are kept ("os" and "ip" are
// written on their own, the true sizes computed).
constexpr const char* kReportedFacts[] = {"canvasid",    "fullurl",      "ip",          "screenwidth",
                                          "screenheight", "innerwidth",   "innerheight", "clientwidth",
                                          "clientheight", "availwidth",   "availheight", "bodywidth",
                                          "bodyheight",  "orientation",  "devicepixelratio"};
// The facts of a resize after "os" and the screen size, in the order they are kept.
constexpr const char* kResizeFacts[] = {"innerwidth", "innerheight", "clientwidth", "clientheight", "orientation",
                                        "bodywidth",  "bodyheight",  "devicepixelratio"};

TForm* findByMessage(const Json& message)
{
    return findInstance(message["i"].toInt());
}

kivra::pagegen::Snapshot collectBefore(TForm& form)
{
    return kivra::pagegen::kyCollectSnapshot(kivra::pagegen::kyBeforeStateSource(form));
}

// The update answer of form after a handler ran; empty when its page mode admits none.
std::string answerAfter(TForm& form, const kivra::pagegen::Snapshot& jaBefore)
{
    // Dialogs whose result the handlers set close now, running their own handlers in turn;
    // one of those may free the dialog whose event this is, and its page answers then.
    TForm* page = kivra::hosting::PageFormOf(form);
    if (page && kivra::hosting::CloseFinishedModals(*page) > 0 && page != &form) {
        const auto& screen = *kivra::hosting::Screen();
        bool alive = false;
        for (int i = 0; i < screen.FormCount() && !alive; ++i)
            alive = screen.Forms(i) == &form;
        if (!alive)
            return kivra::pagegen::ProcessAfter(*page, jaBefore, hostServices().requestSettings().page).value_or(std::string());
    }
    return kivra::pagegen::ProcessAfter(form, jaBefore, hostServices().requestSettings().page).value_or(std::string());
}

// An event the page does not offer: nothing runs and nothing of the form changes, its
// pending script included; the page is left as it is.
std::string refuseEvent(TForm& form, std::string_view target, const std::string& why)
{
    TForm* page = pageOf(form);
    kivra::pagegen::logRefusal("event", "event " + std::string(target) + " refused to instance "
                                            + std::to_string((page ? page : &form)->Handle()) + ": " + why);
    return kOk;
}

// "_screen": the page's window was resized.
std::string screenEvent(TForm& form, const Json& message)
{
    if (!form.OnMouseUp && form.Align == kivra::hosting::alNone)
        return kOk;
    const int os = osCodeOf(message);
    const std::int64_t width = message["width"].toInt();
    const std::int64_t height = message["height"].toInt();
    const std::string orientation = message["orientation"].toText();
    {
        kivra::pagegen::HintProps hint(form);
        hint.set("os", std::to_string(os));
        hint.set("screenwidth", message["width"].toText());
        hint.set("screenheight", message["height"].toText());
        for (const char* key : kResizeFacts)
            hint.set(key, message[key].toText());
        hint.set("truewidth", trueSizeText(message["width"], message["devicepixelratio"]));
        hint.set("trueheight", trueSizeText(message["height"], message["devicepixelratio"]));
    }
    const kivra::pagegen::Snapshot jaBefore = collectBefore(form);
    runAppCode(form, form, {form.Name(), "resize"}, [&] {
        windowResized(form, message);
        notifyClientSize(form, os, width, height, orientation);
    });
    return answerAfter(form, jaBefore);
}

// An answer no open box of the form offered (a Yes/No box answered OK, or a box answered
// twice): its handler does not run.
std::string refuseAnswer(TForm& form, std::string_view box, int dialog, int result)
{
    return refuseEvent(form, box, "answer " + std::to_string(result) + " to box " + std::to_string(dialog)
                                      + " is not one it offers");
}

// "_dialog": the page's user answered a message box; "v" is its number, "e" the answer.
std::string dialogEvent(TForm& form, const Json& message)
{
    const kivra::pagegen::Snapshot jaBefore = collectBefore(form);
    std::int64_t dialog = 0;
    std::int64_t result = 0;
    try {
        dialog = message["v"].toInt();
        result = message["e"].toInt();
    } catch (const kivra::pagegen::JsonError&) {
        return kOk;
    }
    if (dialog <= 0 || dialog > INT32_MAX || result < 0 || result > INT32_MAX)
        return kOk;
    if (!form.Offered(static_cast<int>(dialog), static_cast<int>(result)))
        return refuseAnswer(form, "_dialog", static_cast<int>(dialog), static_cast<int>(result));
    runAppCode(form, form, {"_dialog", "answer"}, [&] { form.Answer(static_cast<int>(dialog), static_cast<int>(result)); });
    return answerAfter(form, jaBefore);
}

// "_input": the page's user answered an input box; "e" is "<number>:<result>", "v" the text.
std::string inputEvent(TForm& form, const Json& message)
{
    const kivra::pagegen::Snapshot jaBefore = collectBefore(form);
    const Json& e = message["e"];
    const std::string answer = e.isString() ? e.str() : std::string();
    const std::size_t colon = answer.find(':');
    int dialog = 0;
    int result = 0;
    const auto number = [](std::string_view text, int& to) {
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        to = std::stoi(std::string(text));
        return true;
    };
    if (colon == std::string::npos || !number(std::string_view(answer).substr(0, colon), dialog)
        || !number(std::string_view(answer).substr(colon + 1), result))
        return kOk;
    if (!form.Offered(dialog, result))
        return refuseAnswer(form, "_input", dialog, result);
    const Json& v = message["v"];
    const std::string text = v.isString() ? kivra::hosting::kyUnescape(v.str()) : std::string();
    runAppCode(form, form, {"_input", "answer"}, [&] { form.Answer(dialog, result, text); });
    return answerAfter(form, jaBefore);
}

// "_cookie": the page sets a cookie on the server side; pairs of one name pile up.
std::string cookieEvent(TForm& form, const Json& message)
{
    const std::string name = message["name"].toText();
    const std::string value = message["v"].toText();
    // A control character would break the cookie header the app may build from it.
    const auto control = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    };
    if (control(name) || control(value)) {
        kivra::pagegen::logRefusal("cookie", "cookie refused to instance " + std::to_string(form.Handle())
                                                 + ": its name or value holds control characters");
        return kOk;
    }
    kivra::pagegen::HintProps hint(form);
    Json& props = *hint.kept();
    if (!props.has("_cookies"))
        props.add("_cookies", Json::object());
    Json& cookies = props.member("_cookies");
    // The page's cookies are bounded, so that no number of events makes the next one dearer.
    std::size_t bytes = name.size() + value.size();
    for (std::size_t i = 0; i < cookies.count(); ++i)
        bytes += cookies.keyAt(i).size() + (cookies.valueAt(i).isString() ? cookies.valueAt(i).str().size() : 0);
    if (cookies.count() >= static_cast<std::size_t>(limits().maxCookies)
        || bytes > static_cast<std::size_t>(limits().maxCookieBytes)) {
        // One line per page: the first refusal marks it.
        if (!props.has("_cookiesrefused")) {
            kivra::pagegen::logNotice("cookie \"" + name.substr(0, 64) + "\" refused to instance "
                                      + std::to_string(form.Handle()) + ": max_cookies or max_cookie_bytes reached");
            props.add("_cookiesrefused", 1);
            hint.changed();
        }
        return kOk;
    }
    cookies.add(name, value);
    hint.changed();
    return kOk;
}

// "_scroll": the page was scrolled to the position "v".
std::string scrollEvent(TForm& form, const Json& message)
{
    if (!form.OnHelp)
        return kOk;
    if (const std::string why = coverRefusal(form, form); !why.empty())
        return refuseEvent(form, "_scroll", why);
    const kivra::pagegen::Snapshot jaBefore = collectBefore(form);
    double position = 0;
    if (const Json& v = message["v"]; v.isNumber() || v.isString()) {
        try {
            position = v.toDouble();
        } catch (const kivra::pagegen::JsonError&) {
            position = 0;
        }
    }
    bool callHelp = false;
    const auto handler = form.OnHelp.get();
    runAppCode(form, form, {form.Name(), "scroll"},
               [&] { handler(0, static_cast<std::intptr_t>(roundHalfEven(position)), callHelp); });
    return answerAfter(form, jaBefore);
}

// The component an event names: the form itself, a component of the form, or one of an
// embedded form's components named with that form's prefix.
struct Target {
    TComponent* component = nullptr;
    // The key of the form's plug-in; a component's is its class's.
    std::string formPlugin;
    // Found among the form's components by its name (not the form, not an upload's end).
    bool named = false;
};

// A step of a component's event in the log; the line is made only while the log is on, as
// every click passes here.
void logStep(std::string_view step, std::string_view name)
{
    if (kivra::pagegen::logEnabled())
        AddMsg(std::string(step).append(name));
}

// The plug-in that runs the target's events; nullptr, said in the log, when none is loaded.
const kivra::hosting::TKYVclDLL* pluginOf(const Target& target)
{
    // A component's plug-in as its class's facts keep it, without a look-up by name.
    const kivra::hosting::TKYVclDLL* dll = target.named ? kivra::pagegen::kyFindPlugin(*target.component)
                                                        : kivra::hosting::findVclDll(target.formPlugin);
    if (!dll)
        logStep(" -> TryGetValues false : ",
                target.named ? kivra::pagegen::kyGetDllName(*target.component) : target.formPlugin);
    return dll;
}

Target chooseTarget(TForm& form, const std::string& c, const std::string& v)
{
    if (kivra::hosting::asciiEqualNoCase(c, form.Name())) {
        AddMsg(" -> Component is Form");
        const std::string plugin = form.HelpKeyword.empty() ? "kytform.dll" : "kytform__" + form.HelpKeyword + ".dll";
        return {&form, kivra::pagegen::asciiLower(plugin)};
    }
    if (v == "__start__" || v == "__success__") {
        AddMsg(" -> Component is Upload Form");
        return {&form, "kytform.dll"};
    }
    AddMsg(" -> Component is not Form");
    Target target;
    target.component = form.FindComponent(c);
    if (!target.component && c.find(kivra::pagegen::asciiLower(form.Name()) + "__") != std::string::npos) {
        AddMsg(" -> Component in sub Form");
        const std::size_t cut = form.Name().size() + 2;
        target.component = form.FindComponent(c.size() > cut ? c.substr(cut) : std::string());
    }
    if (target.component) {
        AddMsg(" -> Component is not nil");
        target.named = true;
    }
    return target;
}

// The file name of the app library that made the form, as the watchdog names what hangs.
std::string appFileOf(const TForm& form)
{
    const std::string path =
        kivra::hosting::LibraryLoader::instance().pathOf(static_cast<std::uintptr_t>(form.HelpContext));
    return path.substr(path.rfind('/') + 1);
}

// An event of a component or of the form: its plug-in runs it on the server.
std::string componentEvent(TForm& form, const Json& message, const std::string& c)
{
    const std::string v = message["v"].isNull() ? std::string() : message["v"].toText();
    const bool upload = v == "__start__" || v == "__success__";
    const Target target = chooseTarget(form, c, v);
    // An upload's start and end are the page's own, whatever control began them.
    if (target.component && !upload) {
        const Json& e = message["e"];
        std::string why = eventRefusal(form, *target.component);
        if (why.empty())
            why = coverRefusal(form, *target.component);
        if (why.empty())
            why = keyEventRefusal(*target.component, e.isString() ? e.str() : std::string_view());
        if (why.empty())
            why = menuEventRefusal(form, *target.component, kivra::hosting::kyUnescape(v));
        if (!why.empty())
            return refuseEvent(form, kivra::pagegen::kyFullName(*target.component), why);
    }
    form.HelpFile.clear();
    if (target.named)
        kySetProp(form, "__eventcomponent", kivra::pagegen::kyFullName(*target.component));
    const kivra::pagegen::Snapshot jaBefore = collectBefore(form);
    if (!target.component)
        return {};
    AddMsg(" -> Get Component");
    const kivra::hosting::TKYVclDLL* dll = pluginOf(target);
    if (!dll)
        return {};
    logStep(" -> Enter Process : ", dll->DllName);
    if (target.component == &form && v == "__start__")
        kySetProp(form, "interactionmethod", "__upload_start");
    if (!dll->GetEvent)
        throw std::runtime_error(dll->DllName + " has no kyGetEvent");
    // An upload's end rebuilds the state of the form that owns the uploading form.
    TForm* answering = &form;
    if (upload) {
        if (auto* owner = dynamic_cast<TForm*>(form.Owner()))
            answering = owner;
    }
    const std::string text = message.write();
    {
        const kivra::hosting::HandedMessage handed(text, message);
        const Json& event = message["e"];
        const std::string_view eventName = event.isString() ? event.str() : std::string_view();
        // Named as the component is, whatever case the page wrote its name in, so that no
        // spelling of it escapes a refusal.
        const std::string app = appFileOf(form);
        const std::string& component = target.component->Name();
        if (refusedForStops(app, form.Name(), component, eventName)) {
            showHandlerFailure(*answering, "the handler stopped the server; it is refused for a while");
        } else {
            const RunningScope running(app, form.Name(), component, eventName);
            const HandlerSite site{target.component->Name(), eventName.empty() ? std::string_view("event") : eventName};
            runAppCode(form, *answering, site,
                       [&] { callHosted([&] { dll->GetEvent(target.component, text.c_str()); }); });
        }
    }
    logStep(" -> After GetEvent : ", dll->DllName);
    std::string answer = answerAfter(*answering, jaBefore);
    logStep(" -> Get ProcessAfter : ", dll->DllName);
    return answer;
}

}  // namespace

std::string answerHeart(const Json& message, const Request& /*request*/)
{
    if (TForm* form = findByMessage(message)) {
        touchInstance(*form);
        return kOk;
    }
    AddMsg(" -> No Form");
    std::string answer = R"({"m":"update","o":"location.reload();"})";
    AddMsg(" -> Response kyreload");
    return answer;
}

std::string answerMounted(const Json& message, const Request& /*request*/)
{
    AddMsg(" -> Enter mounted");
    TForm* form = findByMessage(message);
    if (!form) {
        AddMsg(" -> No event's Form ");
        return R"({"m":"no form"})";
    }
    AddMsg(" -> Get Form");
    kivra::hosting::ActiveFormScope active(form);
    kySetProp(*form, "__javascript", "");
    if (!form->OnMouseDown)
        return kOk;
    // The same forms as the answer's own snapshot: an embedded form's change is told apart
    // from its owner's state only when both snapshots cover the owner.
    const kivra::pagegen::Snapshot jaBefore = collectBefore(*form);
    const auto handler = form->OnMouseDown.get();
    runAppCode(*form, *form, {form->Name(), "mounted"},
               [&] { handler(form, kivra::hosting::TMouseButton::mbLeft, kivra::hosting::ssShift, 0, 0); });
    // The page's mounting is reported once per instance.
    form->OnMouseDown = nullptr;
    return answerAfter(*form, jaBefore);
}

std::string answerEvent(const Json& message, const Request& /*request*/)
{
    AddMsg(" -> Enter event");
    TForm* form = findByMessage(message);
    if (!form) {
        AddMsg(" -> No event's Form ");
        std::string answer = kVanishedEventAnswer;
        AddMsg(" -> Response kyreload");
        return answer;
    }
    AddMsg(" -> Get Form");
    kivra::hosting::ActiveFormScope active(form);
    const std::string c = message["c"].toText();
    static constexpr std::pair<std::string_view, std::string (*)(TForm&, const Json&)> kFormEvents[] = {
        {"_dialog", dialogEvent}, {"_input", inputEvent}, {"_screen", screenEvent}, {"_cookie", cookieEvent}, {"_scroll", scrollEvent}};
    for (const auto& [name, handler] : kFormEvents) {
        if (c == name) {
            form->HelpFile.clear();
            return handler(*form, message);
        }
    }
    // A component's event clears the pending script once it is known to run.
    return componentEvent(*form, message, c);
}

std::string answerInteraction(const Json& message, const Request& /*request*/)
{
    TForm* form = findByMessage(message);
    if (!form)
        return {};
    kivra::hosting::ActiveFormScope active(form);
    const kivra::pagegen::Snapshot jaBefore = collectBefore(*form);
    kySetProp(*form, "interactionmethod", message["t"].toText());
    kySetProp(*form, "interactionvalue", message["v"].toText());
    if (form->OnStartDock) {
        kivra::hosting::TDragDockObject* dragObject = nullptr;
        const auto handler = form->OnStartDock.get();
        runAppCode(*form, *form, {form->Name(), "interaction"}, [&] { handler(nullptr, dragObject); });
    }
    return answerAfter(*form, jaBefore);
}

std::string answerOnMouseUp(const Json& message, const Request& request)
{
    AddMsg(" -> Enter onmouseup");
    TForm* form = findByMessage(message);
    AddMsg(" -> Form geted");
    if (!form)
        return createByRecreate(message, request);
    kivra::hosting::ActiveFormScope active(form);
    const int os = osCodeOf(message);
    const std::int64_t width = message["screenwidth"].toInt();
    const std::int64_t height = message["screenheight"].toInt();
    const std::string orientation = message["orientation"].toText();
    AddMsg(" -> params processed");
    // A report without "os" keeps the code it stands for, instead of failing on the absent value.
    {
        kivra::pagegen::HintProps hint(*form);
        hint.set("os", message.has("os") ? message["os"].toText() : std::to_string(os));
        for (const char* key : kReportedFacts)
            hint.set(key, std::string_view(key) == "ip" ? request.peerAddress : message[key].toText());
        hint.set("shuntflag", std::to_string(hostServices().requestSettings().page.shuntFlag));
        hint.set("truewidth", trueSizeText(message["screenwidth"], message["devicepixelratio"]));
        hint.set("trueheight", trueSizeText(message["screenheight"], message["devicepixelratio"]));
    }
    AddMsg(" -> Params saved");
    const kivra::pagegen::Snapshot jaBefore = collectBefore(*form);
    AddMsg(" -> jaBefore geted");
    runAppCode(*form, *form, {form->Name(), "resize"}, [&] {
        windowResized(*form, message);
        if (form->OnMouseUp) {
            notifyClientSize(*form, os, width, height, orientation);
            AddMsg(" -> run onmouseup");
        }
    });
    std::string answer = answerAfter(*form, jaBefore);
    AddMsg(" -> ProcessAfter success");
    return answer;
}

}  // namespace kivra::processing
