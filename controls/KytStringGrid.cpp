// kytstringgrid: a TStringGrid as a bordered Element-UI table. With FixedRows row 0 is the
// table's header; the other rows are the table's rows, the selected one (Row) marked. A
// click on a cell posts its row and column; on the server OnSelectCell may refuse the
// cell, else it becomes Row and Col; then OnClick runs. Columns are DefaultColWidth wide.
#include <algorithm>
#include <optional>
#include <string_view>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

int headerRows(const TStringGrid& g)
{
    return g.FixedRows > 0 && g.RowCount > 0 ? 1 : 0;
}

struct CellAt {
    int col = -1;
    int row = -1;
};

// A posted cell, "row,column" with the row counted among the table's rows; nothing for
// text that names no cell of the grid.
std::optional<CellAt> readCell(const TStringGrid& g, std::string_view text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    int tableRow = -1;
    int col = -1;
    if (!readIndex(text.substr(0, comma), std::max(g.RowCount - headerRows(g), 0), tableRow)
        || !readIndex(text.substr(comma + 1), std::max(g.ColCount.get(), 0), col))
        return std::nullopt;
    return CellAt{col, tableRow + headerRows(g)};
}

// The call that posts a cell: its row and column (script) are the value the page sends, in
// place of the event, the row found in the rows' item of w's page name.
Writer& writeCellCall(const TStringGrid& g, std::string_view event, Writer& w)
{
    std::string& call = w.scratch();
    kivra::sdk::appendEventCall(call, g, event, "val");
    const std::string_view placeholder = "$event";
    const std::size_t at = call.find(placeholder);
    w << std::string_view(call).substr(0, at) << '[';
    w.name("rows") << ".indexOf(row),Number(column.property)]" << std::string_view(call).substr(at + placeholder.size());
    return w;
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

void select(TStringGrid& g, CellAt cell)
{
    g.SelectCell(cell.col, cell.row);
}

class KytStringGrid : public Plugin<TStringGrid> {
protected:
    static constexpr const char* kStyle = "<style>.kygrid.el-table{font:inherit;color:inherit;}.kygrid .el-table__cell{padding:2px 0;}"
                                          ".kygrid .cell{white-space:nowrap;line-height:20px;}</style>";
    void extraTo(TStringGrid&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TStringGrid& g, Writer& w) override
    {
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
    void itemsTo(TStringGrid& g, Writer& w) override
    {
        const int header = headerRows(g);
        const int cols = std::max(g.ColCount.get(), 0);
        w.boxItems(g);
        w.item("rows") << '[';
        for (int r = header; r < g.RowCount; ++r) {
            w << (r > header ? ",[" : "[");
            for (int c = 0; c < cols; ++c)
                (c ? w << ',' : w).text(g.Cell(c, r));
            w << ']';
        }
        (w << ']').endItem();
        w.item("cols") << '[';
        for (int c = 0; c < cols; ++c)
            (c ? w << ',' : w).text(header ? g.Cell(c, 0) : std::string());
        (w << ']').endItem();
        w.item("hdr").boolean(header != 0).endItem();
        (w.item("hgt") << std::max(g.Height.get(), 0)).endItem();
        (w.item("cw") << std::max(g.DefaultColWidth.get(), 1)).endItem();
        (w.item("sel") << (g.Row >= header && g.Row < g.RowCount ? g.Row - header : -1)).endItem();
    }
    void eventOf(TStringGrid& g, const Event& event) override
    {
        const std::optional<CellAt> cell = readCell(g, event.value);
        if (!cell)
            return;
        if (event.name == "ondblclick") {
            g.DblClick();
            return;
        }
        // Selecting the selected cell again asks nobody.
        if (cell->row != g.Row || cell->col != g.Col)
            select(g, *cell);
        g.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytStringGrid)
