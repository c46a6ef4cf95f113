#pragma once
// What the log may show of a message and of its answer. A value typed into a password edit,
// posted for a control an app marked Secret, or held in a message field its form names in
// SecretFields, is written as "***"; so are the statements of an answer that send such a
// control's state to the page. Only the log's copy is masked: the message and the answer go
// on as they are. A text whose secrets cannot be told (an error while reading it) is written
// "(not shown)".

#include <string>
#include <string_view>

namespace kivra::processing {

// The text written in place of a secret value.
inline constexpr std::string_view kMasked = "***";

// A message's text as the log may show it: as given when it holds no secret (or is no
// message); otherwise the message, decoded, with each secret value masked.
std::string loggedMessage(std::string_view text);

// A message's text with its value "v" masked whatever it was posted for, for a line written
// when the instance may be broken (its handler crashed); text that is no message as given.
std::string loggedMessageWithoutValue(std::string_view text);

// The answer to the message text as the log may show it: the values of the statements and
// data items of the secret controls on the page of the message's instance masked.
std::string loggedAnswer(std::string_view messageText, std::string_view answer);

}  // namespace kivra::processing
