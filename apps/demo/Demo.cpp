// The demo app: a button that counts its clicks, an edit echoed into a label, a timer that
// ticks in the page, the client's screen width, a file upload, an item of its database and a
// grid of all its items;
// on a second tab a list, a grid, radio buttons, a date, a spin edit driving a progress
// bar, and message boxes.
#include <algorithm>
#include <string>

#include "hosting/Sdk.h"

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

// Every item, a row each under a header of the query's column names, the way a grid bound to
// a query shows it. A failing query leaves the header alone and says why in the first row.
void fillItemsGrid(TStringGrid& grid, const kivra::sdk::Database& db)
{
    grid.ColCount = 2;
    grid.RowCount = 2;
    grid.Cells[0][0] = "id";
    grid.Cells[1][0] = "name";
    if (!db.connected())
        return;
    try {
        const auto rows = db.query("select id, name from items where id >= ? order by id", {1});
        grid.RowCount = std::max(2, static_cast<int>(rows.size()) + 1);
        for (std::size_t col = 0; col < rows.columns().size(); ++col)
            grid.Cells[static_cast<int>(col)][0] = rows.columns()[col];
        for (std::size_t row = 0; row < rows.size(); ++row)
            for (std::size_t col = 0; col < rows[row].size(); ++col)
                grid.Cells[static_cast<int>(col)][static_cast<int>(row) + 1] = rows[row][col].str();
    } catch (const kivra::sdk::DatabaseError& failed) {
        grid.Cells[1][1] = failed.what();
    }
}

template <class T>
T* place(TForm* form, TWinControl* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(parent);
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
        SetBounds(0, 0, 560, 380);
        Color = clWhite;
        Font.Name = "Arial";
        Font.Size = 10;

        PageControl1 = place<TPageControl>(this, this, "PageControl1", 0, 0, 0, 0);
        PageControl1->Align = alClient;
        auto* basics = place<TTabSheet>(this, PageControl1, "TabSheet1", 0, 0, 0, 0);
        basics->Caption = "Basics";
        auto* more = place<TTabSheet>(this, PageControl1, "TabSheet2", 0, 0, 0, 0);
        more->Caption = "More controls";
        addMoreControls(more);

        Button1 = place<TButton>(this, basics, "Button1", 16, 16, 100, 32);
        Button1->Caption = "Click me";
        Button1->OnClick = [this](TObject*) { Label1->Caption = "Clicked " + std::to_string(++m_clicks); };

        Edit1 = place<TEdit>(this, basics, "Edit1", 16, 64, 200, 32);
        // A screen reader reads this as the edit's name: the page shows no label beside it.
        Edit1->AccessibleName = "Text to echo";
        Button2 = place<TButton>(this, basics, "Button2", 232, 64, 100, 32);
        Button2->Caption = "Echo";
        Button2->OnClick = [this](TObject*) { Label1->Caption = Edit1->Text; };

        // The browser's file chooser opens once the click's answer arrives; the stored file's
        // name as the client gave it is shown.
        Button3 = place<TButton>(this, basics, "Button3", 16, 112, 160, 32);
        Button3->Caption = "Upload a file";
        Uploader = new TOpenDialog(this);
        Uploader->SetName("Uploader");
        Uploader->OnUpload = [this](TObject*, const std::string&, const std::string& fileName) {
            Label1->Caption = fileName;
        };
        Button3->OnClick = [this](TObject*) { Uploader->Execute(); };

        Label1 = place<TLabel>(this, basics, "Label1", 16, 168, 440, 24);
        Label2 = place<TLabel>(this, basics, "Label2", 16, 200, 440, 24);
        Label2->Caption = "Ticks: 0";
        Label3 = place<TLabel>(this, basics, "Label3", 16, 232, 440, 24);
        Label4 = place<TLabel>(this, basics, "Label4", 16, 264, 440, 24);
        Label4->Caption = "Database: " + itemName(args.database());
        ItemsGrid = place<TStringGrid>(this, basics, "ItemsGrid", 350, 16, 190, 128);
        ItemsGrid->DefaultColWidth = 90;
        fillItemsGrid(*ItemsGrid, args.database());

        Timer1 = new TTimer(this);
        Timer1->SetName("Timer1");
        Timer1->Interval = 1000;
        Timer1->OnTimer = [this](TObject*) { Label2->Caption = "Ticks: " + std::to_string(++m_ticks); };

        // The page reports the client's screen when it starts and after each resize.
        OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int X, int) {
            Label3->Caption = "Screen width: " + std::to_string(X);
        };
    }

    TPageControl* PageControl1;
    TButton* Button1;
    TEdit* Edit1;
    TButton* Button2;
    TButton* Button3;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TStringGrid* ItemsGrid;
    TTimer* Timer1;
    TOpenDialog* Uploader;

private:
    // The second tab: what a choice in one control does to the others, and message boxes.
    void addMoreControls(TTabSheet* tab)
    {
        auto* log = place<TLabel>(this, tab, "LabelMore", 16, 300, 500, 24);
        auto* list = place<TListBox>(this, tab, "ListBox1", 16, 16, 150, 110);
        list->Items = {"Oslo", "Rome", "Lima"};
        list->AccessibleName = "City";
        list->OnChange = [list, log](TObject*) { log->Caption = "City: " + std::string(list->Items[list->ItemIndex]); };

        auto* grid = place<TStringGrid>(this, tab, "StringGrid1", 184, 16, 352, 110);
        grid->ColCount = 3;
        grid->RowCount = 4;
        grid->DefaultColWidth = 110;
        const char* rows[4][3] = {{"City", "Country", "People"}, {"Oslo", "Norway", "0.7 M"}, {"Rome", "Italy", "2.8 M"}, {"Lima", "Peru", "10 M"}};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                grid->Cells[col][row] = rows[row][col];
        grid->OnSelectCell = [grid, list, log](TObject*, int, int row, bool&) {
            list->ItemIndex = row - 1;
            log->Caption = "Row " + std::to_string(row) + ": " + std::string(grid->Cell(0, row));
        };

        auto* group = place<TRadioGroup>(this, tab, "RadioGroup1", 16, 140, 250, 56);
        group->Caption = "Size";
        group->Items = {"Small", "Medium", "Large"};
        group->Columns = 3;
        group->ItemIndex = 1;
        group->OnChange = [group, log](TObject*) { log->Caption = "Size: " + std::string(group->Items[group->ItemIndex]); };

        auto* date = place<TDateTimePicker>(this, tab, "DateTimePicker1", 284, 148, 180, 32);
        date->OnChange = [date, log](TObject*) { log->Caption = "Date: " + DateTimeToIso(date->DateTime).substr(0, 10); };

        date->AccessibleName = "Date";
        auto* spin = place<TSpinEdit>(this, tab, "SpinEdit1", 16, 212, 130, 32);
        spin->AccessibleName = "Progress in tenths";
        spin->MaxValue = 10;
        spin->Value = 4;
        auto* progress = place<TProgressBar>(this, tab, "ProgressBar1", 164, 222, 300, 12);
        progress->Max = 10;
        progress->Position = 4;
        progress->AccessibleName = "Progress";
        spin->OnChange = [spin, progress](TObject*) { progress->Position = spin->Value; };

        auto* ask = place<TButton>(this, tab, "ButtonAsk", 16, 260, 140, 30);
        ask->Caption = "Clear the log?";
        ask->OnClick = [log](TObject*) {
            MessageDlg("Clear the log?", mtConfirmation, mbYesNo, [log](TModalResult answer) {
                if (answer == mrYes)
                    log->Caption = "";
                else
                    ShowMessage("The log stays.");
            });
        };
    }

    int m_clicks = 0;
    int m_ticks = 0;
};

}  // namespace

KIVRA_APP(TForm1)
