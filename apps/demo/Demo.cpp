// The demo app: a button that counts its clicks, an edit echoed into a label, a timer that
// ticks in the page, the client's screen width, a file upload, and a row of its database.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "hosting/Sdk.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Naming.h"

namespace {

// The server lends the native handle of whichever database config.json names. The demo
// reads it as SQLite, the shipped database, only when that is the one named.
bool sqliteConfigured()
{
    kivra::pagegen::Json config;
    // Instances are created with the program folder as the current directory.
    if (kivra::pagegen::kyLoadJsonFile(config, "config.json") != 0 || !config["connectionstring"].isString())
        return false;
    std::string text = config["connectionstring"].str();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.starts_with("driverid=sqlite;") || text.find(";driverid=sqlite;") != std::string::npos;
}

// The first row of the table "greeting", which gets one row when it has none.
std::string greeting(void* connection)
{
    if (!connection || !sqliteConfigured())
        return "no database";
    auto* db = static_cast<sqlite3*>(connection);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS greeting(text TEXT NOT NULL);"
                 "INSERT INTO greeting(text) SELECT 'Hello from SQLite' WHERE NOT EXISTS (SELECT 1 FROM greeting);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string row = "no row";
    if (sqlite3_prepare_v2(db, "SELECT text FROM greeting ORDER BY rowid LIMIT 1", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        row = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return row;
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
        , m_connection(args.connection)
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
        Label4->Caption = "Database: " + greeting(m_connection);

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
    // The native handle of the database connection this instance was given (may be null).
    void* m_connection;
};

}  // namespace

KIVRA_APP(TForm1)
