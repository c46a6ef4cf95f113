#include "processing/EventSequence.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include "hosting/Vcl.h"
#include "pagegen/Log.h"
#include "processing/CrashGuard.h"
#include "processing/HandlerFailure.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"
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

// A kept answer lives as long as its instance, so its bytes are bounded: one answer by
// max_kept_answer_kb, those of one client address's pages by its share, all by a total.
// An answer beyond them is kept as this marker instead: a repeat of its message (its answer
// was lost) brings the page back whole, with what the user entered and without the message,
// which has run, instead of the answer.
constexpr const char* kNotKept = kEndedByIt;

struct Kept {
    std::int64_t last = 0;
    std::string answer;
    // The address whose share the answer counts in, and the bytes it counts.
    std::string client;
    std::int64_t counted = 0;
};

std::unordered_map<std::int64_t, Kept>& kept()
{
    static std::unordered_map<std::int64_t, Kept> numbers;
    return numbers;
}

struct KeptBytes {
    std::int64_t all = 0;
    std::unordered_map<std::string, std::int64_t> byClient;
};

KeptBytes& keptBytes()
{
    static KeptBytes bytes;
    return bytes;
}

void uncount(Kept& entry)
{
    if (entry.counted == 0)
        return;
    KeptBytes& bytes = keptBytes();
    bytes.all -= entry.counted;
    if (const auto held = bytes.byClient.find(entry.client); held != bytes.byClient.end() && (held->second -= entry.counted) <= 0)
        bytes.byClient.erase(held);
    entry.counted = 0;
}

// Keeps answer as the one to number n, or the marker when it is beyond a bound.
void keepAnswer(Kept& entry, std::int64_t handle, std::int64_t n, const std::string& answer)
{
    uncount(entry);
    entry.last = n;
    const Limits& bounds = limits();
    KeptBytes& bytes = keptBytes();
    const auto size = static_cast<std::int64_t>(answer.size());
    const auto held = bytes.byClient.find(entry.client);
    const char* beyond = size > bounds.keptAnswerBytes()                     ? "max_kept_answer_kb"
                         : bytes.all + size > bounds.keptAnswersBytes()      ? "kept_answers_mb"
                         : (held == bytes.byClient.end() ? 0 : held->second) + size > bounds.keptAnswersPerClientBytes()
                             ? "kept_answers_per_client_mb"
                             : nullptr;
    // Assigned fresh, so that a large answer before leaves no buffer behind.
    if (beyond) {
        kivra::pagegen::logRefusal("kept-answer", "answer of " + std::to_string(size) + " bytes to message "
                                                      + std::to_string(n) + " for instance " + std::to_string(handle)
                                                      + " of " + entry.client + " not kept (" + beyond
                                                      + "): a repeat brings the page back");
        entry.answer = std::string(kNotKept);
        return;
    }
    entry.answer = std::string(answer);
    entry.counted = size;
    bytes.all += size;
    bytes.byClient[entry.client] += size;
}

// The messages that address an instance by "i" and may run its code.
bool numbered(std::string_view kind)
{
    return kind == "heart" || kind == "mounted" || kind == "event" || kind == "interaction" || kind == "onmouseup";
}

// The number as a positive integer, written as a number or as decimal digits (as "i" may be);
// 0 for anything else (a fraction, a negative, other text, a number beyond what a page counts
// to exactly).
std::int64_t positiveNumber(const Json& number)
{
    constexpr std::int64_t kLargest = std::int64_t{1} << 53;
    const auto counted = [](std::int64_t n) { return n > 0 && n <= kLargest ? n : 0; };
    if (number.isInteger())
        return counted(number.toInt());
    if (number.isNumber()) {
        const double value = number.toDouble();
        const bool whole = value >= 1 && value <= static_cast<double>(kLargest) && value == std::floor(value);
        return whole ? static_cast<std::int64_t>(value) : 0;
    }
    if (number.isString()) {
        const std::string& digits = number.str();
        if (digits.empty() || digits.size() > 16 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return counted(std::stoll(digits));
    }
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
    // A number that is no positive integer is no number: the message is handled as one
    // without, as a page that never numbers its messages has them handled.
    const std::int64_t n = positiveNumber(message["q"]);
    if (n == 0 || !numbered(message["m"].str()))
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
    const auto [entry, added] = kept().try_emplace(handle);
    if (added)
        entry->second.client = clientOfInstance(page ? *page : *form);
    keepAnswer(entry->second, handle, n, answer);
    return answer;
}

void forgetSequence(std::int64_t handle)
{
    if (const auto entry = kept().find(handle); entry != kept().end()) {
        uncount(entry->second);
        kept().erase(entry);
    }
}

void forgetVanishedSequences()
{
    for (auto entry = kept().begin(); entry != kept().end();) {
        if (findInstance(entry->first) != nullptr) {
            ++entry;
            continue;
        }
        uncount(entry->second);
        entry = kept().erase(entry);
    }
}

std::int64_t keptAnswerBytes()
{
    return keptBytes().all;
}

std::size_t sequencedInstances()
{
    return kept().size();
}

}  // namespace kivra::processing
