#pragma once
// A page numbers the messages it sends to an instance (the optional "q": 1, 2, 3 ...), so that
// a message sent again after its answer was lost on the way is answered again, not run again.
// The server keeps, per instance, the last number it handled and that message's answer.
// Messages without a number are handled as they always were.

#include <cstdint>
#include <functional>
#include <string>

#include "pagegen/Json.h"

namespace kivra::processing {

// The answer to message, whose "m" is text. An unnumbered message, or one of a kind that names
// no instance, is run as it is; so is one whose number is no positive integer (written as a
// number or as decimal digits, up to 2^53), which counts as unnumbered. A numbered one for
// instance "i":
// - the next number (last + 1): run, and its answer kept;
// - the last number again: the kept answer, nothing run; an answer kept as a marker, beyond
//   max_kept_answer_kb or its shares, brings the page back whole instead ({"m":"no form",
//   "ended":true});
// - an older number: {"m":"ok"}, nothing run;
// - a number past the next, or an instance that is gone (or went while its event ran):
//   {"m":"no form"}, nothing run, so the page brings its instance back whole. A start-up
//   report ("onmouseup") for a gone instance still takes the recreate route.
// A message that ended its own instance is answered {"m":"no form","ended":true}, with
// "failed" (the text to show) when its handler crashed; so is a message that stopped the server
// (StoppedCalls.h) when it comes again, without running.
std::string answerInSequence(const kivra::pagegen::Json& message, const std::function<std::string()>& run);

// The instance of handle is gone: its number and answer go with it.
void forgetSequence(std::int64_t handle);
// Drops what is kept for handles that name no live form (embedded forms freed with their
// page's form).
void forgetVanishedSequences();
// Bytes of the answers kept, in all (the figure beside max_kept_answer_kb and its shares).
std::int64_t keptAnswerBytes();
// Instances with a number kept; for the tests.
std::size_t sequencedInstances();

}  // namespace kivra::processing
