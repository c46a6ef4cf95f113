// The inventory example: a few thousand rows of the database in a grid that sorts, edits and
// selects several rows, a filter edit that asks the database again, and the rows shown
// exported as CSV. An edit is written back inside a transaction; one the database refuses
// keeps the cell as it was.
#include <string>

#include "hosting/Sdk.h"

namespace {

using kivra::sdk::Database;
using kivra::sdk::DatabaseError;

template <class T>
T* place(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height)
{
    auto* control = new T(owner);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

constexpr int kSeedRows = 3000;
const char* const kShelves[] = {"A1", "A2", "B1", "B2", "C1"};

// The table, filled with kSeedRows items the first time.
void prepare(const Database& db)
{
    db.query("create table if not exists inventory (id integer not null primary key, item varchar(60) not null, "
             "shelf varchar(10) not null, count integer not null check (count >= 0))");
    if (db.query("select count(*) from inventory")[0][0].toInt() > 0)
        return;
    db.transaction([&] {
        for (int id = 1; id <= kSeedRows; ++id) {
            const std::string number = std::to_string(10000 + id).substr(1);
            db.query("insert into inventory (id, item, shelf, count) values (?, ?, ?, ?)",
                     {id, "Item " + number, kShelves[id % 5], (id * 37) % 500});
        }
    });
}

class TForm1 : public TForm {
public:
    TForm1(TComponent* owner, const kivra::sdk::LoadArgs& args)
        : TForm(owner)
        , m_db(args.database())
    {
        SetName("Form1");
        Caption = "Inventory";
        SetBounds(0, 0, 720, 520);

        auto* filterLabel = place<TLabel>(this, this, "FilterLabel", 16, 20, 60, 24);
        filterLabel->Caption = "Filter";
        Filter = place<TEdit>(this, this, "Filter", 80, 16, 220, 28);
        Filter->AccessibleName = "Filter by item";
        Filter->OnChange = [this](TObject*) { load(); };
        auto* exportButton = place<TButton>(this, this, "ExportButton", 320, 14, 120, 32);
        exportButton->Caption = "Export CSV";
        exportButton->OnClick = [this](TObject*) { exportShown(); };

        Grid = place<TStringGrid>(this, this, "Grid", 16, 60, 680, 400);
        Grid->Options = goColSorting | goEditing | goMultiSelect;
        Grid->OnSetEditText = [this](TObject*, int col, int row, const std::string& value, bool& accept) {
            accept = save(col, row, value);
        };
        Grid->OnSelectionChange = [this](TObject*) {
            Status->Caption = std::to_string(Grid->Selection().size()) + " selected";
        };
        Status = place<TLabel>(this, this, "Status", 16, 476, 680, 24);

        try {
            if (!m_db.connected())
                throw DatabaseError("no database");
            prepare(m_db);
            load();
        } catch (const DatabaseError& failed) {
            Status->Caption = std::string("Database: ") + failed.what();
        }
    }

    TEdit* Filter;
    TStringGrid* Grid;
    TLabel* Status;

private:
    // The rows whose item holds the filter's text, in one query and one line to the grid.
    void load()
    {
        Grid->LoadFromRows(m_db.query("select id, item, shelf, count from inventory where item like ? order by id",
                                      {"%" + std::string(Filter->Text) + "%"}));
        Grid->SetColumn(0, {.Width = 70, .Alignment = taRightJustify, .ReadOnly = true, .Kind = gckInteger});
        Grid->SetColumn(1, {.Width = 260, .MaxLength = 60});
        Grid->SetColumn(2, {.Width = 90, .MaxLength = 10});
        Grid->SetColumn(3, {.Width = 90, .Alignment = taRightJustify, .Kind = gckInteger});
        Status->Caption = std::to_string(Grid->DataRowCount()) + " rows";
    }

    // Writes an edited cell back; false (the cell keeps its text) when the database refuses.
    bool save(int col, int row, const std::string& value)
    {
        // The column's name comes from this list, never from the page.
        static const char* const columns[] = {"id", "item", "shelf", "count"};
        try {
            m_db.transaction([&] {
                const std::string sql = std::string("update inventory set ") + columns[col] + " = ? where id = ?";
                const kivra::sdk::Value v = col == 3 ? kivra::sdk::Value(std::stoll(value)) : kivra::sdk::Value(value);
                m_db.query(sql, {v, std::stoll(std::string(Grid->Cell(0, row)))});
            });
        } catch (const DatabaseError& refused) {
            Status->Caption = std::string("Not saved: ") + refused.what();
            return false;
        }
        Status->Caption = "Saved " + std::string(Grid->Cell(1, row));
        return true;
    }

    void exportShown()
    {
        std::string csv;
        for (int row = 0; row < Grid->RowCount; ++row) {
            for (int col = 0; col < Grid->ColCount; ++col)
                csv += (col ? "," : "") + csvField(Grid->Cell(col, row));
            csv += "\r\n";
        }
        SendBytes(csv, "inventory.csv", "text/csv");
    }

    Database m_db;
};

}  // namespace

KIVRA_APP(TForm1)
