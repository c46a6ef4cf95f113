// The demo app: a button that counts its clicks, an edit echoed into a label, a timer that
// ticks in the page, the client's screen width, a file upload, and an item of its database.
#include <string>

#include "hosting/Sdk.h"
#include "pagegen/Naming.h"

namespace {

// The demo's item 1, read through the query API from whichever database config.json names.
// A database without the demo's table gets it, with one item.
std::string itemName(const kivra::sdk::Database& db)
{
    if (!db.connected())
        return "no database";
    const char* query = "select name from items where id = ?";
    try {
        const auto rows = db.query(query, {1});
        return rows.empty() ? "no item" : rows[0]["name"].str();
    } catch (const kivra::sdk::DatabaseError& missingTable) {
        try {
            db.query("create table items (id integer not null primary key, name varchar(100) not null)");
            db.query("insert into items (id, name) values (?, ?)", {1, "Hello from the database"});
            return db.query(query, {1})[0]["name"].str();
        } catch (const kivra::sdk::DatabaseError&) {
            return missingTable.what();
        }
    }
}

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
    {
        SetName("Form1");
        Caption = "Kivra Demo";
        SetBounds(0, 0, 480, 330);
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
        Label4 = place<TLabel>(this, "Label4", 16, 264, 440, 24);
        Label4->Caption = "Database: " + itemName(args.database());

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
    TLabel* Label4;
    TTimer* Timer1;

private:
    int m_clicks = 0;
    int m_ticks = 0;
};

}  // namespace

KIVRA_APP(TForm1)
