#pragma once
// The update collector: a form's visible state as a list of script statements, and the
// statements that changed between two such lists.

#include <string>
#include <string_view>

#include "hosting/Vcl.h"

namespace kivra::pagegen {

// Which update collector the event answers use. Both give byte-identical answers; the
// straightforward one asks every plug-in every time and is kept as the reference.
enum class Collector { straightforward, fast };
void kySetCollector(Collector collector);
Collector kyCollector();

// The snapshot of a form as compact JSON array text. Consumes the one-shot marks
// (ParentCustomHint off) of the form and of the components it owns. Raises what a plug-in raises.
std::string kyCollectActions(kivra::hosting::TControl& form);

// The statements of after that differ from before at the same position, or that start with
// "/*real*/ ", concatenated; only positions both snapshots have are compared. A text that is
// not a JSON array counts as an empty snapshot.
std::string kyDiffActions(std::string_view before, std::string_view after);

}  // namespace kivra::pagegen
