#pragma once
// The update answer after an event, and the converter that turns a page's resource tags
// into script.

#include <optional>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Globals.h"

namespace kivra::pagegen {

// The control whose statements stand for the form's state before and after an event: the
// owner of an embedded form class, the owner of the parent of another parented form, else
// the form itself (also when that owner is not a control).
kivra::hosting::TControl& kyBeforeStateSource(kivra::hosting::TForm& form);

// The "update" answer for a form after an event: the changed statements and pending
// scripts, or the rebuilt app area as a component when the form asks for a rebuild.
// Nothing when the form's page mode (HelpKeyword) admits no answer. Raises what the
// generator or a plug-in raises.
std::optional<std::string> ProcessAfter(kivra::hosting::TForm& form, const Snapshot& before, const PageSettings& settings);
// The same with the before snapshot as JSON array text.
std::optional<std::string> ProcessAfter(kivra::hosting::TForm& form, std::string_view jaBefore, const PageSettings& settings);

// Script that creates the script, link and style elements of a style section in the
// document head; empty when converting fails.
std::string kyStyleToScript(std::string_view style);

}  // namespace kivra::pagegen
