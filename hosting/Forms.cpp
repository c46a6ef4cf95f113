// Forms, the screen that lists them and the application that owns every page's form.
#include "hosting/Vcl.h"

#include <algorithm>
#include <stdexcept>

#include "hosting/ClassFacts.h"
#include "hosting/EraseOnce.h"
#include "hosting/Handles.h"

namespace kivra::hosting {

namespace {

// Forms that cover their page now (a box's answer owed, or shown by ShowModal and not closed).
// While none does anywhere, no event looks through its page's forms for one.
int coveringForms = 0;
std::uint64_t modalsShown = 0;

bool covers(const TForm& form)
{
    return form.AnswerOwed() || form.ModalShowing();
}

// Counts a form in or out as the change made in this scope starts or ends its cover.
class CoverChange {
public:
    explicit CoverChange(const TForm& form)
        : m_form(form)
        , m_before(covers(form))
    {
    }
    ~CoverChange() { coveringForms += static_cast<int>(covers(m_form)) - static_cast<int>(m_before); }
    CoverChange(const CoverChange&) = delete;
    CoverChange& operator=(const CoverChange&) = delete;

private:
    const TForm& m_form;
    bool m_before;
};

}  // namespace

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
    // A form freed while placed in a page leaves that page: it is rebuilt without it. While
    // its parent is being freed itself, the parent already let go of it.
    if (TWinControl* parent = Parent()) {
        if (TForm* page = PageFormOf(*parent))
            page->MarkPageStale();
    }
    if (covers(*this))
        --coveringForms;
    eraseOnce(Screen()->m_forms, static_cast<TForm*>(this));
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

int TForm::ExpectAnswer(TDialogResultEvent handler, std::vector<TModalResult> offered)
{
    const CoverChange change(*this);
    const int dialog = ++m_lastDialog;
    m_dialogs.emplace(dialog, OwedAnswer{std::move(handler), std::move(offered)});
    return dialog;
}

bool TForm::Offered(int dialog, TModalResult result) const
{
    const auto it = m_dialogs.find(dialog);
    return it != m_dialogs.end()
           && std::find(it->second.offered.begin(), it->second.offered.end(), result) != it->second.offered.end();
}

bool TForm::Answer(int dialog, TModalResult result, std::string text)
{
    // A box answers only with its own buttons: a Yes/No box's handler never sees mrOk.
    if (!Offered(dialog, result))
        return false;
    TDialogResultEvent handler;
    {
        const CoverChange change(*this);
        const auto it = m_dialogs.find(dialog);
        handler = std::move(it->second.handler);
        m_dialogs.erase(it);
    }
    m_answerText = std::move(text);
    if (handler)
        handler(result);
    m_answerText.clear();
    return true;
}

TForm* PageFormOf(TControl& c)
{
    TControl* top = &c;
    while (top->Parent())
        top = top->Parent();
    return dynamic_cast<TForm*>(top);
}

void ShowModal(TForm* form, TDialogResultEvent OnClose)
{
    TForm* active = Screen()->ActiveForm();
    if (!active)
        throw std::logic_error("ShowModal runs only in an event of a page");
    TForm* page = PageFormOf(*active);
    if (!form || !page || form == page)
        throw std::logic_error("ShowModal cannot show a page's own form over itself");
    // The page's update statements cover the forms its form owns, directly or through another.
    bool owned = false;
    for (const TComponent* owner = form->Owner(); owner && !owned; owner = owner->Owner())
        owned = owner == page;
    if (!owned)
        throw std::logic_error("ShowModal: " + form->Name() + " must be owned by the page's form " + page->Name()
                               + " or by a form it owns");
    if (form->ModalShowing())
        throw std::logic_error("ShowModal: " + form->Name() + " is shown already");
    if (form->Parent() != page)
        form->SetParent(page);
    if (!form->m_modal) {
        // Its page shows it as a dialog from now on, which takes a page built anew.
        form->m_modal = true;
        page->MarkPageStale();
    }
    // A dialog shown again starts without the result that closed it last time.
    form->ModalResult = mrNone;
    {
        const CoverChange change(*form);
        form->m_onModalClose = OnClose ? std::move(OnClose) : [](TModalResult) {};
    }
    form->m_modalShown = ++modalsShown;
    form->Show();
}

int CloseFinishedModals(TForm& page)
{
    int closed = 0;
    // Each round closes one dialog; a handler that shows and ends dialogs without end is cut off.
    for (int round = 0; round < 1000; ++round) {
        TForm* finished = nullptr;
        for (int i = 0; i < page.ControlCount() && !finished; ++i) {
            auto* form = dynamic_cast<TForm*>(page.Controls(i));
            if (form && form->ModalShowing() && form->ModalResult != mrNone)
                finished = form;
        }
        if (!finished)
            break;
        const TModalResult result = finished->ModalResult;
        TDialogResultEvent handler;
        {
            const CoverChange change(*finished);
            handler = std::move(finished->m_onModalClose);
            finished->m_onModalClose = nullptr;
        }
        finished->Hide();
        ++closed;
        // The handler runs as the page's own, and may free the form.
        ActiveFormScope active(&page);
        handler(result);
    }
    return closed;
}

int DropModals(TForm& page)
{
    int dropped = 0;
    for (int i = 0; i < page.ControlCount(); ++i) {
        auto* form = dynamic_cast<TForm*>(page.Controls(i));
        if (form && form->ModalShowing()) {
            const CoverChange change(*form);
            form->m_onModalClose = nullptr;
            ++dropped;
        }
    }
    return dropped;
}

TPageCover PageCover(TForm& page)
{
    TPageCover cover;
    if (coveringForms == 0)
        return cover;
    // The page's forms: itself and every form placed in it, at any depth.
    std::vector<TWinControl*> pending{&page};
    while (!pending.empty()) {
        TWinControl* control = pending.back();
        pending.pop_back();
        if (auto* form = classCast<TForm>(control)) {
            cover.Box = cover.Box || form->AnswerOwed();
            if (form->ModalShowing() && (!cover.Dialog || form->m_modalShown > cover.Dialog->m_modalShown))
                cover.Dialog = form;
        }
        for (int i = 0; i < control->ControlCount(); ++i)
            if (auto* inner = classCast<TWinControl>(control->Controls(i)))
                pending.push_back(inner);
    }
    return cover;
}

void TForm::PropertyChanged(const void* property)
{
    // The pending script, the expiry and the app library of the page: no control shows them.
    if (property == &HelpFile || property == &SnapBuffer || property == &HelpContext) {
        PageFactChanged();
        return;
    }
    TWinControl::PropertyChanged(property);
    if (property == &ActiveControl && ActiveControl.get())
        ActiveControl.get()->SetFocus();
    // The menu bar comes and goes with the page's markup, and moves the client area.
    if (property == &Menu) {
        if (TForm* page = PageFormOf(*this))
            page->MarkPageStale();
        AlignControls();
    }
}

int TForm::ClientTop() const
{
    return Menu.get() ? kMenuBarHeight : 0;
}

void TForm::AdjustClientRect(int& /*left*/, int& /*top*/, int& /*right*/, int& bottom) const
{
    bottom -= ClientTop();
}

void TForm::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"FormStyle", "WindowMenu", "Menu", "AlphaBlend", "TransparentColor", "TransparentColorValue",
                           "ScreenSnap", "SnapBuffer", "HelpContext", "HelpFile", "VertScrollBar", "OnShow", "OnHelp",
                           "OnClose", "ActiveControl"});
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
