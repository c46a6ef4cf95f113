#pragma once
// The list, choice, grid, date, page and progress controls. Each has its plug-in in vcls/
// (TListBox -> kytlistbox.dll); docs/controls.md shows how each looks on the page.

#include <functional>
#include <string>
#include <vector>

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

// A table of texts. With FixedRows 1 (the default) row 0 is the header; the user selects a
// row of the others.
class KY_VCL_API TStringGrid : public TWinControl {
public:
    explicit TStringGrid(TComponent* AOwner);
    Published<int> ColCount{this, 5};
    Published<int> RowCount{this, 5};
    // 0: no header; 1 or more: row 0 is the header.
    Published<int> FixedRows{this, 1};
    Published<int> DefaultColWidth{this, 64};
    // The selected cell; Row below FixedRows selects no row.
    Published<int> Row{this, 1};
    Published<int> Col{this, 0};
    TGridCells Cells{this};
    // The user clicked a cell of another row: ACol and ARow name it; clearing CanSelect
    // keeps the selection where it was. OnClick runs after it.
    PublishedEvent<TSelectCellEvent> OnSelectCell{this};

    // The text of a cell, empty outside the grid.
    const std::string& Cell(int col, int row) const;
    // Raises std::out_of_range outside the grid.
    void SetCell(int col, int row, const std::string& text);
    // Runs OnSelectCell for the cell and, when it allows, selects it; answers whether it did.
    bool SelectCell(int col, int row);

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;

private:
    // Sizes m_cells to RowCount x ColCount.
    void resizeCells();

    // m_cells[row][col], kept at RowCount x ColCount once a cell holds text; empty until then,
    // so that a grid whose cells are never written costs no row of empty texts.
    std::vector<std::vector<std::string>> m_cells;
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
