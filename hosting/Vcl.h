#pragma once
// The hosted form model: the component classes that apps and control plug-ins are
// written against. One copy lives in libkyvcl.so so that the server, every app and
// every plug-in share one form list.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "hosting/Published.h"
#include "hosting/Strings.h"

namespace kivra::hosting {

using TColor = std::int32_t;

// Plain colours are $00BBGGRR; system colours carry the high byte 0xFF and an index.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);

// Resolves system colours to their current RGB value ($00BBGGRR).
KY_VCL_API TColor ColorToRGB(TColor color);

enum TShiftStateFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};
using TShiftState = unsigned;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Where a control lies in its parent: placed by its own bounds (alNone) or along one side
// of the room its aligned siblings left, filling the rest (alClient).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The answer of a message box (MessageDlg) or of a form shown with ShowModal.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;

// What OnClose may ask for; the page is gone either way, so the server frees the form as usual.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TObject;
class TComponent;
class TControl;
class TWinControl;
class TForm;
class TDragDockObject;
class TPopupMenu;
struct TPageCover;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TStartDockEvent = std::function<void(TObject* Sender, TDragDockObject*& DragObject)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using THelpEvent = std::function<bool(std::uint16_t Command, std::intptr_t Data, bool& CallHelp)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TDialogResultEvent = std::function<void(TModalResult Result)>;
// A key went down or up in the page: Key is its code as desktop code knows it (VK_RETURN 13,
// VK_ESCAPE 27, 'A' 65, the digits 48 to 57), Shift holds ssShift, ssAlt and ssCtrl.
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
// A character was typed in the page (a code point). Changing Key changes nothing in the page,
// which has taken the key already.
using TKeyPressEvent = std::function<void(TObject* Sender, char32_t& Key)>;

KY_VCL_API void ShowModal(TForm* form, TDialogResultEvent OnClose);
KY_VCL_API int CloseFinishedModals(TForm& page);
KY_VCL_API int DropModals(TForm& page);

class KY_VCL_API TObject {
public:
    virtual ~TObject();
    // The class name of the most derived class ("TForm1"), without namespaces.
    std::string ClassName() const;
    // The class names from this object's class up to "TObject".
    std::vector<std::string> ClassChain() const;
    bool InheritsFrom(std::string_view className) const;
};

class TDragDockObject : public TObject {};

class KY_VCL_API TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // The name; a component left unnamed gets one the first time it is asked for, the way a
    // form designer gives it: a form its class name without the leading T ("TOrdersForm" ->
    // "OrdersForm"), any other component that and the next free number among its owner's
    // components ("Button1", "Button2"), given in creation order.
    const std::string& Name() const;
    // Raises std::invalid_argument when the name is not an identifier (a letter or "_", then
    // letters, digits and "_"; the page uses it in ids and script) or another component of
    // the owner has it. An empty name leaves the component unnamed.
    void SetName(const std::string& name);
    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int i) const { return m_components.at(static_cast<std::size_t>(i)); }
    // Case-insensitive search among the owned components; nullptr when absent.
    TComponent* FindComponent(std::string_view name) const;

    // Published property lookup by name, without regard to case.
    bool HasProperty(std::string_view name) const;
    std::vector<std::string> PublishedProperties() const;

    // Counts the changes of this component's published properties, its lines and its place
    // among parents and children: compare two readings to learn whether it changed between them.
    // Every change takes the next reading of one clock of the process, so a component made
    // after a reading was taken reads later than it too.
    std::uint64_t ChangeCount() const { return m_changeCount; }
    // The same without the writes of the properties in which the server keeps a page's facts
    // (Hint; a form's HelpFile, SnapBuffer and HelpContext): what the component's children and
    // owned components can show of it.
    std::uint64_t ShapeCount() const { return m_shapeCount; }
    // Counts a change the component cannot see itself (state kept outside its properties).
    void Changed();

    Published<std::int32_t> DesignInfo{this, 0};
    Published<std::intptr_t> Tag{this, 0};

protected:
    // Each class adds the names of the properties it publishes after its parent's; names are
    // string literals, so the views stay valid.
    virtual void AddPublished(std::vector<std::string_view>& out) const;
    // Called after a write changed the property at address property.
    virtual void PropertyChanged(const void* property);
    // Counts a change of a property that keeps a page's facts (ChangeCount, not ShapeCount).
    void PageFactChanged();

private:
    friend void kyPropertyChanged(TComponent* owner, const void* property);
    friend void AbandonForm(TForm* form);
    void insertComponent(TComponent* c);
    void removeComponent(TComponent* c);
    // Gives every unnamed owned component its designer name.
    void nameOwnedComponents();

    mutable std::string m_name;
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
    std::uint64_t m_changeCount = 0;
    std::uint64_t m_shapeCount = 0;
};

// A control's font; its values count as the control's properties.
class KY_VCL_API TFont {
public:
    explicit TFont(TComponent* owner)
        : Name(owner, "Tahoma")
        , Size(owner, 9)
        , Color(owner, clWindowText)
        , Bold(owner, false)
        , Italic(owner, false)
    {
    }
    TFont(const TFont&) = delete;
    // Takes over the other font's values.
    TFont& operator=(const TFont& other);

    Published<std::string> Name;
    Published<int> Size;
    Published<TColor> Color;
    Published<bool> Bold;
    Published<bool> Italic;
};

class KY_VCL_API TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return m_parent; }
    // Moves the control into the new parent's control list (at its end).
    void SetParent(TWinControl* parent);

    int ClientWidth() const { return Width; }
    int ClientHeight() const { return Height; }
    void SetClientWidth(int v) { Width = v; }
    void SetClientHeight(int v) { Height = v; }
    void SetBounds(int left, int top, int width, int height);

    Published<int> Left{this, 0};
    Published<int> Top{this, 0};
    Published<int> Width{this, 100};
    Published<int> Height{this, 25};
    Published<TAlign> Align{this, alNone};
    Published<std::string> Caption{this};
    Published<TColor> Color{this, clBtnFace};
    Published<bool> Visible{this, true};
    Published<bool> Enabled{this, true};
    TFont Font{this};
    // The author's text, or the hint properties written out as a JSON object once the server
    // (a form's page facts) or setHintProperty wrote them there.
    Published<std::string> Hint{this};
    // Shows the Hint as the control's tooltip in the page, the text the author last wrote
    // there; read when the page is built, and the tooltip follows the author's writes.
    Published<bool> ShowHint{this, false};
    Published<std::string> HelpKeyword{this};
    Published<bool> ParentCustomHint{this, true};
    Published<bool> ParentFont{this, true};
    // Opened at the pointer by a right click on the control, or by the context-menu key or
    // Shift+F10 while it has the focus. A menu that is freed leaves the controls of its owner.
    Published<TPopupMenu*> PopupMenu{this, nullptr};

    // Secret keeps the control's values out of the log: while the log is on, a value posted
    // for it and the statements that send its state to the page are written as "***". An edit
    // or memo with Password on is secret whatever this says. Not published: the page shows
    // nothing of it.
    bool Secret = false;
    // The name a screen reader gives an edit, a list, a picker or a button without a caption,
    // whose shown text is not their name. A label whose FocusControl is the control names it
    // as well; AccessibleName goes first. Written into the page when it is built.
    std::string AccessibleName;

    PublishedEvent<TNotifyEvent> OnClick{this};
    PublishedEvent<TNotifyEvent> OnDblClick{this};
    PublishedEvent<TMouseEvent> OnMouseUp{this};
    PublishedEvent<TMouseEvent> OnMouseDown{this};
    PublishedEvent<TStartDockEvent> OnStartDock{this};
    // The form plug-in calls a form's OnEndDock when a file upload of its page has ended.
    PublishedEvent<TEndDragEvent> OnEndDock{this};

    // Runs OnClick when assigned.
    virtual void Click();
    // Runs OnDblClick when assigned.
    void DblClick();

protected:
    // For classes with a size and colour of their own: the control starts with them, so that
    // building a form spends no change notice on values nobody has seen yet.
    TControl(TComponent* AOwner, int width, int height, TColor color);
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;
    // Whether the write at property moved, sized, showed or hid the control.
    bool IsBoundsProperty(const void* property) const;

private:
    friend class TWinControl;
    TWinControl* m_parent = nullptr;
};

class KY_VCL_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    TControl* Controls(int i) const { return m_controls.at(static_cast<std::size_t>(i)); }

    // The window handle, created when first asked for: an unpredictable positive number
    // below 2^53, unique among live handles.
    std::int64_t Handle();
    bool HandleAllocated() const { return m_handle != 0; }

    // Places the aligned child controls in this control's client room: alTop ones from the
    // top down, then alBottom from the bottom up, alLeft, alRight, and alClient in what is
    // left, each kind in control order; hidden controls take no room. Runs by itself
    // whenever a child, its alignment or this control's size changes.
    virtual void AlignControls();
    // How far below the top of the control's box its client area starts, where its children's
    // Top counts from: a form's menu bar lies above it.
    virtual int ClientTop() const { return 0; }

    Published<bool> DockSite{this, false};
    std::intptr_t ParentWindow = 0;
    // The page's tab order: controls with a TabOrder (0 and up) come first, in its order, then
    // the others in page order; TabStop false leaves the control out. -1: no order of its own.
    Published<int> TabOrder{this, -1};
    Published<bool> TabStop{this, true};

    // Keys in the page while the control has the focus; each is posted only when assigned
    // before the page is built (edits and memos).
    PublishedEvent<TKeyEvent> OnKeyDown{this};
    PublishedEvent<TKeyEvent> OnKeyUp{this};
    PublishedEvent<TKeyPressEvent> OnKeyPress{this};
    // Each runs its event when assigned.
    void KeyDown(std::uint16_t key, TShiftState shift);
    void KeyUp(std::uint16_t key, TShiftState shift);
    void KeyPress(char32_t key);

    // Moves the browser's focus to the control once the answer to the current event, or the
    // new page, has arrived.
    void SetFocus();

protected:
    // Starts with its own size and colour (see TControl).
    TWinControl(TComponent* AOwner, int width, int height, TColor color);
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;
    // The room aligned children share, inside the control's own coordinates.
    virtual void AdjustClientRect(int& left, int& top, int& right, int& bottom) const;

private:
    friend class TControl;
    friend void AbandonForm(TForm* form);
    std::vector<TControl*> m_controls;
    std::int64_t m_handle = 0;
    bool m_aligning = false;
};

class KY_VCL_API TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

protected:
    // Starts with its own size and colour (see TControl).
    TGraphicControl(TComponent* AOwner, int width, int height, TColor color)
        : TControl(AOwner, width, height, color)
    {
    }
};

class KY_VCL_API TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
    ~TMenuItem() override;
    // Adds a sub-item; the owner still frees it.
    void Add(TMenuItem* item);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem* Items(int i) const { return m_items.at(static_cast<std::size_t>(i)); }
    TMenuItem* Parent() const { return m_parent; }
    void Click();

    Published<std::string> Caption{this};
    Published<bool> Enabled{this, true};
    Published<bool> Visible{this, true};
    Published<bool> Checked{this, false};
    Published<std::string> Hint{this};
    PublishedEvent<TNotifyEvent> OnClick{this};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

private:
    std::vector<TMenuItem*> m_items;
    TMenuItem* m_parent = nullptr;
};

class KY_VCL_API TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    // The root item; its sub-items are the menu bar entries.
    TMenuItem* Items() const { return m_items; }

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

private:
    TMenuItem* m_items;
};

// A menu opened over a control whose PopupMenu it is; its items are the root item's sub-items
// (their own sub-items are not shown). The page opens it by itself, at once, and posts only
// the click on an item, which runs the item's OnClick.
class KY_VCL_API TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    TMenuItem* Items() const { return m_items; }

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

private:
    TMenuItem* m_items;
};

// The item a page posts by its position path under root ("2", or "0-1" for the second item of
// the first): nullptr when there is none, or when it or an item above it is hidden, disabled
// or a separator (caption "-"), which the page does not let anyone choose; why then says which.
KY_VCL_API TMenuItem* FindMenuItem(TMenuItem& root, std::string_view path, std::string* why = nullptr);

// Runs in the page, which posts each tick. Enabled reads true while it runs there; writing
// false stops it in the page, true starts it, and a new Interval restarts it at that pace.
// DesignInfo 1 marks a timer the page runs; an app that writes DesignInfo 0 stops it too.
class KY_VCL_API TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner) : TComponent(AOwner) {}
    Published<bool> Enabled{this, true};
    Published<std::uint32_t> Interval{this, 1000};
    PublishedEvent<TNotifyEvent> OnTimer{this};
    // Runs OnTimer when assigned.
    void Timer();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    // Keeps Enabled and the page's mark in step, whichever of them the app writes.
    void PropertyChanged(const void* property) override;
};

struct TControlScrollBar {
    explicit TControlScrollBar(TComponent* owner)
        : Visible(owner, true)
    {
    }
    Published<bool> Visible;
};

enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

// The height of a form's menu bar in the page, its bottom border included.
inline constexpr int kMenuBarHeight = 61;

class KY_VCL_API TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Makes the form visible and runs OnShow.
    void Show();
    void Hide() { Visible = false; }
    // Runs OnClose and hides the form, once in the form's life: the server closes an
    // instance's form when its page goes away or it expires.
    void Close();
    bool Closed() const { return m_closed; }
    // A top form aligned to its page follows the page's window: the server reports the
    // window's client size here.
    void WindowResized(int clientWidth, int clientHeight);
    // The form's menu bar, shown while Menu is set, lies above its client area.
    int ClientTop() const override;

    // Message boxes whose answer the page still owes (MessageDlg, InputQuery): Expect keeps
    // the handler and the answers the box offers (its buttons), and answers the number the
    // page reports back; Answer runs and forgets it, and answers whether it did: a number that
    // is not owed, or an answer the box did not offer, does nothing. An answer may carry text
    // (an input box's), which AnswerText holds while its handler runs.
    int ExpectAnswer(TDialogResultEvent handler, std::vector<TModalResult> offered);
    bool Offered(int dialog, TModalResult result) const;
    bool Answer(int dialog, TModalResult result, std::string text = {});
    const std::string& AnswerText() const { return m_answerText; }
    // A message box of this form waits for its answer.
    bool AnswerOwed() const { return !m_dialogs.empty(); }

    // Shown over its page as a dialog by ShowModal (and kept as one once hidden again).
    bool Modal() const { return m_modal; }
    // Shown by ShowModal and not closed yet.
    bool ModalShowing() const { return m_modal && m_onModalClose != nullptr; }
    // What closes a form shown by ShowModal: a value other than mrNone, set by a handler or
    // by a button's own ModalResult, closes it once the event's handlers have run.
    TModalResult ModalResult = mrNone;

    // The forms inside this one changed since its page was built (a form was placed in it,
    // taken out, freed, or shown as a dialog for the first time): its page must be rebuilt.
    // A form whose page was never built is never stale.
    bool PageStale() const { return m_pageStale; }
    void MarkPageStale() { m_pageStale = m_pageStale || m_pageBuilt; }
    // The page generator built this form's page.
    void PageBuilt()
    {
        m_pageBuilt = true;
        m_pageStale = false;
    }

    Published<bool> ScreenSnap{this, false};
    Published<std::int32_t> SnapBuffer{this, 0};
    Published<std::intptr_t> HelpContext{this, 0};
    Published<std::string> HelpFile{this};
    Published<bool> AlphaBlend{this, false};
    Published<bool> TransparentColor{this, false};
    Published<TColor> TransparentColorValue{this, clBlack};
    TControlScrollBar VertScrollBar{this};
    Published<TFormStyle> FormStyle{this, TFormStyle::fsNormal};
    Published<TMainMenu*> Menu{this, nullptr};
    Published<TMenuItem*> WindowMenu{this, nullptr};
    // The control that has the focus: writing it moves the browser's focus there (SetFocus).
    Published<TWinControl*> ActiveControl{this, nullptr};

    // Names of message fields whose values the log writes as "***" in every message to this
    // form, such as "v" while the page answers a password prompt of an "interaction"; names
    // match without regard to case. Not published.
    std::vector<std::string> SecretFields;

    PublishedEvent<TNotifyEvent> OnShow{this};
    PublishedEvent<THelpEvent> OnHelp{this};
    PublishedEvent<TCloseEvent> OnClose{this};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;
    // Aligned controls share what the menu bar leaves of the form.
    void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;

private:
    friend void ShowModal(TForm* form, TDialogResultEvent OnClose);
    friend int CloseFinishedModals(TForm& page);
    friend int DropModals(TForm& page);
    friend TPageCover PageCover(TForm& page);
    struct OwedAnswer {
        TDialogResultEvent handler;
        std::vector<TModalResult> offered;
    };
    std::map<int, OwedAnswer> m_dialogs;
    // When it was last shown by ShowModal, counted over every dialog: the latest lies on top.
    std::uint64_t m_modalShown = 0;
    int m_lastDialog = 0;
    bool m_closed = false;
    bool m_modal = false;
    bool m_pageStale = false;
    bool m_pageBuilt = false;
    std::string m_answerText;
    TDialogResultEvent m_onModalClose;
};

// The form at the top of c's parents when it is a form (the page's form of an app instance
// and of the forms placed in it); nullptr otherwise.
KY_VCL_API TForm* PageFormOf(TControl& c);

// Shows form as a modal dialog over the page whose event runs (Screen()->ActiveForm()): it is
// placed in that page's form, shown, and OnClose(result) runs in the event that closes it
// (its ModalResult set, a button with a ModalResult clicked, or the dialog's close box: mrCancel).
// The form must be owned by the page's form or by a form it owns. Raises std::logic_error
// outside an event, for the page's own form and for a form owned elsewhere.
KY_VCL_API void ShowModal(TForm* form, TDialogResultEvent OnClose);
// Closes every dialog of page whose ModalResult was set, running each OnClose in turn (which
// may show another); answers how many closed. The server calls it after each event.
KY_VCL_API int CloseFinishedModals(TForm& page);
// Forgets the dialogs shown in page without running their OnClose (the page went away);
// answers how many there were.
KY_VCL_API int DropModals(TForm& page);

// What covers a page's forms: a message box whose answer one of them owes (Box), and the
// dialog shown by ShowModal last of those open (Dialog, nullptr when none). While a box is
// open the page takes nothing but its answer; while a dialog is, nothing beneath it.
struct TPageCover {
    bool Box = false;
    TForm* Dialog = nullptr;
};
KY_VCL_API TPageCover PageCover(TForm& page);

class KY_VCL_API TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
    // Set on a button of a dialog form: a click sets the form's ModalResult to it before
    // OnClick runs, which closes the dialog with it (OnClick may set mrNone to keep it open).
    TModalResult ModalResult = mrNone;
    void Click() override;
    // Enter (Default) or Esc (Cancel) pressed in the button's form clicks it, while it is
    // shown and enabled; Enter in a memo stays a line break. Read when the page is built.
    Published<bool> Default{this, false};
    Published<bool> Cancel{this, false};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    Published<bool> WordWrap{this, false};
    // The control the label names for a screen reader (an edit, a list, a picker on its form);
    // written into the page when it is built. Clear it before freeing that control.
    TWinControl* FocusControl = nullptr;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// What edits and memos share: the text is theirs to keep, the page reports changes and focus.
class KY_VCL_API TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* AOwner);
    Published<bool> ReadOnly{this, false};
    Published<bool> Password{this, false};
    // The user changed the text (the page reports it when the control loses the focus or
    // Enter is pressed); not run for the app's own writes.
    PublishedEvent<TNotifyEvent> OnChange{this};
    // The control got or lost the keyboard focus in the page.
    PublishedEvent<TNotifyEvent> OnEnter{this};
    PublishedEvent<TNotifyEvent> OnExit{this};
    // Each runs its event when assigned.
    void Change();
    void DoEnter();
    void DoExit();

protected:
    // Starts with its own size (see TControl).
    TCustomEdit(TComponent* AOwner, int width, int height);
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* AOwner);
    Published<std::string> Text{this};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// A memo's Text and its Lines are one content: Text is the lines joined with "\n".
class KY_VCL_API TMemo : public TCustomEdit {
public:
    explicit TMemo(TComponent* AOwner);
    TStrings Lines{this};
    TStringsText Text{&Lines};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
};

class KY_VCL_API TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    Published<bool> Checked{this, false};
    // The user checked or cleared the box; runs before OnClick.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// csDropDownList: the user picks one of the items; csDropDown: the user may also type a
// text of their own. A combo box is a list unless Style says otherwise.
enum TComboBoxStyle { csDropDown, csDropDownList };

// ItemIndex and Text follow each other: choosing an item makes Text its text, and a Text
// that is one of the items (letter case aside) chooses it. A list's Text is always an item's
// or empty; an editable combo keeps any Text, with ItemIndex -1 when it is none of them.
class KY_VCL_API TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    TStrings Items{this};
    Published<int> ItemIndex{this, -1};
    Published<std::string> Text{this};
    // Read when the page is built.
    Published<TComboBoxStyle> Style{this, csDropDownList};
    // The user chose an item, or typed a text into an editable combo.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;

private:
    bool m_following = false;
};

class KY_VCL_API TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    // Address of the picture as the page should load it (a URL or a path below the program folder).
    Published<std::string> Picture{this};
    Published<bool> Stretch{this, false};

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// The process-wide list of hosted forms, in creation order.
class KY_VCL_API TScreen : public TComponent {
public:
    TScreen() : TComponent(nullptr) {}
    int FormCount() const { return static_cast<int>(m_forms.size()); }
    TForm* Forms(int i) const { return m_forms.at(static_cast<std::size_t>(i)); }
    // The form whose page the server is answering (its event, start or close runs), so that
    // ShowMessage knows where to show; nullptr between requests.
    TForm* ActiveForm() const { return m_activeForm; }
    void SetActiveForm(TForm* form) { m_activeForm = form; }

private:
    friend class TForm;
    friend void AbandonForm(TForm* form);
    friend class ActiveFormScope;
    std::vector<TForm*> m_forms;
    TForm* m_activeForm = nullptr;
};

class KY_VCL_API TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}
    std::string Title = "Kivra";
};

// Makes a form the screen's active form for one scope and puts back the one before.
class KY_VCL_API ActiveFormScope {
public:
    explicit ActiveFormScope(TForm* form);
    ~ActiveFormScope();
    ActiveFormScope(const ActiveFormScope&) = delete;
    ActiveFormScope& operator=(const ActiveFormScope&) = delete;

private:
    TForm* m_previous;
};

// The control whose window handle is allocated and equals handle; nullptr when none.
KY_VCL_API TWinControl* FindControlByHandle(std::int64_t handle);
// Replaces the source of the random numbers window handles are drawn from (a test's source
// may repeat itself); an empty function restores the system's secure source.
KY_VCL_API void SetHandleSource(std::function<std::uint64_t()> source);
// Forgets a form whose code crashed, with every form and control it owns: they leave the
// form list and their owner, and their handles find nothing more. Nothing of theirs runs or
// is freed again.
KY_VCL_API void AbandonForm(TForm* form);

// The one screen and application of the process; never freed before exit.
KY_VCL_API TScreen* Screen();
KY_VCL_API TApplication* Application();

}  // namespace kivra::hosting
