// The demo app: a button that counts its clicks, an edit echoed into a label, a timer that
// ticks in the page, the client's screen width, and a file upload.
#include <string>

#include "hosting/Sdk.h"
#include "pagegen/Naming.h"

namespace {

template <class T>
T* place(TForm* form, const char* name, int left, int top, int width, int height)
{
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}

class TForm1 : public TForm {
public:
    TForm1(TComponent* owner, const kivra::sdk::LoadArgs& args)
        : TForm(owner)
        , m_connection(args.connection)
    {
        SetName("Form1");
        Caption = "Kivra Demo";
        SetBounds(0, 0, 480, 300);
        Color = clWhite;
        Font.Name = "Arial";
        Font.Size = 10;

        Button1 = place<TButton>(this, "Button1", 16, 16, 100, 32);
        Button1->Caption = "Click me";
        Button1->OnClick = [this](TObject*) { Label1->Caption = "Clicked " + std::to_string(++m_clicks); };

        Edit1 = place<TEdit>(this, "Edit1", 16, 64, 200, 32);
        Button2 = place<TButton>(this, "Button2", 232, 64, 100, 32);
        Button2->Caption = "Echo";
        Button2->OnClick = [this](TObject*) { Label1->Caption = Edit1->Text; };

        // The page's hidden file input opens once the click's answer arrives.
        Button3 = place<TButton>(this, "Button3", 16, 112, 160, 32);
        Button3->Caption = "Upload a file";
        Button3->OnClick = [this](TObject*) { HelpFile += "this.kyInputClick(\"kivra__inp\");"; };
        OnEndDock = [this](TObject*, TObject*, int, int) {
            Label1->Caption = kivra::pagegen::kyGetProp(*this, "__uploadsource");
        };

        Label1 = place<TLabel>(this, "Label1", 16, 168, 440, 24);
        Label2 = place<TLabel>(this, "Label2", 16, 200, 440, 24);
        Label2->Caption = "Ticks: 0";
        Label3 = place<TLabel>(this, "Label3", 16, 232, 440, 24);

        Timer1 = new TTimer(this);
        Timer1->SetName("Timer1");
        Timer1->Interval = 1000;
        Timer1->OnTimer = [this](TObject*) { Label2->Caption = "Ticks: " + std::to_string(++m_ticks); };

        // The page reports the client's screen when it starts and after each resize.
        OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int X, int) {
            Label3->Caption = "Screen width: " + std::to_string(X);
        };
    }

    TButton* Button1;
    TEdit* Edit1;
    TButton* Button2;
    TButton* Button3;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TTimer* Timer1;

private:
    int m_clicks = 0;
    int m_ticks = 0;
    // The native handle of the database connection this instance was given (may be null).
    [[maybe_unused]] void* m_connection;
};

}  // namespace

KIVRA_APP(TForm1)
