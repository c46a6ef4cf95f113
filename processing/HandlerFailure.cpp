#include "processing/HandlerFailure.h"

#include <filesystem>

#include "hosting/Controls.h"
#include "hosting/LibraryLoader.h"
#include "pagegen/Globals.h"
#include "processing/Request.h"
#include "pagegen/Log.h"
#include "pagegen/ScriptString.h"
#include "processing/LogSecrets.h"

namespace kivra::processing {

using kivra::hosting::TComponent;
using kivra::hosting::TForm;

namespace {

bool showErrors()
{
    return hostServices().requestSettings().showErrors;
}

std::string scriptQuoted(std::string_view text)
{
    return "\"" + kivra::pagegen::kyScriptString(text) + "\"";
}

}  // namespace

std::string appNameOf(const TForm& form)
{
    for (const TComponent* c = &form; c; c = c->Owner()) {
        const auto* owner = dynamic_cast<const TForm*>(c);
        if (!owner || owner->HelpContext == 0)
            continue;
        const std::string path = kivra::hosting::LibraryLoader::instance().pathOf(
            static_cast<std::uintptr_t>(owner->HelpContext.get()));
        if (!path.empty())
            return std::filesystem::path(path).stem().string();
    }
    return "?";
}

std::string failureLine(std::string_view app, std::string_view form, const HandlerSite& site, std::string_view reason)
{
    return "handler failed: app " + std::string(app) + ", form " + std::string(form) + ", component "
           + std::string(site.component) + ", event " + std::string(site.event) + ": " + std::string(reason);
}

std::string failureText(std::string_view reason)
{
    if (showErrors())
        return std::string(reason);
    return hostServices().requestSettings().page.locale == kivra::pagegen::PageLocale::zhCN ? "服务器未能完成此操作。"
                                                                            : "The server could not complete this action.";
}

void reportHandlerFailure(TForm& form, TForm& answering, const HandlerSite& site)
{
    const std::string reason = kivra::pagegen::caughtReason();
    // What app code threw may quote what the user typed (a conversion names the text it could
    // not read); the page's own box may show it, the log may not.
    const std::string logged = loggedReason(form, reason);
    // A control that refused what the page sent changed nothing, and its message is written
    // for the page's user: shown whatever show_errors says, logged as a refusal.
    try {
        throw;
    } catch (const kivra::hosting::EInputRefused&) {
        kivra::pagegen::logRefusal("input", "input refused: app " + appNameOf(form) + ", form " + form.Name()
                                                + ", component " + std::string(site.component) + ", event "
                                                + std::string(site.event) + ": " + logged);
        answering.HelpFile += "this.$message({message:" + scriptQuoted(reason) + ",type:\"warning\",showClose:true});";
        return;
    } catch (...) {
    }
    kivra::pagegen::logCaught("handler-failure", failureLine(appNameOf(form), form.Name(), site, logged));
    // After whatever the handler queued before it threw, so that its own messages show first.
    showHandlerFailure(answering, reason);
}

void showHandlerFailure(TForm& answering, std::string_view reason)
{
    // The box takes the focus; the alert region says at once, to whoever cannot see it, that
    // the action failed.
    answering.HelpFile += "typeof kivraAnnounce===\"function\"&&kivraAnnounce(" + scriptQuoted(failureText(reason)) + ",true);";
    answering.HelpFile += "this.$alert(" + scriptQuoted(failureText(reason)) + "," + scriptQuoted("Error")
                          + ",{type:\"error\",confirmButtonText:\"OK\",showClose:false}).catch(()=>{});";
}

void reportConstructorFailure(std::string_view app)
{
    // No form was made, so none is named.
    kivra::pagegen::logCaught("handler-failure",
                              failureLine(app, "-", {"-", "create"}, kivra::pagegen::caughtReason()));
    throw ConstructorFailure();
}

}  // namespace kivra::processing
