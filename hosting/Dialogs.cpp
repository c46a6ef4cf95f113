/*
 * Queues message boxes and screen-reader announcements as script on the form whose event runs
 * (Screen()->ActiveForm()), appending to its HelpFile, which holds the page's pending script; with
 * no such form every call does nothing. Text goes through quoted so it lands in the script as a
 * quoted string. MessageDlg first registers OnResult with the form's ExpectAnswer, which gives a
 * dialog number. It then has the box's two outcomes post that number and a modal result back
 * through answerCall, so the answer comes back as a later event.
 */
#include "hosting/Dialogs.h"

#include "hosting/ScriptString.h"

namespace kivra::hosting {

namespace {

// Escapes text with kyScriptString, then wraps it in double quotes so it can be spliced into the
// script as a string literal.
std::string quoted(const std::string& text)
{
    return "\"" + kyScriptString(text) + "\"";
}

// The four fixed types have set titles; mtCustom takes the form's caption. The caption is copied
// into custom and its buffer is returned, so the caller's custom must outlive every use of the
// pointer.
const char* titleOf(TMsgDlgType type, const TForm& form, std::string& custom)
{
    switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
    }
    custom = form.Caption;
    return custom.c_str();
}

// Confirmation shares the info icon; mtCustom gives an empty type.
const char* iconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return "warning";
    case mtError: return "error";
    case mtInformation:
    case mtConfirmation: return "info";
    case mtCustom: break;
    }
    return "";
}

// The answer as the page posts it: an event of the pseudo component "_dialog" whose value
// is the dialog's number and whose event is the modal result.
std::string answerCall(TForm& form, int dialog, TModalResult result)
{
    // The form's handle goes last so the posted event can find this form again.
    return "this.kyevent(0,\"_dialog\",\"" + std::to_string(dialog) + "\",\"" + std::to_string(result) + "\","
           + std::to_string(form.Handle()) + ");";
}

}  // namespace

void ShowMessage(const std::string& text)
{
    TForm* form = Screen()->ActiveForm();
    if (!form)
        return;
    // Appending rather than assigning keeps several boxes raised in one event, in order; catch
    // swallows the rejection so a dismissal raises no error on the page.
    form->HelpFile += "this.$alert(" + quoted(text) + "," + quoted(form->Caption)
                      + ",{confirmButtonText:\"OK\",showClose:false}).catch(()=>{});";
}

void Announce(const std::string& text)
{
    TForm* form = Screen()->ActiveForm();
    if (!form)
        return;
    // A page whose resource base serves an older script has nobody to tell.
    form->HelpFile += "typeof kivraAnnounce===\"function\"&&kivraAnnounce(" + quoted(text) + ");";
}

void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, TDialogResultEvent OnResult)
{
    TForm* form = Screen()->ActiveForm();
    if (!form)
        return;
    // Any value but mbYesNo gets OK and Cancel.
    const bool yesNo = buttons == mbYesNo;
    // The answer is registered before the script is written, and the offered pair limits what
    // Answer later accepts for this number.
    const int dialog = form->ExpectAnswer(std::move(OnResult), yesNo ? std::vector<TModalResult>{mrYes, mrNo}
                                                                     : std::vector<TModalResult>{mrOk, mrCancel});
    // Declared here so the pointer titleOf may return stays valid through the concatenation below.
    std::string custom;
    // Close button, outside clicks and Escape are turned off, so only the two buttons settle the
    // box: confirming posts the first result, anything else posts the second.
    form->HelpFile += "this.$confirm(" + quoted(text) + "," + quoted(titleOf(type, *form, custom))
                      + ",{confirmButtonText:\"" + (yesNo ? "Yes" : "OK") + "\",cancelButtonText:\""
                      + (yesNo ? "No" : "Cancel") + "\",type:\"" + iconOf(type)
                      + "\",showClose:false,closeOnClickModal:false,closeOnPressEscape:false}).then(()=>{"
                      + answerCall(*form, dialog, yesNo ? mrYes : mrOk) + "},()=>{"
                      + answerCall(*form, dialog, yesNo ? mrNo : mrCancel) + "});";
}

}  // namespace kivra::hosting
