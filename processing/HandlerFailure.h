#pragma once
// An app's handler or constructor that throws is seen: the log gets one line naming the app,
// the form, the component and the event with the reason, and the page shows a message box.
// The answer still carries what the handler changed before it threw, so that page and server
// stay in step; the page stays usable.

#include <exception>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "processing/CrashGuard.h"

namespace kivra::processing {

// Where app code ran when it threw.
struct HandlerSite {
    std::string_view component;
    std::string_view event;
};

// The app an instance form was made by: its library's file name without ".dll", found through
// the form or the forms that own it; "?" when none holds a library.
std::string appNameOf(const kivra::hosting::TForm& form);

// The log line of a failure of app code in the form named form, reason being what it threw.
std::string failureLine(std::string_view app, std::string_view form, const HandlerSite& site, std::string_view reason);

// The text the page's message box shows for a failure: the reason when the setting
// "show_errors" is true, else a fixed text that tells the user nothing of the server.
std::string failureText(std::string_view reason);

// Queues the message box of a failure, with reason as failureText shows it, on answering, the
// form whose answer goes to the page.
void showHandlerFailure(kivra::hosting::TForm& answering, std::string_view reason);

// Call inside a catch block: logs the failure and queues the message box on answering, the
// form whose answer goes to the page.
void reportHandlerFailure(kivra::hosting::TForm& form, kivra::hosting::TForm& answering, const HandlerSite& site);

// Raised when an app's kyLoad (its form's constructor) threw, after the failure was logged:
// the page route answers the error page.
class ConstructorFailure : public std::exception {
public:
    const char* what() const noexcept override { return "the app's form could not be made"; }
};

// Call inside a catch block around an app's kyLoad: logs the failure and raises
// ConstructorFailure.
[[noreturn]] void reportConstructorFailure(std::string_view app);

// Runs app code for form's page; what it throws is reported (above) instead of ending the
// request. Answers whether it ran through.
template <class Code>
bool runAppCode(kivra::hosting::TForm& form, kivra::hosting::TForm& answering, const HandlerSite& site, Code&& code)
{
    try {
        code();
        return true;
    } catch (const HostedCrash&) {
        // A crash is the crash guard's to answer: the instance goes.
        throw;
    } catch (...) {
        reportHandlerFailure(form, answering, site);
        return false;
    }
}

}  // namespace kivra::processing
