// The orders example: a list form whose rows are edited in a dialog form shown with
// ShowModal, rows imported from an uploaded CSV file, and the list exported as CSV. What the
// status line says is announced to screen readers.
#include <fstream>
#include <string>

#include "hosting/Sdk.h"

namespace {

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

// The dialog that edits one order: OK and Cancel close it with their ModalResult; Enter
// presses OK, and Esc closes it as its close box does.
class TEditForm : public TForm {
public:
    explicit TEditForm(TComponent* owner)
        : TForm(owner)
    {
        SetName("EditForm");
        Caption = "Edit order";
        SetBounds(0, 0, 320, 150);
        Color = clWhite;
        // Each label names its edit for screen readers, and Alt with its letter goes there.
        ItemEdit = place<TEdit>(this, this, "ItemEdit", 100, 16, 200, 28);
        auto* itemLabel = place<TLabel>(this, this, "ItemLabel", 16, 20, 80, 24);
        itemLabel->Caption = "&Item";
        itemLabel->FocusControl = ItemEdit;
        CountEdit = place<TEdit>(this, this, "CountEdit", 100, 56, 200, 28);
        auto* countLabel = place<TLabel>(this, this, "CountLabel", 16, 60, 80, 24);
        countLabel->Caption = "&Count";
        countLabel->FocusControl = CountEdit;
        auto* ok = place<TButton>(this, this, "OkButton", 120, 104, 80, 32);
        ok->Caption = "OK";
        ok->ModalResult = mrOk;
        ok->Default = true;
        auto* cancel = place<TButton>(this, this, "CancelButton", 220, 104, 80, 32);
        cancel->Caption = "Cancel";
        cancel->ModalResult = mrCancel;
    }

    TEdit* ItemEdit;
    TEdit* CountEdit;
};

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner)
        : TForm(owner)
    {
        SetName("Form1");
        Caption = "Orders";
        SetBounds(0, 0, 560, 360);
        Color = clWhite;
        // A form that follows the browser's window learns its size (ClientInfo) from the page.
        Align = alClient;

        Grid = place<TStringGrid>(this, this, "Grid", 16, 16, 380, 240);
        Grid->ColCount = 2;
        Grid->RowCount = 3;
        Grid->DefaultColWidth = 180;
        Grid->Cells[0][0] = "Item";
        Grid->Cells[1][0] = "Count";
        Grid->Cells[0][1] = "Apples";
        Grid->Cells[1][1] = "4";
        Grid->Cells[0][2] = "Pears";
        Grid->Cells[1][2] = "2";

        auto* edit = place<TButton>(this, this, "EditButton", 412, 16, 130, 32);
        edit->Caption = "Edit...";
        edit->OnClick = [this](TObject*) { editRow(Grid->Row); };
        auto* add = place<TButton>(this, this, "AddButton", 412, 56, 130, 32);
        add->Caption = "Add...";
        add->OnClick = [this](TObject*) {
            InputBox("New order", "Item", "", [this](const std::string& item) {
                if (item.empty())
                    return;
                Grid->RowCount = Grid->RowCount + 1;
                Grid->Cells[0][Grid->RowCount - 1] = item;
                Grid->Cells[1][Grid->RowCount - 1] = "1";
                setStatus("Added " + item);
            });
        };
        auto* import = place<TButton>(this, this, "ImportButton", 412, 96, 130, 32);
        import->Caption = "Import CSV...";
        Importer = new TOpenDialog(this);
        Importer->SetName("Importer");
        Importer->Filter = ".csv,.txt";
        Importer->MaxSize = 64 * 1024;
        Importer->OnUpload = [this](TObject*, const std::string& path, const std::string& fileName) {
            importRows(path, fileName);
        };
        Importer->OnRefused = [this](TObject*, const std::string& fileName, const std::string& why) {
            setStatus(fileName + " not imported: " + why);
        };
        import->OnClick = [this](TObject*) { Importer->Execute(); };
        auto* exportCsv = place<TButton>(this, this, "ExportButton", 412, 136, 130, 32);
        exportCsv->Caption = "Export CSV";
        exportCsv->OnClick = [this](TObject*) {
            std::string csv;
            for (int row = 0; row < Grid->RowCount; ++row)
                csv += csvField(Grid->Cell(0, row)) + "," + csvField(Grid->Cell(1, row)) + "\r\n";
            SendBytes(csv, "orders.csv", "text/csv");
        };
        auto* who = place<TButton>(this, this, "WhoButton", 412, 176, 130, 32);
        who->Caption = "Who am I?";
        who->OnClick = [this](TObject*) {
            const TClientInfo client = ClientInfo();
            const auto customer = client.Params.find("customer");
            Status->Caption = "Address " + client.Address + ", window " + std::to_string(client.WindowWidth) + "x"
                              + std::to_string(client.WindowHeight)
                              + (customer == client.Params.end() ? std::string() : ", customer " + customer->second);
        };
        auto* demo = place<TButton>(this, this, "DemoButton", 412, 216, 130, 32);
        demo->Caption = "Open the demo";
        demo->OnClick = [](TObject*) { Navigate("demo?from=orders"); };
        Status = place<TLabel>(this, this, "Status", 16, 272, 520, 24);
        Status->Caption = "Ready";
    }

    TStringGrid* Grid;
    TOpenDialog* Importer;
    TLabel* Status;

private:
    // The status line, also told to screen readers: it changes without moving the focus.
    void setStatus(const std::string& text)
    {
        Status->Caption = text;
        Announce(text);
    }

    // The dialog is made for each edit and freed when it closes: its page loses it again.
    void editRow(int row)
    {
        if (row < 1 || row >= Grid->RowCount)
            return;
        auto* dialog = new TEditForm(this);
        dialog->ItemEdit->Text = Grid->Cell(0, row);
        dialog->CountEdit->Text = Grid->Cell(1, row);
        ShowModal(dialog, [this, dialog, row](TModalResult result) {
            if (result == mrOk) {
                Grid->Cells[0][row] = dialog->ItemEdit->Text;
                Grid->Cells[1][row] = dialog->CountEdit->Text;
                setStatus("Saved row " + std::to_string(row));
            } else {
                setStatus("Edit cancelled");
            }
            delete dialog;
        });
    }

    // Each line "item,count" of the uploaded file becomes a row.
    void importRows(const std::string& path, const std::string& fileName)
    {
        std::ifstream file(path);
        std::string line;
        int added = 0;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::size_t comma = line.find(',');
            if (line.empty() || comma == std::string::npos)
                continue;
            Grid->RowCount = Grid->RowCount + 1;
            Grid->Cells[0][Grid->RowCount - 1] = line.substr(0, comma);
            Grid->Cells[1][Grid->RowCount - 1] = line.substr(comma + 1);
            ++added;
        }
        setStatus("Imported " + std::to_string(added) + " rows from " + fileName);
    }
};

}  // namespace

KIVRA_APP(TForm1)
