#pragma once
// Message boxes of the page: shown with the page's own message box after the answer to the
// current event arrives; the user's choice in a MessageDlg comes back as an event.

#include <string>

#include "hosting/Vcl.h"

namespace kivra::hosting {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// The buttons of a MessageDlg: Yes and No (answers mrYes, mrNo) or OK and Cancel (mrOk,
// mrCancel). Closing the box otherwise answers No or Cancel.
enum TMsgDlgButtons { mbYesNo, mbOKCancel };

// Shows text with an OK button, titled with the form's caption, on the page of the form
// whose event runs (Screen()->ActiveForm()); does nothing outside an event.
KY_VCL_API void ShowMessage(const std::string& text);
// Tells screen readers text as a status change of the page (a search that found nothing, an
// order saved), without moving the focus or showing anything; the page of the form whose
// event runs hears it when the answer arrives. Does nothing outside an event.
KY_VCL_API void Announce(const std::string& text);
// Asks the page's user; OnResult runs in the event that carries the answer. Does nothing
// outside an event.
KY_VCL_API void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           TDialogResultEvent OnResult);

}  // namespace kivra::hosting
