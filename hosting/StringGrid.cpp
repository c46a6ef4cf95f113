// The string grid: its cells, columns, rows, sorting, selection and pages, and the rules a
// request from the page must pass before it changes any of them.
#include <algorithm>
#include <charconv>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "hosting/Controls.h"

namespace kivra::hosting {

namespace {

// What a column without an entry of its own in m_columns acts as; FullTable also compares the
// entries against it to tell whether any column was set.
const TGridColumn kPlainColumn;

// A cell's text as a number, for sorting and for the rules of numeric columns.
bool numberOf(const std::string& text, double& number)
{
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, number);
    // The whole text must be the number: empty text, "12abc", " 5" and "+5" are refused, since
    // from_chars takes no leading space or plus sign.
    return error == std::errc() && at == end && !text.empty();
}

bool integerText(const std::string& text)
{
    long long number = 0;
    const char* end = text.data() + text.size();
    // The same rule for whole numbers: "1.5" stops at the dot and fails, and a value beyond long
    // long fails on range.
    const auto [at, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && at == end && !text.empty();
}

std::string columnName(const TStringGrid& g, int col)
{
    // The title is read from row 0 only when the grid has a fixed row.
    const std::string& title = g.FixedRows > 0 ? g.Cell(col, 0) : std::string();
    // A column titled Price reads column "Price", with the title cut to 40 bytes; column 2 with no
    // title reads column 2.
    return title.empty() ? "column " + std::to_string(col) : "column \"" + title.substr(0, 40) + "\"";
}

// Which row is the grid's: after the fixed ones and before RowCount.
bool isDataRow(const TStringGrid& g, int row)
{
    return row >= g.FixedRows && row < g.RowCount;
}

}  // namespace

TGridCells::Cell& TGridCells::Cell::operator=(const std::string& text)
{
    // Writing through Cells goes by SetCell, so its range check and its change notice apply.
    m_grid.SetCell(m_col, m_row, text);
    return *this;
}

TGridCells::Cell::operator const std::string&() const
{
    return m_grid.Cell(m_col, m_row);
}

TStringGrid::TStringGrid(TComponent* AOwner)
    : TWinControl(AOwner, 320, 120, clWindow)
{
}

const std::string& TStringGrid::Cell(int col, int row) const
{
    static const std::string none;
    // Bounded by the allocated cells as well as ColCount: a cell of a grid whose cells are not
    // allocated yet reads as the shared empty string.
    if (row < 0 || row >= static_cast<int>(m_cells.size()) || col < 0 || col >= ColCount)
        return none;
    return m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, const std::string& text)
{
    // Unlike reading, writing outside RowCount and ColCount throws.
    if (row < 0 || row >= RowCount || col < 0 || col >= ColCount)
        throw std::out_of_range("Grid index out of range (" + std::to_string(col) + ", " + std::to_string(row) + ")");
    // Cells are allocated at the first non-empty write; writing empty text into an unallocated
    // grid changes nothing.
    if (m_cells.empty()) {
        if (text.empty())
            return;
        resizeCells();
    }
    std::string& cell = m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    // Writing the text a cell already holds sends no change notice.
    if (cell == text)
        return;
    cell = text;
    Changed();
}

bool TStringGrid::SelectCell(int col, int row)
{
    // Only a cell the user can choose: none of a fixed row or column, nor of a hidden column.
    if (!isDataRow(*this, row) || col < std::max(FixedCols.get(), 0) || col >= ColCount || !Column(col).Visible)
        return false;
    // OnSelectCell may set canSelect to false to keep the current cell where it is.
    bool canSelect = true;
    if (OnSelectCell) {
        const TSelectCellEvent handler = OnSelectCell.get();
        handler(this, col, row, canSelect);
    }
    if (!canSelect)
        return false;
    Col = col;
    Row = row;
    return true;
}

const TGridColumn& TStringGrid::Column(int col) const
{
    if (col < 0 || col >= ColCount)
        throw std::out_of_range("Grid column out of range (" + std::to_string(col) + ")");
    // Columns past the end of m_columns act as the plain column, so m_columns grows only when a
    // column is set.
    return static_cast<std::size_t>(col) < m_columns.size() ? m_columns[static_cast<std::size_t>(col)] : kPlainColumn;
}

void TStringGrid::SetColumn(int col, const TGridColumn& column)
{
    // Setting a column to what it already is sends no notice; a real change may alter FullTable,
    // hence the page table check.
    if (Column(col) == column)
        return;
    if (m_columns.size() <= static_cast<std::size_t>(col))
        m_columns.resize(static_cast<std::size_t>(col) + 1);
    m_columns[static_cast<std::size_t>(col)] = column;
    Changed();
    checkPageTable();
}

int TStringGrid::DataRowCount() const
{
    // A negative FixedRows counts as none and the result is never negative: RowCount 5 with
    // FixedRows 1 gives 4.
    return std::max(RowCount - std::max(FixedRows.get(), 0), 0);
}

void TStringGrid::LoadFromRows(const kivra::sdk::Rows& rows)
{
    // Only the first fixed row gets the column names; any further fixed rows stay empty.
    const int header = FixedRows > 0 ? 1 : 0;
    const int fixed = std::max(FixedRows.get(), 0);
    const auto& names = rows.columns();
    const int cols = static_cast<int>(names.size());
    // Start from no cells, so that a grid filled again holds nothing of its last rows.
    m_cells.clear();
    m_selection.clear();
    // With m_cells just cleared, these writes resize nothing through PropertyChanged, so
    // resizeCells below allocates the new size once.
    ColCount = cols;
    RowCount = fixed + static_cast<int>(rows.size());
    resizeCells();
    m_columns.resize(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) {
        if (header)
            m_cells[0][static_cast<std::size_t>(c)] = names[static_cast<std::size_t>(c)];
        // The first value that is not NULL tells the column's kind.
        TGridColumnKind kind = gckText;
        for (const auto& row : rows) {
            const kivra::sdk::Value v = row[static_cast<std::size_t>(c)];
            if (v.isNull())
                continue;
            // A column of NULLs alone stays text.
            kind = v.kind() == kivra::sdk::Value::Kind::Integer ? gckInteger
                   : v.kind() == kivra::sdk::Value::Kind::Real  ? gckNumber
                                                                : gckText;
            break;
        }
        TGridColumn& column = m_columns[static_cast<std::size_t>(c)];
        column.Kind = kind;
        // Number columns align right, text columns left.
        column.Alignment = kind == gckText ? taLeftJustify : taRightJustify;
    }
    std::size_t r = static_cast<std::size_t>(fixed);
    for (const auto& row : rows) {
        for (int c = 0; c < cols; ++c)
            m_cells[r][static_cast<std::size_t>(c)] = row[static_cast<std::size_t>(c)].str();
        ++r;
    }
    // Fresh rows carry no sort, and the view and the current row go back to the first data row.
    SortCol = -1;
    SortDescending = false;
    TopRow = fixed;
    Row = fixed;
    Changed();
    checkPageTable();
}

int TStringGrid::AddRow(const std::vector<std::string>& cells)
{
    const int row = RowCount;
    // Allocating here first lets the RowCount write below grow the cells through PropertyChanged;
    // the check after it covers a grid whose cells are still unallocated, as with RowCount and
    // ColCount at zero.
    if (m_cells.empty())
        resizeCells();
    RowCount = row + 1;
    if (m_cells.size() < static_cast<std::size_t>(RowCount))
        resizeCells();
    // Cells past ColCount are dropped, and missing ones stay empty.
    const int cols = std::min(static_cast<int>(cells.size()), ColCount.get());
    for (int c = 0; c < cols; ++c)
        m_cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] = cells[static_cast<std::size_t>(c)];
    Changed();
    return row;
}

void TStringGrid::DeleteRow(int row)
{
    if (!isDataRow(*this, row))
        throw std::out_of_range("Grid row out of range (" + std::to_string(row) + ")");
    if (!m_cells.empty())
        m_cells.erase(m_cells.begin() + row);
    // Selected rows below the deleted one move up by one: a selection of 2, 4 and 5 with row 4
    // deleted becomes 2 and 4.
    std::vector<int> kept;
    for (int selected : m_selection)
        if (selected != row)
            kept.push_back(selected > row ? selected - 1 : selected);
    // Only losing the deleted row counts as a selection change; rows that merely moved up raise no
    // OnSelectionChange.
    const bool selectionChanged = kept.size() != m_selection.size();
    m_selection = std::move(kept);
    // The cells moved up already, so shrinking RowCount drops nothing more.
    RowCount = RowCount - 1;
    // A current row past the end moves to the new last row, or to FixedRows when no data row is
    // left.
    if (Row >= RowCount)
        Row = std::max(RowCount - 1, FixedRows.get());
    Changed();
    if (selectionChanged && OnSelectionChange)
        OnSelectionChange.get()(this);
}

void TStringGrid::Clear()
{
    const int fixed = std::max(FixedRows.get(), 0);
    // Only the data rows go, and the selection is emptied without OnSelectionChange.
    if (RowCount > fixed)
        RowCount = fixed;
    m_selection.clear();
    TopRow = fixed;
    Row = fixed;
    Changed();
}

void TStringGrid::SortBy(int col, bool descending)
{
    const TGridColumn& column = Column(col);
    const int fixed = std::max(FixedRows.get(), 0);
    // With one data row or none nothing moves, but SortCol and SortDescending are still recorded.
    if (!m_cells.empty() && RowCount > fixed + 1) {
        const auto first = m_cells.begin() + fixed;
        const auto c = static_cast<std::size_t>(col);
        const bool numeric = column.Kind != gckText;
        // Numbers before texts in a numeric column; texts by their bytes.
        auto less = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            if (numeric) {
                double x = 0;
                double y = 0;
                const bool xn = numberOf(a[c], x);
                const bool yn = numberOf(b[c], y);
                if (xn != yn)
                    return xn;
                if (xn)
                    return x < y;
            }
            return a[c] < b[c];
        };
        // Sort positions, so that the selection can follow its rows.
        std::vector<int> order(static_cast<std::size_t>(RowCount - fixed));
        // order holds row positions from fixed on, and movedTo maps each old row to its new one:
        // with one fixed row and rows 1 to 3 holding "b", "c", "a", order is 3, 1, 2, and rows 3,
        // 1, 2 move to 1, 2, 3.
        std::iota(order.begin(), order.end(), fixed);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto& x = m_cells[static_cast<std::size_t>(a)];
            const auto& y = m_cells[static_cast<std::size_t>(b)];
            // Descending swaps the arguments, so a numeric column reads "abc", 10, 9; stable_sort
            // keeps equal rows in their former order.
            return descending ? less(y, x) : less(x, y);
        });
        std::vector<std::vector<std::string>> sorted;
        sorted.reserve(order.size());
        std::vector<int> movedTo(static_cast<std::size_t>(RowCount.get()));
        for (std::size_t i = 0; i < order.size(); ++i) {
            sorted.push_back(std::move(m_cells[static_cast<std::size_t>(order[i])]));
            movedTo[static_cast<std::size_t>(order[i])] = fixed + static_cast<int>(i);
        }
        // The sorted rows are moved back over the data rows alone; fixed rows stay in place.
        std::move(sorted.begin(), sorted.end(), first);
        for (int& selected : m_selection)
            selected = movedTo[static_cast<std::size_t>(selected)];
        std::sort(m_selection.begin(), m_selection.end());
        // The current row follows its row only when it is a data row.
        if (isDataRow(*this, Row))
            Row = movedTo[static_cast<std::size_t>(Row.get())];
    }
    SortCol = col;
    SortDescending = descending;
    Changed();
}

void TStringGrid::SetSelection(std::vector<int> rows)
{
    // Rows outside the data rows are dropped and the rest sorted and made unique, so m_selection
    // stays ascending without duplicates; no event is raised here.
    std::erase_if(rows, [this](int row) { return !isDataRow(*this, row); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows == m_selection)
        return;
    m_selection = std::move(rows);
    Changed();
}

void TStringGrid::setSelectionChanged(std::vector<int> rows)
{
    // As SetSelection, but OnSelectionChange runs when the chosen rows differ from those before.
    const std::vector<int> was = m_selection;
    SetSelection(std::move(rows));
    if (was != m_selection && OnSelectionChange)
        OnSelectionChange.get()(this);
}

int TStringGrid::PageSize() const
{
    // extra counts the fixed rows after the first, which take page rows of their own; a size of 0
    // means no paging.
    const int extra = std::max(FixedRows - 1, 0);
    // A set PageRows wins, clamped between 1 and the page row limit less extra.
    if (PageRows > 0)
        return std::clamp(PageRows.get(), 1, std::max(kPageRowLimit - extra, 1));
    // Without PageRows, a table that fits within the limit is not paged.
    if (extra + DataRowCount() <= kPageRowLimit)
        return 0;
    // As many rows as fit between the header and the pager, 25 pixels each.
    const int fit = (Height - (FixedRows > 0 ? 25 : 0) - 32) / 25 - extra;
    // For Height 300 and one fixed row: (300 - 25 - 32) / 25 = 9 rows a page.
    return std::clamp(fit, 1, std::max(kPageRowLimit - extra, 1));
}

int TStringGrid::PageCount() const
{
    const int size = PageSize();
    // Whole pages rounded up and at least 1: 23 data rows at 10 a page give 3, and no rows give 1.
    return size ? std::max((DataRowCount() + size - 1) / size, 1) : 1;
}

int TStringGrid::Page() const
{
    const int size = PageSize();
    if (!size)
        return 1;
    // For TopRow 21, one fixed row and 10 rows a page, top is 20 and the page is 3; a TopRow
    // beyond the last page reads as the last page.
    const int top = std::max(TopRow - std::max(FixedRows.get(), 0), 0);
    return std::min(top / size + 1, PageCount());
}

bool TStringGrid::FullTable() const
{
    // A fixed row past the header, a fixed column, any option, any of these handlers, paging, or a
    // column unlike the plain one needs the full table.
    if (FixedRows > 1 || FixedCols > 0 || Options != 0 || OnTitleClick || OnSort || OnSetEditText || OnSelectionChange
        || PageSize() != 0)
        return true;
    return std::any_of(m_columns.begin(), m_columns.end(), [](const TGridColumn& c) { return !(c == kPlainColumn); });
}

void TStringGrid::PageBuilt(bool fullTable)
{
    // m_pageTable records the table last built: 1 full, 0 plain, and -1 once checkPageTable has
    // found it outdated.
    m_pageTable = fullTable ? 1 : 0;
}

void TStringGrid::checkPageTable()
{
    // Nothing happens while it is -1, or while the built table still matches what FullTable asks
    // for.
    if (m_pageTable < 0 || (m_pageTable == 1) == FullTable())
        return;
    m_pageTable = -1;
    // The nearest TForm among the owners gets DockSite set; until PageBuilt records a new table,
    // later changes check nothing.
    for (TComponent* owner = Owner(); owner; owner = owner->Owner()) {
        if (auto* form = dynamic_cast<TForm*>(owner)) {
            form->DockSite = true;
            return;
        }
    }
}

void TStringGrid::TitleClick(int col)
{
    // A hidden or missing column is refused as input from the page.
    if (col < 0 || col >= ColCount || !Column(col).Visible)
        throw EInputRefused("There is no such column to sort by.");
    // OnTitleClick runs for every visible title, even when goColSorting is off.
    if (OnTitleClick)
        OnTitleClick.get()(this, col);
    if (!(Options & goColSorting))
        return;
    // Clicking the column sorted ascending sorts it descending; any other click sorts ascending,
    // so a third click on one column goes back to ascending.
    const bool descending = SortCol == col && !SortDescending;
    bool allow = true;
    // OnSort may clear allow to keep the order as it is.
    if (OnSort)
        OnSort.get()(this, col, descending, allow);
    if (allow)
        SortBy(col, descending);
}

void TStringGrid::EditCell(int col, int row, const std::string& text)
{
    if (!isDataRow(*this, row))
        throw EInputRefused("That row no longer exists.");
    if (col < 0 || col >= ColCount || !Column(col).Visible)
        throw EInputRefused("There is no such column.");
    const TGridColumn& column = Column(col);
    if (!(Options & goEditing) || column.ReadOnly || col < FixedCols)
        throw EInputRefused("The " + columnName(*this, col) + " cannot be edited.");
    // MaxLength is capped by kMaxCellText and length is counted in bytes: with MaxLength 10,
    // eleven bytes are refused.
    const int limit = column.MaxLength > 0 ? std::min(column.MaxLength, kMaxCellText) : kMaxCellText;
    if (static_cast<int>(text.size()) > limit)
        throw EInputRefused("The " + columnName(*this, col) + " holds at most " + std::to_string(limit) + " characters.");
    double number = 0;
    // Empty text fails both numeric checks, so editing cannot empty a number column.
    if ((column.Kind == gckInteger && !integerText(text)) || (column.Kind == gckNumber && !numberOf(text, number)))
        throw EInputRefused("The " + columnName(*this, col) + " holds "
                            + (column.Kind == gckInteger ? "whole numbers" : "numbers") + " only.");
    bool accept = true;
    // OnSetEditText may clear accept to leave the cell as it was.
    if (OnSetEditText)
        OnSetEditText.get()(this, col, row, text, accept);
    if (accept)
        SetCell(col, row, text);
}

void TStringGrid::ClickRow(int col, int row, bool toggle, bool range)
{
    if (!isDataRow(*this, row) || col < 0 || col >= ColCount)
        throw EInputRefused("That row no longer exists.");
    if (col < FixedCols || !Column(col).Visible)
        throw EInputRefused("That cell cannot be chosen.");
    // from is the current row before the click, where a range starts; clicking the current cell
    // skips OnSelectCell.
    const int from = Row;
    // A cell OnSelectCell refuses leaves the selection as it was; OnClick runs either way.
    if ((row != Row || col != Col) && !SelectCell(col, row)) {
        Click();
        return;
    }
    if (Options & goMultiSelect) {
        std::vector<int> rows = m_selection;
        // Toggle adds or removes the clicked row; range takes every row from the former current
        // row to it, so from 3 to 6 gives 3, 4, 5 and 6; a plain click leaves the clicked row
        // alone.
        if (toggle) {
            if (const auto at = std::find(rows.begin(), rows.end(), row); at != rows.end())
                rows.erase(at);
            else
                rows.push_back(row);
        } else if (range && isDataRow(*this, from)) {
            rows.clear();
            for (int r = std::min(from, row); r <= std::max(from, row); ++r)
                rows.push_back(r);
        } else {
            rows = {row};
        }
        setSelectionChanged(std::move(rows));
    } else {
        // Without goMultiSelect the selection is always the clicked row alone.
        setSelectionChanged({row});
    }
    Click();
}

void TStringGrid::ShowPage(int page)
{
    // PageCount is 1 without paging, so then only page 1 is accepted and TopRow goes to the first
    // data row.
    if (page < 1 || page > PageCount())
        throw EInputRefused("There is no page " + std::to_string(page) + " of this table.");
    const int size = PageSize();
    // Page 3 at 10 rows a page with one fixed row puts TopRow at 1 + 20 = 21.
    TopRow = std::max(FixedRows.get(), 0) + (page - 1) * size;
}

void TStringGrid::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"ColCount", "RowCount", "FixedRows", "FixedCols", "DefaultColWidth", "Options", "PageRows",
                           "TopRow", "Row", "Col", "SortCol", "SortDescending", "Cells", "OnSelectCell",
                           "OnTitleClick", "OnSort", "OnSetEditText", "OnSelectionChange"});
}

void TStringGrid::PropertyChanged(const void* property)
{
    TWinControl::PropertyChanged(property);
    // Cells follow the counts only once allocated; before that SetCell and AddRow allocate them.
    if ((property == &ColCount || property == &RowCount) && !m_cells.empty())
        resizeCells();
    // Selected rows past a shrunken RowCount are dropped, without OnSelectionChange.
    if (property == &RowCount)
        std::erase_if(m_selection, [this](int row) { return row >= RowCount; });
    // Every property change rechecks the page table, since properties such as Options and
    // FixedRows feed FullTable.
    checkPageTable();
}

void TStringGrid::resizeCells()
{
    // A negative count means an empty grid; cells outside the new size are dropped.
    const auto rows = static_cast<std::size_t>(std::max(RowCount.get(), 0));
    const auto cols = static_cast<std::size_t>(std::max(ColCount.get(), 0));
    // Every row has the same width, so a grid that only grew sizes its new rows alone.
    const bool sameWidth = !m_cells.empty() && m_cells.front().size() == cols;
    const std::size_t had = m_cells.size();
    m_cells.resize(rows);
    // A changed width resizes every row; otherwise only the new rows are sized, so a grid growing
    // from 3 rows to 5 sizes rows 3 and 4.
    for (std::size_t r = sameWidth ? std::min(had, rows) : 0; r < rows; ++r)
        m_cells[r].resize(cols);
}

}  // namespace kivra::hosting
