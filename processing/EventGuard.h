#pragma once
// The server runs only the events its page offers. A control the page shows disabled or not at
// all, or one of a form that is on no page, takes no event, whatever a client posts by hand:
// an app that disables a button for a user who may not use it relies on that. The rule is
// checked before the component's plug-in runs, so it holds for every plug-in.

#include <string>
#include <string_view>

#include "hosting/Vcl.h"

namespace kivra::processing {

// The instance whose page shows control: the form at the top of its parent chain, when that
// form is an instance; nullptr for a control on no page.
kivra::hosting::TForm* pageOf(kivra::hosting::TControl& control);

// Why an event for target, posted with the handle of form, may not run; empty when it may.
// target is form itself or one of its components. A control must sit on form's page with
// every control from it up to the page's form visible and enabled (a tab sheet counts as
// visible while it is the shown page of its page control); a main menu's or another
// component's form the same; a timer must be running. The page's own form is the page
// itself: its Visible and Enabled are shown nowhere and stop nothing.
std::string eventRefusal(kivra::hosting::TForm& form, kivra::hosting::TComponent& target);

// Why a key event ("onkeydown", "onkeyup", "onkeypress") for target may not run: the page
// posts one only for a control with a handler for it, so one for a control without is made
// by hand. Empty when it may run, and for any other event.
std::string keyEventRefusal(kivra::hosting::TComponent& target, std::string_view event);

// Why an event for target, posted with the handle of form, may not run while its page is
// covered: an open message box takes every event of the page but its own answer, a dialog
// shown by ShowModal every event but those of its own controls (the dialog shown last, when
// one opened another). A timer ticks on, as the page runs it under a dialog too. Empty when
// it may run.
std::string coverRefusal(kivra::hosting::TForm& form, kivra::hosting::TComponent& target);

// Why a choice posted to a menu, with the handle of form, may not run: a main menu that is
// not its form's Menu is not shown; a popup menu opens only over a control of the page that
// names it as its PopupMenu and would take an event itself (shown, enabled, not beneath a
// box or dialog); the item at path (value) must exist and be shown and enabled, with every
// item above it (a popup menu shows the first level only). Empty when it may run, and for any
// other target.
std::string menuEventRefusal(kivra::hosting::TForm& form, kivra::hosting::TComponent& target, std::string_view value);

}  // namespace kivra::processing
