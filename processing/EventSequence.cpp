#include "processing/EventSequence.h"

#include <string_view>
#include <unordered_map>

#include "hosting/Vcl.h"
#include "pagegen/Log.h"
#include "processing/CrashGuard.h"
#include "processing/HandlerFailure.h"
#include "processing/InstanceRegistry.h"
#include "processing/RunningNow.h"
#include "processing/StoppedCalls.h"

namespace kivra::processing {

using kivra::pagegen::Json;

namespace {

constexpr const char* kOk = R"({"m":"ok"})";
constexpr const char* kNoForm = R"({"m":"no form"})";
// The message itself ended its instance (its handler crashed, or closed the page's form): the
// page comes back without sending it again, which would only end the fresh instance too.
constexpr const char* kEndedByIt = R"({"m":"no form","ended":true})";

// The same for a message whose handler failed on the way (crashed, or stopped the server):
// "failed" is what the page shows once it is back, as for a handler that threw.
std::string endedByFailure(std::string_view reason)
{
    return R"({"m":"no form","ended":true,"failed":")" + kivra::pagegen::jsonEscape(failureText(reason)) + "\"}";
}

struct Kept {
    std::int64_t last = 0;
    std::string answer;
};

std::unordered_map<std::int64_t, Kept>& kept()
{
    static std::unordered_map<std::int64_t, Kept> numbers;
    return numbers;
}

// The messages that address an instance by "i" and may run its code.
bool numbered(std::string_view kind)
{
    return kind == "heart" || kind == "mounted" || kind == "event" || kind == "interaction" || kind == "onmouseup";
}

// The number as a positive integer; 0 for anything else (a fraction, a text, a negative).
std::int64_t positiveNumber(const Json& number)
{
    if (number.isInteger())
        return number.toInt() > 0 ? number.toInt() : 0;
    if (number.isNumber() && number.toDouble() >= 1 && number.toDouble() < 9.0e15
        && number.toDouble() == static_cast<double>(static_cast<std::int64_t>(number.toDouble())))
        return static_cast<std::int64_t>(number.toDouble());
    return 0;
}

void refused(std::int64_t handle, std::int64_t number, std::int64_t last, const char* why)
{
    kivra::pagegen::logRefusal("sequence", "message " + std::to_string(number) + " for instance " + std::to_string(handle)
                                               + " " + why + " (last handled " + std::to_string(last) + ")");
}

}  // namespace

std::string answerInSequence(const Json& message, const std::function<std::string()>& run)
{
    const Json& number = message["q"];
    if (number.isNull() || !numbered(message["m"].str()))
        return run();
    const Json& handleField = message["i"];
    // A message without a handle fails in its handler, as an unnumbered one does.
    if (!handleField.isNumber() && !handleField.isString())
        return run();
    std::int64_t handle = 0;
    try {
        handle = handleField.toInt();
    } catch (const kivra::pagegen::JsonError&) {
        return run();
    }
    const std::int64_t n = positiveNumber(number);
    if (n == 0) {
        refused(handle, 0, 0, "is no positive integer");
        return kOk;
    }
    // Sent again after it stopped the server: run, it would stop it again, with every page.
    if (stoppedByMessage(handle, n)) {
        kivra::pagegen::logRefusal("stopper", "message " + std::to_string(n) + " for instance " + std::to_string(handle)
                                                  + " stopped the server; answered as ended, not run again");
        forgetSequence(handle);
        return endedByFailure("the handler stopped the server");
    }
    kivra::hosting::TForm* form = findInstance(handle);
    if (!form)
        return message["m"].str() == "onmouseup" ? run() : kNoForm;
    // The page the form is shown in: a dialog or embedded form may go with its own event
    // while its page lives on.
    kivra::hosting::TForm* page = kivra::hosting::PageFormOf(*form);
    const std::int64_t pageHandle = (page ? page : form)->Handle();

    const auto it = kept().find(handle);
    const std::int64_t last = it == kept().end() ? 0 : it->second.last;
    if (n == last) {
        kivra::pagegen::AddMsg(" -> Repeated message answered again");
        return it->second.answer;
    }
    if (n < last) {
        refused(handle, n, last, "is older than the last");
        return kOk;
    }
    if (n > last + 1) {
        // The instance never saw this page's earlier messages: to the page it is not its own.
        refused(handle, n, last, "skips numbers");
        return kNoForm;
    }
    const auto faultsBefore = lastFaultTime();
    std::string answer;
    {
        const NumberedMessageScope numbered(handle, n);
        answer = run();
    }
    // The handler may have ended the instance (a crash drops it): the page then comes back
    // whole. A form of the page that went with its event (a dialog closed) keeps no number.
    if (!findInstance(pageHandle)) {
        forgetSequence(handle);
        return lastFaultTime() != faultsBefore ? endedByFailure("the handler crashed") : kEndedByIt;
    }
    if (!findInstance(handle)) {
        forgetSequence(handle);
        return answer;
    }
    Kept& now = kept()[handle];
    now.last = n;
    now.answer = answer;
    return answer;
}

void forgetSequence(std::int64_t handle)
{
    kept().erase(handle);
}

void forgetVanishedSequences()
{
    std::erase_if(kept(), [](const auto& entry) { return findInstance(entry.first) == nullptr; });
}

std::size_t sequencedInstances()
{
    return kept().size();
}

}  // namespace kivra::processing
