// Keys and focus: the key events a page posts for a control, and the focus the app moves.
#include "hosting/Sdk.h"

#include "hosting/ClassFacts.h"

namespace kivra::hosting {

void TWinControl::KeyDown(std::uint16_t key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(std::uint16_t key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char32_t key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::SetFocus()
{
    // The form at the top of the control's parents carries the script: in an event it is
    // the page's form, whose pending script the answer delivers; in a constructor or OnShow
    // the new page runs it once it is mounted.
    TControl* top = this;
    while (top->Parent())
        top = top->Parent();
    auto* form = dynamic_cast<TForm*>(top);
    if (!form)
        return;
    // The element is the control's box; the field to focus is the input inside it, if any.
    std::string script = "this.$nextTick(()=>{const e=document.getElementById(";
    kivra::sdk::appendScriptText(script, kivra::sdk::pageName(*this));
    script += ");if(e){const f=e.matches('input,textarea,button')?e:e.querySelector('input,textarea,button');"
              "(f||e).focus();}});";
    form->HelpFile += script;
}

}  // namespace kivra::hosting

namespace kivra::sdk {

using namespace kivra::hosting;

std::string defaultKeyAttributes(const TForm& form)
{
    const TButton* byDefault = nullptr;
    const TButton* cancel = nullptr;
    for (int i = 0; i < form.ComponentCount(); ++i) {
        if (const auto* button = classCast<const TButton>(form.Components(i))) {
            if (!byDefault && button->Default)
                byDefault = button;
            if (!cancel && button->Cancel)
                cancel = button;
        }
    }
    std::string out;
    // A form inside the page (an embedded or dialog form) keeps its keys from the page's
    // form, which would click its own buttons too.
    const char* const stop = form.Parent() ? ".stop" : "";
    // The field the key was pressed in is left first, so that its change is posted before
    // the click. No global names: the handler runs inside the page's template.
    if (byDefault) {
        out.append(" @keydown.enter").append(stop).append("=\"($event.target.tagName!=='TEXTAREA'&&$event.target.tagName!=='BUTTON'"
               "&&!$event.target.closest('.el-select'))&&($event.target.blur(),$event.currentTarget.querySelector('#");
        appendPageName(out, *byDefault);
        out += "').click())\"";
    }
    if (cancel) {
        out.append(" @keydown.esc").append(stop).append("=\"$event.target.blur(),$event.currentTarget.querySelector('#");
        appendPageName(out, *cancel);
        out += "').click()\"";
    }
    return out;
}

}  // namespace kivra::sdk
