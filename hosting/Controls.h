#pragma once
// The list, choice, grid, date, page and progress controls. Each has its plug-in in vcls/
// (TListBox -> kytlistbox.dll); docs/controls.md shows how each looks on the page.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/Database.h"
#include "hosting/DateTime.h"
#include "hosting/Vcl.h"

namespace kivra::hosting {

// A list of lines of which the user selects one.
class KY_VCL_API TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* AOwner);
    TStrings Items{this};
    // The selected line, -1 for none.
    Published<int> ItemIndex{this, -1};
    // The user selected another line; runs before OnClick.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// A choice among the radio buttons of one parent: checking one clears the others.
class KY_VCL_API TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    Published<bool> Checked{this, false};
    // The user checked the button; runs before OnClick.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;
};

// A framed group of radio buttons made from its Items, in Columns columns.
class KY_VCL_API TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* AOwner);
    TStrings Items{this};
    Published<int> ItemIndex{this, -1};
    Published<int> Columns{this, 1};
    // The user chose another item; runs before OnClick.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// A frame with a caption that holds other controls.
class KY_VCL_API TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);

protected:
    // Aligned children stay below the caption and inside the frame.
    void AdjustClientRect(int& left, int& top, int& right, int& bottom) const override;
};

using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TGridTitleEvent = std::function<void(TObject* Sender, int ACol)>;
// The user asked to sort by ACol; clearing Allow keeps the order as it is.
using TGridSortEvent = std::function<void(TObject* Sender, int ACol, bool Descending, bool& Allow)>;
// The user typed Value into the cell; clearing Accept keeps the cell's text as it was.
using TSetEditTextEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value, bool& Accept)>;

// Something the page sent that a control refuses (a cell of a read-only column, a row that no
// longer exists, a page past the end): nothing was changed, and what() is a message fit for
// the page's user. The server shows it in the page and writes one log line.
class KY_VCL_API EInputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// What a column holds: text, or numbers that sort by value and that an edit must hold.
enum TGridColumnKind { gckText, gckInteger, gckNumber };

// How one column shows and what the user may do with it.
struct TGridColumn {
    // Pixels; 0 takes DefaultColWidth.
    int Width = 0;
    TAlignment Alignment = taLeftJustify;
    bool Visible = true;
    // The user may not edit its cells even with goEditing.
    bool ReadOnly = false;
    TGridColumnKind Kind = gckText;
    // The longest text, in bytes, an edit may give the cell; 0: any up to kMaxCellText.
    int MaxLength = 0;
    bool operator==(const TGridColumn&) const = default;
};

// Options of a string grid, or-ed together: Grid->Options = goEditing | goMultiSelect.
enum TGridOption {
    // The user edits a cell by clicking it (columns that are not ReadOnly nor fixed).
    goEditing = 1,
    // Ctrl-click adds or takes away a row of the selection, Shift-click selects a range.
    goMultiSelect = 2,
    // A click on a column's title sorts the rows by it (again: the other way round).
    goColSorting = 4,
};

class TStringGrid;
// Cells[col][row] of a string grid.
class KY_VCL_API TGridCells {
public:
    class KY_VCL_API Cell {
    public:
        Cell(TStringGrid& grid, int col, int row)
            : m_grid(grid)
            , m_col(col)
            , m_row(row)
        {
        }
        // Raises std::out_of_range outside the grid.
        Cell& operator=(const std::string& text);
        Cell& operator=(const Cell& other) { return *this = static_cast<const std::string&>(other); }
        // Empty outside the grid.
        operator const std::string&() const;
        friend bool operator==(const Cell& a, std::string_view b) { return static_cast<const std::string&>(a) == b; }

    private:
        TStringGrid& m_grid;
        int m_col;
        int m_row;
    };
    class Column {
    public:
        Column(TStringGrid& grid, int col)
            : m_grid(grid)
            , m_col(col)
        {
        }
        Cell operator[](int row) { return Cell(m_grid, m_col, row); }

    private:
        TStringGrid& m_grid;
        int m_col;
    };

    explicit TGridCells(TStringGrid* grid)
        : m_grid(grid)
    {
    }
    TGridCells(const TGridCells&) = delete;
    TGridCells& operator=(const TGridCells&) = delete;
    Column operator[](int col) { return Column(*m_grid, col); }

private:
    TStringGrid* m_grid;
};

// A table of texts. With FixedRows 1 (the default) row 0 is the header whose cells are the
// columns' titles; rows 1 to FixedRows-1 stay on top of the others; the user selects rows
// among the others. Grids of more than kPageRowLimit rows (or with PageRows set) show one
// page of rows at a time, so that the page never holds them all.
class KY_VCL_API TStringGrid : public TWinControl {
public:
    // The most rows, fixed ones below the header included, one page of the grid shows.
    static constexpr int kPageRowLimit = 100;
    // The longest text an edit may put in a cell.
    static constexpr int kMaxCellText = 4096;

    explicit TStringGrid(TComponent* AOwner);
    Published<int> ColCount{this, 5};
    Published<int> RowCount{this, 5};
    // 0: no header; 1: row 0 is the header; more: rows up to FixedRows-1 stay on top.
    Published<int> FixedRows{this, 1};
    // Columns kept in view on the left when the others scroll; never edited.
    Published<int> FixedCols{this, 0};
    Published<int> DefaultColWidth{this, 64};
    // TGridOption flags.
    Published<int> Options{this, 0};
    // Rows one page shows; 0: as many as fit its height once the grid needs pages.
    Published<int> PageRows{this, 0};
    // The first row of the page shown.
    Published<int> TopRow{this, 1};
    // The selected cell; Row below FixedRows selects no row.
    Published<int> Row{this, 1};
    Published<int> Col{this, 0};
    // The column the rows were last sorted by (-1: none), and which way.
    Published<int> SortCol{this, -1};
    Published<bool> SortDescending{this, false};
    TGridCells Cells{this};
    // The user clicked a cell of another row: ACol and ARow name it; clearing CanSelect
    // keeps the selection where it was. OnClick runs after it.
    PublishedEvent<TSelectCellEvent> OnSelectCell{this};
    // The user clicked a column's title; runs before the sort.
    PublishedEvent<TGridTitleEvent> OnTitleClick{this};
    PublishedEvent<TGridSortEvent> OnSort{this};
    PublishedEvent<TSetEditTextEvent> OnSetEditText{this};
    // The selected rows changed.
    PublishedEvent<TNotifyEvent> OnSelectionChange{this};

    // The text of a cell, empty outside the grid.
    const std::string& Cell(int col, int row) const;
    // Raises std::out_of_range outside the grid.
    void SetCell(int col, int row, const std::string& text);
    // Runs OnSelectCell for the cell and, when it allows, selects it; answers whether it did.
    // A cell of a fixed row or column, or of a hidden column, is never selected nor asked for.
    bool SelectCell(int col, int row);

    // A column's settings; a column never set has the defaults. Raises std::out_of_range
    // outside the grid.
    const TGridColumn& Column(int col) const;
    void SetColumn(int col, const TGridColumn& column);

    // The rows below the fixed ones.
    int DataRowCount() const;
    // Fills the grid with a query's answer: its column names as the titles (with a header),
    // its rows below, NULL as an empty cell; numeric columns sort by value and align right.
    void LoadFromRows(const kivra::sdk::Rows& rows);
    // Appends a row (cells beyond ColCount are dropped) and answers its index.
    int AddRow(const std::vector<std::string>& cells);
    // Takes away a row below the fixed ones; raises std::out_of_range for any other.
    void DeleteRow(int row);
    // Takes away every row below the fixed ones.
    void Clear();
    // Sorts the rows below the fixed ones by a column, keeping equal rows in their order; the
    // selection follows its rows. Raises std::out_of_range outside the grid.
    void SortBy(int col, bool descending);

    // The selected rows, in ascending order.
    const std::vector<int>& Selection() const { return m_selection; }
    // Selects these rows (those outside the data rows are left out); runs no event.
    void SetSelection(std::vector<int> rows);

    // Rows one page shows, 0 while the grid shows all its rows.
    int PageSize() const;
    // The page shown (from 1) and the number of pages.
    int Page() const;
    int PageCount() const;

    // Whether the grid needs the full table in its page (columns set, more fixed rows, fixed
    // columns, Options, the sort, edit or selection events, or pages), or the plain one does.
    bool FullTable() const;
    // Its plug-in tells which table it wrote into the page; should the grid need the other one
    // later, its form is marked for the page to be built again (DockSite).
    void PageBuilt(bool fullTable);

    // What the page asks, refused with EInputRefused when it names what the user cannot
    // reach; the grid is then unchanged. A click on a title: OnTitleClick, then with
    // goColSorting OnSort and the sort.
    void TitleClick(int col);
    // An edit of a cell: its column's rules, then OnSetEditText.
    void EditCell(int col, int row, const std::string& text);
    // A click on a row: toggle (Ctrl) and range (Shift) need goMultiSelect.
    void ClickRow(int col, int row, bool toggle, bool range);
    void ShowPage(int page);

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;

private:
    // Sizes m_cells to RowCount x ColCount.
    void resizeCells();
    void setSelectionChanged(std::vector<int> rows);
    // Marks the form for a new page when the table the page holds is no longer the one needed.
    void checkPageTable();

    // m_cells[row][col], kept at RowCount x ColCount once a cell holds text; empty until then,
    // so that a grid whose cells are never written costs no row of empty texts.
    std::vector<std::vector<std::string>> m_cells;
    std::vector<TGridColumn> m_columns;
    std::vector<int> m_selection;
    // The table the page holds: -1 none written yet, 0 plain, 1 full.
    int m_pageTable = -1;
};

enum TDateTimeKind { dtkDate, dtkTime, dtkDateTime };

// A date, time or both, chosen in a drop-down calendar or clock.
class KY_VCL_API TDateTimePicker : public TWinControl {
public:
    explicit TDateTimePicker(TComponent* AOwner);
    // Today at midnight when created.
    Published<TDateTime> DateTime;
    Published<TDateTimeKind> Kind{this, dtkDate};
    // The first and last day the user may pick (their time of day is not looked at); 0 for
    // no bound. Read when the page is built; a date outside them is not taken.
    Published<TDateTime> MinDate{this, 0};
    Published<TDateTime> MaxDate{this, 0};
    // Whether the date of value lies within MinDate..MaxDate.
    bool InRange(TDateTime value) const;
    // The user picked another value.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

class TTabSheet;

// Pages with tabs: its TTabSheet children are the pages, in control order.
class KY_VCL_API TPageControl : public TWinControl {
public:
    // Height of the row of tabs above the pages, in pixels.
    static constexpr int TabHeight = 40;

    explicit TPageControl(TComponent* AOwner);
    int PageCount() const;
    // Raises std::out_of_range for a position outside the pages.
    TTabSheet* Pages(int index) const;
    // The page shown, nullptr without pages.
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);
    Published<int> ActivePageIndex{this, 0};
    // The user chose another tab.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();

    // Gives every page the room below the tabs; other children align as in any control.
    void AlignControls() override;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// One page of a page control: a container whose Caption is its tab's text.
class KY_VCL_API TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    // The page control the sheet is a page of (its parent), nullptr when none.
    TPageControl* PageControl() const;
    void SetPageControl(TPageControl* pageControl);
    // The sheet's position among its page control's pages; -1 when none.
    int PageIndex() const;

protected:
    // A page's bounds are its page control's to set.
    void PropertyChanged(const void* property) override;
};

// A bar filled to Position between Min and Max.
class KY_VCL_API TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    Published<int> Min{this, 0};
    Published<int> Max{this, 100};
    Published<int> Position{this, 0};
    // Position as a share of Min..Max, 0 to 100.
    int Percent() const;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// A number with up and down buttons. MaxValue not above MinValue means no bounds.
class KY_VCL_API TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* AOwner);
    Published<int> Value{this, 0};
    Published<int> MinValue{this, 0};
    Published<int> MaxValue{this, 0};
    Published<int> Increment{this, 1};
    // The user changed the number.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();
    // Value kept within the bounds.
    int Clamp(int value) const;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

}  // namespace kivra::hosting
