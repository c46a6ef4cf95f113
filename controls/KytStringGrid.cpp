// kytstringgrid: a TStringGrid as a bordered Element-UI table. With FixedRows row 0 is the
// table's header; the other rows are the table's rows, the selected one (Row) marked. A
// click on a cell posts its row and column; on the server OnSelectCell may refuse the
// cell, else it becomes Row and Col; then OnClick runs. Columns are DefaultColWidth wide.
//
// A grid that uses more (columns set, more fixed rows, fixed columns, Options, the sort, edit
// or selection events, or pages) gets the full table: per-column width, alignment and
// visibility, titles that sort, cells that edit, several selected rows and a pager. Its page
// holds one page of rows at most, and its update statements are one per row of that page, so
// that a changed cell sends its row alone; a grid that uses none of this keeps its page.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;
using kivra::hosting::EInputRefused;
using kivra::hosting::TGridColumn;

// Update statements kept for rows, whatever the grid holds: the collector compares them by
// position, so their number never changes.
constexpr int kRowSlots = TStringGrid::kPageRowLimit;

int headerRows(const TStringGrid& g)
{
    return g.FixedRows > 0 && g.RowCount > 0 ? 1 : 0;
}

bool plain(const TStringGrid& g)
{
    return !g.FullTable();
}

// The rows the page holds, in order: the fixed rows below the header, then the page's rows.
struct Window {
    std::vector<int> rows;
    int fixed = 0;
};

Window windowOf(const TStringGrid& g)
{
    Window w;
    const int header = headerRows(g);
    for (int r = header; r < g.FixedRows && r < g.RowCount; ++r)
        w.rows.push_back(r);
    w.fixed = static_cast<int>(w.rows.size());
    const int first = std::max(g.FixedRows.get(), header);
    const int size = g.PageSize();
    const int top = size ? first + (g.Page() - 1) * size : first;
    const int end = size ? std::min(top + size, g.RowCount.get()) : g.RowCount.get();
    for (int r = top; r < end; ++r)
        w.rows.push_back(r);
    return w;
}

// A posted position among the page's rows, as the grid's row; nothing past them.
std::optional<int> rowAt(const TStringGrid& g, std::string_view text)
{
    const Window w = windowOf(g);
    int index = -1;
    if (!readIndex(text, static_cast<int>(w.rows.size()), index))
        return std::nullopt;
    return w.rows[static_cast<std::size_t>(index)];
}

// The posted value split at its first commas: at most parts pieces, the last keeping the rest.
std::vector<std::string_view> split(std::string_view text, std::size_t parts)
{
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos)
            break;
        out.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    out.push_back(text);
    return out;
}

struct CellAt {
    int col = -1;
    int row = -1;
};

// A posted cell, "row,column" with the row counted among the page's rows; nothing for text
// that names no cell of the grid.
std::optional<CellAt> readCell(const TStringGrid& g, std::string_view rowText, std::string_view colText)
{
    const std::optional<int> row = rowAt(g, rowText);
    int col = -1;
    if (!row || !readIndex(colText, std::max(g.ColCount.get(), 0), col))
        return std::nullopt;
    return CellAt{col, *row};
}

// The call that posts value (script) in place of the event, as kyevent's value.
Writer& writeValueCall(const TStringGrid& g, std::string_view event, std::string_view value, Writer& w)
{
    std::string& call = w.scratch();
    kivra::sdk::appendEventCall(call, g, event, "val");
    const std::string_view placeholder = "$event";
    const std::size_t at = call.find(placeholder);
    return w << std::string_view(call).substr(0, at) << value << std::string_view(call).substr(at + placeholder.size());
}

// The call that posts a cell: its row and column (script) are the value the page sends, in
// place of the event, the row found in the rows' item of w's page name.
Writer& writeCellCall(const TStringGrid& g, std::string_view event, Writer& w)
{
    std::string value = "[";
    kivra::sdk::appendPageName(value, g);
    value += "__rows.indexOf(row),Number(column.property)]";
    return writeValueCall(g, event, value, w);
}

// A function of a cell [row, column] that posts event for it.
Writer& writeCellPost(const TStringGrid& g, std::string_view event, Writer& w)
{
    std::string& call = w.scratch();
    kivra::sdk::appendEventCall(call, g, event, "val");
    const std::size_t at = call.find("$event");
    call.replace(at, std::string_view("$event").size(), "val");
    return w << "(val) => " << call;
}

// The keys of the focused grid: kivraGridKey (the page's script) works out the cell they
// move to and posts it as a click on it would; Enter posts a double click when one is handled.
void writeKeyCall(const TStringGrid& g, Writer& w)
{
    w << " @keydown.native=\"(e) => kivraGridKey(e, ";
    w.name("rows") << ".length, ";
    w.name("cols") << ".length, ";
    w.name("sel") << ", ";
    writeCellPost(g, "onselectcell", w) << ", ";
    if (g.OnDblClick)
        writeCellPost(g, "ondblclick", w);
    else
        w << "null";
    w << ")\"";
}

const char* alignName(kivra::hosting::TAlignment a)
{
    return a == kivra::hosting::taRightJustify ? "right" : a == kivra::hosting::taCenter ? "center" : "left";
}

bool editable(const TStringGrid& g, int col)
{
    const TGridColumn& column = g.Column(col);
    return (g.Options & kivra::hosting::goEditing) && !column.ReadOnly && col >= g.FixedCols;
}

Writer& rowCells(const TStringGrid& g, int row, Writer& w)
{
    w << '[';
    for (int c = 0; c < g.ColCount; ++c)
        (c ? w << ',' : w).text(g.Cell(c, row));
    return w << ']';
}

class KytStringGrid : public Plugin<TStringGrid> {
protected:
    static constexpr const char* kStyle = "<style>.kygrid.el-table{font:inherit;color:inherit;}.kygrid .el-table__cell{padding:2px 0;}"
                                          ".kygrid .cell{white-space:nowrap;line-height:20px;}</style>";
    static constexpr const char* kFullStyle =
        "<style>.kygridbox .kyfixedrow td,.kygridbox td.kyfixedcol{background:#f5f7fa;}.kygridbox .kysorts th{cursor:pointer;}"
        ".kygridbox .kycelledit{width:100%;box-sizing:border-box;font:inherit;border:1px solid #409eff;padding:0 2px;}"
        ".kygridbox .el-pagination{padding:2px 0;}</style>";

    void extraTo(TStringGrid& g, Writer& w) override
    {
        (w << kStyle).end();
        if (!plain(g))
            (w << kFullStyle).end();
    }
    void headTo(TStringGrid& g, Writer& w) override
    {
        g.PageBuilt(!plain(g));
        if (!plain(g)) {
            fullHead(g, w);
            return;
        }
        // The grid as a whole is one stop of the tab order; the keys move its selected cell.
        (w << "<el-table ").boxAttributes().tabStop(g) << " role=\"group\"";
        w.ariaLabel(g) << " class=\"kygrid\" :data=\"";
        w.name("rows") << "\" :show-header=\"";
        w.name("hdr") << "\" :height=\"";
        w.name("hgt") << "\" border :row-class-name=\"(r) => r.rowIndex === ";
        w.name("sel") << " ? 'current-row' : ''\" @row-click=\"(row, column) => ";
        writeCellCall(g, "onselectcell", w) << '"';
        if (g.OnDblClick)
            writeCellCall(g, "ondblclick", w << " @row-dblclick=\"(row, column) => ") << '"';
        writeKeyCall(g, w);
        (w << '>').end();
        (w << "<el-table-column v-for=\"(h, i) in ").name("cols") << "\" :key=\"i\" :prop=\"String(i)\" :label=\"h\" :width=\"";
        w.name("cw") << "\"></el-table-column>";
        w.end();
        (w << "</el-table>").end();
    }
    void fullHead(TStringGrid& g, Writer& w)
    {
        const bool sorts = (g.Options & kivra::hosting::goColSorting) || static_cast<bool>(g.OnTitleClick);
        (w << "<div ").boxAttributes() << " class=\"kygridbox\">";
        w.end();
        (w << "<el-table").tabStop(g) << " role=\"group\"";
        w.ariaLabel(g) << " class=\"kygrid" << (sorts ? " kysorts" : "") << "\" :data=\"";
        w.name("rows") << "\" :show-header=\"";
        w.name("hdr") << "\" :height=\"";
        w.name("hgt") << "\" border :row-class-name=\"(r) => r.rowIndex < ";
        w.name("nfx") << " ? 'kyfixedrow' : ";
        w.name("ms") << ".includes(r.rowIndex) ? 'current-row' : ''\" @row-click=\"(row, column, ev) => ";
        std::string value = "[";
        kivra::sdk::appendPageName(value, g);
        value += "__rows.indexOf(row),Number(column.property),ev.ctrlKey||ev.metaKey?1:0,ev.shiftKey?1:0]";
        writeValueCall(g, "onselectcell", value, w) << '"';
        if (g.OnDblClick)
            writeCellCall(g, "ondblclick", w << " @row-dblclick=\"(row, column) => ") << '"';
        writeKeyCall(g, w);
        if (sorts)
            writeValueCall(g, "ontitleclick", "Number(column.property)", w << " @header-click=\"(column) => ") << '"';
        if (g.Options & kivra::hosting::goEditing) {
            // A click on an editable cell opens its editor over the cell's text.
            w << " @cell-click=\"(row, column, cell) => { let k = ";
            w.name("cols") << ".find((c) => String(c.i) === column.property); let r = ";
            w.name("rows") << ".indexOf(row); if (k && k.e && r >= ";
            w.name("nfx") << ") { ";
            w.name("ed") << " = [r, k.i]; ";
            w.name("ev") << " = row[k.i]; $nextTick(() => { let e = cell.querySelector('input'); if (e) e.focus(); }); } }\"";
        }
        (w << '>').end();
        (w << "<el-table-column v-for=\"c in ").name("cols")
            << "\" :key=\"c.i\" :prop=\"String(c.i)\" :label=\"c.t\" :width=\"c.w\" :align=\"c.a\" :header-align=\"c.a\""
               " :fixed=\"c.f ? 'left' : false\" :class-name=\"c.f ? 'kyfixedcol' : ''\">";
        if (g.Options & kivra::hosting::goEditing) {
            w << "<template slot-scope=\"s\"><input v-if=\"";
            w.name("ed") << "[0] === s.$index && ";
            w.name("ed") << "[1] === c.i\" class=\"kycelledit\" v-model=\"";
            w.name("ev") << "\" @keydown.enter=\"";
            commitEdit(g, w) << "\" @blur=\"";
            commitEdit(g, w) << "\" @keydown.esc=\"";
            w.name("ed") << " = [-1, -1]\"><span v-else>{{ s.row[c.i] }}</span></template>";
        }
        (w << "</el-table-column>").end();
        (w << "</el-table>").end();
        (w << "<el-pagination v-if=\"").name("ps") << " > 0\" small layout=\"prev, pager, next, jumper\" :total=\"";
        w.name("tot") << "\" :page-size=\"";
        w.name("ps") << "\" :current-page=\"";
        w.name("pg") << "\" @current-change=\"(p) => ";
        writeValueCall(g, "onpage", "p", w) << "\"></el-pagination>";
        w.end();
        (w << "</div>").end();
    }
    // Posts the edited text when it differs from the cell's, and closes the editor either way,
    // so that a refused edit leaves the cell showing the text it had.
    Writer& commitEdit(const TStringGrid& g, Writer& w)
    {
        std::string ed;
        kivra::sdk::appendPageName(ed, g);
        const std::string name = ed;
        ed += "__ed";
        w << "() => { if (" << ed << "[0] < 0) return; let v = [" << ed << "[0], " << ed << "[1], " << name
          << "__ev]; " << ed << " = [-1, -1]; if (v[2] !== " << name << "__rows[v[0]][v[1]]) ";
        return writeValueCall(g, "onsetedittext", "v", w) << "; }";
    }

    void itemsTo(TStringGrid& g, Writer& w) override
    {
        if (plain(g))
            plainItems(g, w, true);
        else
            fullItems(g, w, true);
    }
    void plainItems(TStringGrid& g, Writer& w, bool data)
    {
        const int header = headerRows(g);
        const int cols = std::max(g.ColCount.get(), 0);
        w.boxItems(g);
        if (data) {
            w.item("rows") << '[';
            for (int r = header; r < g.RowCount; ++r)
                rowCells(g, r, w << (r > header ? "," : ""));
            (w << ']').endItem();
        }
        w.item("cols") << '[';
        for (int c = 0; c < cols; ++c)
            (c ? w << ',' : w).text(header ? g.Cell(c, 0) : std::string());
        (w << ']').endItem();
        w.item("hdr").boolean(header != 0).endItem();
        (w.item("hgt") << std::max(g.Height.get(), 0)).endItem();
        (w.item("cw") << std::max(g.DefaultColWidth.get(), 1)).endItem();
        (w.item("sel") << (g.Row >= header && g.Row < g.RowCount ? g.Row - header : -1)).endItem();
    }
    // The items of the full table; the page's own state (the cell being edited) only in data.
    void fullItems(TStringGrid& g, Writer& w, bool data)
    {
        const int header = headerRows(g);
        const Window win = windowOf(g);
        w.boxItems(g);
        if (data) {
            w.item("rows") << '[';
            for (std::size_t i = 0; i < win.rows.size(); ++i)
                rowCells(g, win.rows[i], w << (i ? "," : ""));
            (w << ']').endItem();
        }
        w.item("cols") << '[';
        bool first = true;
        for (int c = 0; c < g.ColCount; ++c) {
            const TGridColumn& column = g.Column(c);
            if (!column.Visible)
                continue;
            std::string title = header ? g.Cell(c, 0) : std::string();
            if (g.SortCol == c)
                title += g.SortDescending ? " \u25BC" : " \u25B2";
            (w << (first ? "{i:" : ",{i:") << c << ",t:").text(title) << ",w:"
                << (column.Width > 0 ? column.Width : std::max(g.DefaultColWidth.get(), 1)) << ",a:\""
                << alignName(column.Alignment) << "\",f:";
            w.boolean(c < g.FixedCols) << ",e:";
            w.boolean(editable(g, c)) << '}';
            first = false;
        }
        (w << ']').endItem();
        w.item("hdr").boolean(header != 0).endItem();
        const int size = g.PageSize();
        (w.item("hgt") << std::max(g.Height - (size ? 32 : 0), 0)).endItem();
        (w.item("cw") << std::max(g.DefaultColWidth.get(), 1)).endItem();
        // The row the keys move from: the selected row's place among the rows shown.
        const auto shown = std::find(win.rows.begin(), win.rows.end(), g.Row.get());
        (w.item("sel") << (shown == win.rows.end() || g.Row < g.FixedRows ? -1 : static_cast<int>(shown - win.rows.begin())))
            .endItem();
        w.item("ms") << '[';
        first = true;
        for (std::size_t i = 0; i < win.rows.size(); ++i) {
            if (std::binary_search(g.Selection().begin(), g.Selection().end(), win.rows[i])) {
                (first ? w : w << ',') << static_cast<int>(i);
                first = false;
            }
        }
        (w << ']').endItem();
        (w.item("nfx") << win.fixed).endItem();
        (w.item("tot") << g.DataRowCount()).endItem();
        (w.item("ps") << size).endItem();
        (w.item("pg") << g.Page()).endItem();
        if (data) {
            w.item("ed").line("[-1, -1],");
            w.item("ev").line("\"\",");
        }
    }
    // The same number of statements whatever the grid holds: its items, then the length of
    // the rows, then one statement per row of the page (an empty one past them).
    void actionTo(TStringGrid& g, Writer& w) override
    {
        const Window win = windowOf(g);
        if (plain(g)) {
            plainItems(g, w, false);
            // Where the full table has the items ms, nfx, tot, ps and pg: the same number of
            // statements either way.
            for (int i = 0; i < 5; ++i)
                w.line(";");
        } else {
            fullItems(g, w, false);
        }
        (w << "this.").name("rows") << ".splice(" << win.rows.size() << ");";
        w.end();
        for (int k = 0; k < kRowSlots; ++k) {
            if (k < static_cast<int>(win.rows.size())) {
                (w << "this.$set(this.").name("rows") << ',' << k << ',';
                rowCells(g, win.rows[static_cast<std::size_t>(k)], w) << ");";
            } else {
                w << ';';
            }
            w.end();
        }
    }

    void eventOf(TStringGrid& g, const Event& event) override
    {
        const bool full = !plain(g);
        if (event.name == "ontitleclick" || event.name == "onpage") {
            int number = 0;
            if (!readNumber(event.value, number))
                throw EInputRefused("The table cannot do that.");
            if (event.name == "onpage")
                g.ShowPage(number);
            else
                g.TitleClick(number);
            return;
        }
        if (event.name == "onsetedittext") {
            const std::vector<std::string_view> parts = split(event.value, 3);
            const std::optional<int> row = parts.size() == 3 ? rowAt(g, parts[0]) : std::nullopt;
            int col = -1;
            if (!row || !readNumber(parts[1], col))
                throw EInputRefused("That row no longer exists.");
            g.EditCell(col, *row, std::string(parts[2]));
            return;
        }
        const std::vector<std::string_view> parts = split(event.value, 4);
        const std::optional<CellAt> cell = parts.size() >= 2 ? readCell(g, parts[0], parts[1]) : std::nullopt;
        if (!cell) {
            // A plain grid ignores a click it cannot place, as it always did.
            if (full)
                throw EInputRefused("That row no longer exists.");
            return;
        }
        if (event.name == "ondblclick") {
            g.DblClick();
            return;
        }
        // A fixed row or column is shown but chooses no cell, as on the desktop.
        if (cell->row < g.FixedRows || cell->col < g.FixedCols)
            return;
        g.ClickRow(cell->col, cell->row, parts.size() == 4 && parts[2] == "1", parts.size() == 4 && parts[3] == "1");
    }
};

}  // namespace

KIVRA_CONTROL(KytStringGrid)
