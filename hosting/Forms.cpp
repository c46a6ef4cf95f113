// Forms, the screen that lists them and the application that owns every page's form.
#include "hosting/Vcl.h"

#include <algorithm>

#include "hosting/Handles.h"

namespace kivra::hosting {

void AbandonForm(TForm* form)
{
    // Its owner (the application, for a form kyLoad made) would free it at the end.
    if (form->m_owner)
        form->m_owner->removeComponent(form);
    std::vector<TComponent*> pending{form};
    auto& forms = Screen()->m_forms;
    while (!pending.empty()) {
        TComponent* component = pending.back();
        pending.pop_back();
        if (auto* owned = dynamic_cast<TForm*>(component))
            forms.erase(std::remove(forms.begin(), forms.end(), owned), forms.end());
        if (auto* control = dynamic_cast<TWinControl*>(component); control && control->m_handle) {
            releaseHandle(control->m_handle);
            control->m_handle = 0;
        }
        for (int i = 0; i < component->ComponentCount(); ++i)
            pending.push_back(component->Components(i));
    }
}

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, 800, 600, clBtnFace)
{
    Visible = false;
    // A form has its own font; ParentFont on asks the server to rebuild its page.
    ParentFont = false;
    Screen()->m_forms.push_back(this);
}

TForm::~TForm()
{
    auto& forms = Screen()->m_forms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (Screen()->ActiveForm() == this)
        Screen()->SetActiveForm(nullptr);
}

void TForm::Show()
{
    Visible = true;
    if (OnShow)
        OnShow(this);
}

void TForm::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    TCloseAction action = caHide;
    if (OnClose) {
        const TCloseEvent handler = OnClose.get();
        handler(this, action);
    }
    Visible = false;
}

void TForm::WindowResized(int clientWidth, int clientHeight)
{
    if (Parent() || Align == alNone)
        return;
    // The page reports what it likes; a form is never sized beyond any real window.
    constexpr int largest = 100000;
    const int width = std::clamp(clientWidth, 0, largest);
    const int height = std::clamp(clientHeight, 0, largest);
    switch (Align) {
    case alTop: SetBounds(0, 0, width, Height); break;
    case alBottom: SetBounds(0, std::max(height - Height, 0), width, Height); break;
    case alLeft: SetBounds(0, 0, Width, height); break;
    case alRight: SetBounds(std::max(width - Width, 0), 0, Width, height); break;
    case alClient: SetBounds(0, 0, width, height); break;
    case alNone: break;
    }
}

int TForm::ExpectAnswer(TDialogResultEvent handler)
{
    const int dialog = ++m_lastDialog;
    m_dialogs.emplace(dialog, std::move(handler));
    return dialog;
}

void TForm::Answer(int dialog, TModalResult result)
{
    const auto it = m_dialogs.find(dialog);
    if (it == m_dialogs.end())
        return;
    const TDialogResultEvent handler = std::move(it->second);
    m_dialogs.erase(it);
    if (handler)
        handler(result);
}

void TForm::PropertyChanged(const void* property)
{
    // The pending script, the expiry and the app library of the page: no control shows them.
    if (property == &HelpFile || property == &SnapBuffer || property == &HelpContext) {
        PageFactChanged();
        return;
    }
    TWinControl::PropertyChanged(property);
}

void TForm::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"FormStyle", "WindowMenu", "Menu", "AlphaBlend", "TransparentColor", "TransparentColorValue",
                           "ScreenSnap", "SnapBuffer", "HelpContext", "HelpFile", "VertScrollBar", "OnShow", "OnHelp",
                           "OnClose"});
}

ActiveFormScope::ActiveFormScope(TForm* form)
    : m_previous(Screen()->ActiveForm())
{
    Screen()->SetActiveForm(form);
}

ActiveFormScope::~ActiveFormScope()
{
    // The form before may have been freed meanwhile. Most scopes had none before them, and
    // the walk over every live form would cost each new page in proportion to their number.
    const auto& forms = Screen()->m_forms;
    const bool live = m_previous && std::find(forms.begin(), forms.end(), m_previous) != forms.end();
    Screen()->SetActiveForm(live ? m_previous : nullptr);
}

TScreen* Screen()
{
    static TScreen* screen = new TScreen;
    return screen;
}

TApplication* Application()
{
    static TApplication* application = new TApplication;
    return application;
}

}  // namespace kivra::hosting
