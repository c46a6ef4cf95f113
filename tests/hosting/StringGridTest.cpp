// The string grid's own rules: filling it from a query, rows added and taken away, the sort,
// the selection, pages, and what a request from the page may and may not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/Controls.h"
#include "hosting/Database.h"
#include "hosting/Vcl.h"

using namespace kivra::hosting;
using kivra::sdk::Rows;
using kivra::sdk::Value;

namespace {

// A grid of name and age, a header and the rows given.
struct People {
    // Declared before grid, so the form is built first and can own the grid.
    TForm form{nullptr};
    TStringGrid* grid = new TStringGrid(&form);

    // Column 1 is made an integer column only after the rows are in; the sort and edit tests rely
    // on that kind.
    explicit People(const std::vector<std::vector<std::string>>& rows)
    {
        grid->ColCount = 2;
        grid->RowCount = 1;
        grid->Cells[0][0] = "Name";
        grid->Cells[1][0] = "Age";
        for (const auto& row : rows)
            grid->AddRow(row);
        grid->SetColumn(1, {.Alignment = taRightJustify, .Kind = gckInteger});
    }
    // Starting at FixedRows leaves out the header and any other fixed rows.
    std::vector<std::string> column(int col) const
    {
        std::vector<std::string> out;
        for (int r = grid->FixedRows; r < grid->RowCount; ++r)
            out.push_back(grid->Cell(col, r));
        return out;
    }
};

}  // namespace

// LoadFromRows replaces the whole grid with a title row plus one row per record, so two records
// give RowCount 3. A column's kind comes from its first non-NULL value: "price" has NULL and then
// 2.5, so it is a number column, right-aligned.
TEST(StringGrid, LoadsAQueryInOneCall)
{
    TForm form(nullptr);
    auto* grid = new TStringGrid(&form);
    grid->RowCount = 9;
    grid->Cells[0][8] = "old";
    Rows::Data data;
    data.columns = {"id", "name", "price"};
    data.rows = {{Value(7), Value("Pear"), Value(nullptr)}, {Value(nullptr), Value(""), Value(2.5)}};
    grid->LoadFromRows(Rows(data));
    EXPECT_EQ((std::vector<int>{grid->ColCount, grid->RowCount}), (std::vector<int>{3, 3}));
    EXPECT_EQ((std::vector<std::string>{grid->Cell(0, 0), grid->Cell(1, 1), grid->Cell(2, 1), grid->Cell(2, 2)}),
              (std::vector<std::string>{"id", "Pear", "", "2.5"}))
        << "titles from the column names, NULL as an empty cell";
    EXPECT_EQ(grid->Cell(0, 8), "") << "nothing of the last rows stays";
    EXPECT_EQ((std::vector<int>{grid->Column(0).Kind, grid->Column(1).Kind, grid->Column(2).Kind}),
              (std::vector<int>{gckInteger, gckText, gckNumber}))
        << "the first value that is not NULL tells the kind";
    EXPECT_EQ(grid->Column(2).Alignment, taRightJustify);
}

TEST(StringGrid, RowsAddedAndTakenAwayKeepTheSelectionOnTheirRows)
{
    People p({{"Ann", "31"}, {"Bo", "45"}, {"Cy", "7"}});
    p.grid->Options = goMultiSelect;
    int changes = 0;
    p.grid->OnSelectionChange = [&](TObject*) { ++changes; };
    // The header, row 99 and the repeated 3 are dropped, and the rows left are listed in ascending
    // order.
    p.grid->SetSelection({3, 1, 3, 0, 99});
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{1, 3})) << "the header and rows past the end are left out";
    // Deleting Bo moves Cy, still selected, from row 3 to row 2. The later delete of Cy itself is
    // what fires OnSelectionChange.
    p.grid->DeleteRow(2);
    EXPECT_EQ(p.column(0), (std::vector<std::string>{"Ann", "Cy"}));
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{1, 2})) << "Cy moved up with its selection";
    EXPECT_EQ(changes, 0) << "no selected row went away";
    p.grid->DeleteRow(2);
    EXPECT_EQ(changes, 1);
    EXPECT_THROW(p.grid->DeleteRow(0), std::out_of_range) << "the header is not a row to delete";
    // AddRow drops the value beyond ColCount and gives the new row's index.
    EXPECT_EQ(p.grid->AddRow({"Di", "52", "dropped"}), 2);
    EXPECT_EQ(p.column(1), (std::vector<std::string>{"31", "52"}));
    p.grid->Clear();
    EXPECT_EQ((std::vector<int>{p.grid->RowCount, p.grid->DataRowCount()}), (std::vector<int>{1, 0}));
    EXPECT_EQ(p.grid->Cell(0, 0), "Name");
}

TEST(StringGrid, SortsByValueInNumericColumnsAndStably)
{
    // In the integer column "7" sorts before "45" before "100", where text order would put "100"
    // first. The non-number "x" goes last, and Bo and Al, both 45, keep their order.
    People p({{"Bo", "45"}, {"Ann", "7"}, {"Cy", "100"}, {"Ann", "x"}, {"Al", "45"}});
    p.grid->Options = goColSorting | goMultiSelect;
    p.grid->SetSelection({3});  // Cy
    p.grid->TitleClick(1);
    EXPECT_EQ(p.column(1), (std::vector<std::string>{"7", "45", "45", "100", "x"})) << "numbers by value, then text";
    EXPECT_EQ(p.column(0), (std::vector<std::string>{"Ann", "Bo", "Al", "Cy", "Ann"})) << "equal rows keep their order";
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{4})) << "the selection follows Cy";
    p.grid->TitleClick(1);
    EXPECT_TRUE(p.grid->SortDescending) << "the same title again sorts the other way";
    EXPECT_EQ(p.column(1).front(), "x");
    p.grid->TitleClick(0);
    EXPECT_EQ(p.column(0), (std::vector<std::string>{"Al", "Ann", "Ann", "Bo", "Cy"}));

    bool asked = false;
    // Setting allow to false refuses the sort, so SortCol and the rows stay as they were.
    p.grid->OnSort = [&](TObject*, int, bool, bool& allow) {
        asked = true;
        allow = false;
    };
    p.grid->TitleClick(1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(p.grid->SortCol, 0) << "a refused sort keeps the order";
}

// Each refused request throws EInputRefused and leaves ChangeCount unchanged. Column 0 takes at
// most five characters, so the eight of "Zedekiah" are refused. With data in rows 1 and 2, row 3
// is past the end, and pages count from 1.
TEST(StringGrid, RefusesWhatThePageCannotReachAndChangesNothing)
{
    People p({{"Ann", "31"}, {"Bo", "45"}});
    p.grid->Options = goEditing | goColSorting;
    p.grid->FixedCols = 0;
    p.grid->ColCount = 3;
    p.grid->SetColumn(2, {.Visible = false});
    p.grid->SetColumn(0, {.MaxLength = 5});
    struct Case {
        const char* what;
        std::function<void(TStringGrid&)> act;
    };
    const Case cases[] = {
        {"a row past the end", [](TStringGrid& g) { g.EditCell(0, 3, "Zed"); }},
        {"the header", [](TStringGrid& g) { g.EditCell(0, 0, "Zed"); }},
        {"a hidden column", [](TStringGrid& g) { g.EditCell(2, 1, "Zed"); }},
        {"a column past the end", [](TStringGrid& g) { g.EditCell(3, 1, "Zed"); }},
        {"text longer than the column", [](TStringGrid& g) { g.EditCell(0, 1, "Zedekiah"); }},
        {"text in a whole-number column", [](TStringGrid& g) { g.EditCell(1, 1, "4.5"); }},
        {"an empty whole number", [](TStringGrid& g) { g.EditCell(1, 1, ""); }},
        {"a sort on a hidden column", [](TStringGrid& g) { g.TitleClick(2); }},
        {"a sort past the columns", [](TStringGrid& g) { g.TitleClick(-1); }},
        {"a page past the end", [](TStringGrid& g) { g.ShowPage(2); }},
        {"page 0", [](TStringGrid& g) { g.ShowPage(0); }},
        {"a click past the rows", [](TStringGrid& g) { g.ClickRow(0, 3, false, false); }},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = p.grid->ChangeCount();
        EXPECT_THROW(c.act(*p.grid), EInputRefused) << c.what;
        EXPECT_EQ(p.grid->ChangeCount(), before) << c.what;
    }
    EXPECT_EQ(p.column(0), (std::vector<std::string>{"Ann", "Bo"}));

    // A read-only column, a fixed column and a grid without goEditing are refused in the same way.
    p.grid->SetColumn(1, {.ReadOnly = true});
    EXPECT_THROW(p.grid->EditCell(1, 1, "32"), EInputRefused) << "a read-only column";
    p.grid->FixedCols = 1;
    EXPECT_THROW(p.grid->EditCell(0, 1, "Al"), EInputRefused) << "a fixed column";
    p.grid->FixedCols = 0;
    p.grid->Options = 0;
    EXPECT_THROW(p.grid->EditCell(0, 1, "Al"), EInputRefused) << "without goEditing";
}

TEST(StringGrid, AnEditTheAppRefusesKeepsTheCell)
{
    People p({{"Ann", "31"}, {"Bo", "45"}});
    p.grid->Options = goEditing;
    std::vector<std::string> seen;
    // The handler sees each edit and can refuse it through accept; after the refused "0" the cell
    // still holds "31".
    p.grid->OnSetEditText = [&](TObject*, int col, int row, const std::string& value, bool& accept) {
        seen.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + value);
        accept = value != "0";
    };
    p.grid->EditCell(1, 1, "0");
    EXPECT_EQ(p.grid->Cell(1, 1), "31");
    p.grid->EditCell(1, 1, "32");
    EXPECT_EQ(p.grid->Cell(1, 1), "32");
    EXPECT_EQ(seen, (std::vector<std::string>{"1,1=0", "1,1=32"}));
}

// ClickRow takes column, row, Ctrl and Shift. With goMultiSelect, Ctrl toggles a row, and Shift
// selects from the last plain click, so 4 down to 2 gives {2, 3, 4}. OnClick fires for all six
// clicks.
TEST(StringGrid, ClicksSelectOneRowOrSeveral)
{
    People p({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}});
    int clicks = 0;
    p.grid->OnClick = [&](TObject*) { ++clicks; };
    p.grid->ClickRow(0, 2, true, false);
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{2})) << "without goMultiSelect Ctrl selects one row";
    p.grid->Options = goMultiSelect;
    p.grid->ClickRow(0, 4, true, false);
    p.grid->ClickRow(0, 1, true, false);
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{1, 2, 4}));
    p.grid->ClickRow(0, 2, true, false);
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{1, 4})) << "Ctrl again takes the row away";
    p.grid->ClickRow(0, 4, false, false);
    p.grid->ClickRow(0, 2, false, true);
    EXPECT_EQ(p.grid->Selection(), (std::vector<int>{2, 3, 4})) << "Shift selects from the last row clicked";
    EXPECT_EQ(clicks, 6);
}

// The height is 332; taking off the 32 for the pager leaves 300, which is 12 rows of 25, one of
// them the header, so PageSize is 11. Page n starts at row 1 + (n - 1) * 11, so page 10 puts
// TopRow at 100.
TEST(StringGrid, BigGridsShowOnePageAtATime)
{
    TForm form(nullptr);
    auto* grid = new TStringGrid(&form);
    grid->Height = 25 * 12 + 32;  // the header, eleven rows and the pager
    grid->RowCount = 1 + TStringGrid::kPageRowLimit;
    EXPECT_EQ(grid->PageSize(), 0) << "as many rows as a page may hold need no pages";
    grid->RowCount = 2 + TStringGrid::kPageRowLimit;
    EXPECT_EQ((std::vector<int>{grid->PageSize(), grid->PageCount(), grid->Page()}), (std::vector<int>{11, 10, 1}));
    grid->ShowPage(10);
    EXPECT_EQ((std::vector<int>{grid->TopRow, grid->Page()}), (std::vector<int>{100, 10}));
    grid->RowCount = 30;
    EXPECT_EQ(grid->Page(), 1) << "a grid that shrank shows the page it still has";
    // A PageRows above the limit is held to kPageRowLimit.
    grid->PageRows = 500;
    EXPECT_EQ(grid->PageSize(), TStringGrid::kPageRowLimit);
}

TEST(StringGrid, FixedRowsAndColumnsStayAsTheyAre)
{
    // With FixedRows 2, Cy in row 1 is fixed. The sort orders only rows 2 and 3, and the fixed row
    // can be neither edited nor deleted.
    People p({{"Cy", "7"}, {"Ann", "31"}, {"Bo", "45"}});
    p.grid->FixedRows = 2;  // "Cy" now stays on top, below the header
    p.grid->FixedCols = 1;
    p.grid->Options = goColSorting | goEditing;
    p.grid->TitleClick(0);
    EXPECT_EQ(p.column(0), (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(p.grid->Cell(0, 1), "Cy");
    EXPECT_EQ(p.grid->DataRowCount(), 2);
    EXPECT_THROW(p.grid->EditCell(1, 1, "8"), EInputRefused) << "a fixed row";
    EXPECT_THROW(p.grid->EditCell(0, 2, "Al"), EInputRefused) << "a fixed column";
    p.grid->EditCell(1, 2, "32");
    EXPECT_EQ(p.grid->Cell(1, 2), "32");
    EXPECT_THROW(p.grid->DeleteRow(1), std::out_of_range);
}
