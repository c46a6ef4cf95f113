#pragma once
// The hosted form model: the component classes that apps and control plug-ins are
// written against. One copy lives in libkyvcl.so so that the server, every app and
// every plug-in share one form list.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#define KY_VCL_API __attribute__((visibility("default")))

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

class TObject;
class TComponent;
class TControl;
class TWinControl;
class TForm;
class TDragDockObject;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TStartDockEvent = std::function<void(TObject* Sender, TDragDockObject*& DragObject)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
using THelpEvent = std::function<bool(std::uint16_t Command, std::intptr_t Data, bool& CallHelp)>;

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
    // Raises std::invalid_argument when another component of the owner has the name.
    void SetName(const std::string& name);
    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    TComponent* Components(int i) const { return m_components.at(static_cast<std::size_t>(i)); }
    // Case-insensitive search among the owned components; nullptr when absent.
    TComponent* FindComponent(std::string_view name) const;

    // Published property lookup by name, without regard to case.
    bool HasProperty(std::string_view name) const;
    std::vector<std::string> PublishedProperties() const;

    std::int32_t DesignInfo = 0;
    std::intptr_t Tag = 0;

protected:
    // Each class adds the names of the properties it publishes after its parent's; names are
    // string literals, so the views stay valid.
    virtual void AddPublished(std::vector<std::string_view>& out) const;

private:
    void insertComponent(TComponent* c);
    void removeComponent(TComponent* c);
    // Gives every unnamed owned component its designer name.
    void nameOwnedComponents();

    mutable std::string m_name;
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};

struct TFont {
    std::string Name = "Tahoma";
    int Size = 9;
    TColor Color = clWindowText;
    bool Bold = false;
    bool Italic = false;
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

    int Left = 0;
    int Top = 0;
    int Width = 100;
    int Height = 25;
    std::string Caption;
    TColor Color = clBtnFace;
    bool Visible = true;
    bool Enabled = true;
    TFont Font;
    std::string Hint;
    std::string HelpKeyword;
    bool ParentCustomHint = true;
    bool ParentFont = true;

    TNotifyEvent OnClick;
    TMouseEvent OnMouseUp;
    TMouseEvent OnMouseDown;
    TStartDockEvent OnStartDock;
    // The form plug-in calls a form's OnEndDock when a file upload of its page has ended.
    TEndDragEvent OnEndDock;

    // Runs OnClick when assigned.
    virtual void Click();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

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

    bool DockSite = false;
    std::intptr_t ParentWindow = 0;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;

private:
    friend class TControl;
    friend void AbandonForm(TForm* form);
    std::vector<TControl*> m_controls;
    std::int64_t m_handle = 0;
};

class KY_VCL_API TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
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

    std::string Caption;
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    std::string Hint;
    TNotifyEvent OnClick;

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

class KY_VCL_API TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner) : TComponent(AOwner) {}
    bool Enabled = true;
    std::uint32_t Interval = 1000;
    TNotifyEvent OnTimer;
    // Runs OnTimer when assigned.
    void Timer();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

struct TControlScrollBar {
    bool Visible = true;
};

enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

class KY_VCL_API TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Makes the form visible and runs OnShow.
    void Show();
    void Hide() { Visible = false; }

    bool ScreenSnap = false;
    std::int32_t SnapBuffer = 0;
    std::intptr_t HelpContext = 0;
    std::string HelpFile;
    bool AlphaBlend = false;
    bool TransparentColor = false;
    TColor TransparentColorValue = clBlack;
    TControlScrollBar VertScrollBar;
    TFormStyle FormStyle = TFormStyle::fsNormal;
    TMainMenu* Menu = nullptr;
    TMenuItem* WindowMenu = nullptr;

    TNotifyEvent OnShow;
    THelpEvent OnHelp;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TButton : public TWinControl {
public:
    explicit TButton(TComponent* AOwner);
};

class KY_VCL_API TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    bool WordWrap = false;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* AOwner);
    std::string Text;
    bool ReadOnly = false;
    bool Password = false;
    TNotifyEvent OnChange;
    // Runs OnChange when assigned.
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TMemo : public TEdit {
public:
    explicit TMemo(TComponent* AOwner);
};

class KY_VCL_API TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);
};

class KY_VCL_API TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    bool Checked = false;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* AOwner);
    std::vector<std::string> Items;
    int ItemIndex = -1;
    std::string Text;
    TNotifyEvent OnChange;
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class KY_VCL_API TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    // Address of the picture as the page should load it (a URL or a path below the program folder).
    std::string Picture;
    bool Stretch = false;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// The process-wide list of hosted forms, in creation order.
class KY_VCL_API TScreen : public TComponent {
public:
    TScreen() : TComponent(nullptr) {}
    int FormCount() const { return static_cast<int>(m_forms.size()); }
    TForm* Forms(int i) const { return m_forms.at(static_cast<std::size_t>(i)); }

private:
    friend class TForm;
    friend void AbandonForm(TForm* form);
    std::vector<TForm*> m_forms;
};

class KY_VCL_API TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}
    std::string Title = "Kivra";
};

// The control whose window handle is allocated and equals handle; nullptr when none.
KY_VCL_API TWinControl* FindControlByHandle(std::int64_t handle);
// Replaces the source of the random numbers window handles are drawn from (a test's source
// may repeat itself); an empty function restores the system's secure source.
KY_VCL_API void SetHandleSource(std::function<std::uint64_t()> source);
// Forgets a form whose code crashed, with every form and control it owns: they leave the
// form list and their handles find nothing more. Nothing of theirs runs or is freed again.
KY_VCL_API void AbandonForm(TForm* form);

// The one screen and application of the process; never freed before exit.
KY_VCL_API TScreen* Screen();
KY_VCL_API TApplication* Application();

}  // namespace kivra::hosting
