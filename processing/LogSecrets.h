#pragma once
// What the log may show of a message and of its answer. A value typed into a password edit,
// posted for a control an app marked Secret, or held in a message field its form names in
// SecretFields, is written as "***"; so are the statements of an answer that send such a
// control's state to the page. Only the log's copy is masked: the message and the answer go
// on as they are. A text whose secrets cannot be told (an error while reading it) is written
// "(not shown)". A message to an instance that is gone (a page sends its messages again after
// a restart) can no longer be told apart: every value in it but the names is masked.

#include <string>
#include <string_view>

namespace kivra::hosting {
class TForm;
}

namespace kivra::processing {

// The text written in place of a secret value.
inline constexpr std::string_view kMasked = "***";

// A message's text as the log may show it: as given when it holds no secret (or is no
// message); otherwise the message, decoded, with each secret value masked. An event for a
// component its form does not hold has its "v" masked, and a message to no live instance
// every value but the names.
std::string loggedMessage(std::string_view text);

// A message's text with every value masked but those that name things (the kind, the instance,
// the component, the event), for a line written when a handler crashed: the instance may be
// broken, and the line is written with the log off too, where no typed value belongs. Text
// that is no message as given.
std::string loggedMessageWithoutValue(std::string_view text);

// A reason given by app code of form's page (what a handler threw) as a log line may show it:
// the texts the page's secret controls hold are masked and, with the log off (the line then
// goes to the standard error and the journal), the texts of every control a user types into.
std::string loggedReason(const kivra::hosting::TForm& form, std::string_view reason);

// The answer to the message text as the log may show it: the values of the statements and
// data items of the secret controls on the page of the message's instance masked.
std::string loggedAnswer(std::string_view messageText, std::string_view answer);

}  // namespace kivra::processing
