// Builds the page of a fixture form with the echo plug-ins and the answers of both update
// routes, and writes them into a served folder for the browser test:
//   page_fixture_tool <folder> <plug-in folder>
// writes <folder>/fixture.html, fixture-change.txt (an answer of the change route),
// fixture-component.txt (an answer of the component route), dist/fixture-extra.js, and
// fixture-startup.html (a form that reports its start-up and mounting), and prints what the
// pages should show as JSON.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "pagegen/CollectActions.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Globals.h"
#include "pagegen/Json.h"
#include "pagegen/ProcessAfter.h"

namespace {

using namespace kivra::hosting;
using namespace kivra::pagegen;

class TForm2 : public TForm {
public:
    using TForm::TForm;
};

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner)
        : TForm(owner)
    {
        SetName("Form1");
        Caption = "Kivra fixture";
        SetBounds(0, 0, 640, 480);
        auto* panel = new TPanel(this);
        panel->SetName("Panel1");
        panel->SetParent(this);
        Button1 = new TButton(this);
        Button1->SetName("Button1");
        Button1->SetParent(panel);
        Button1->Caption = "Before";
        // One script and one style with a double quote: the component route turns both
        // into script, so the quote must survive that.
        Button1->Hint = R"({"extra":["<script src=\"dist/fixture-extra.js\"></script>",)"
                        R"("<style>#fx-button1::after{content:\"!\"}</style>"]})";
        auto* label = new TLabel(this);
        label->SetName("Label1");
        label->SetParent(panel);
        label->Caption = "A label";
        auto* embedded = new TForm2(this);
        embedded->SetName("Form2");
        embedded->SetParent(panel);
        auto* inner = new TButton(embedded);
        inner->SetName("Button1");
        inner->SetParent(embedded);
        inner->Caption = "Inner";
        // A running timer whose interval outlasts the test, so the page holds its block.
        auto* timer = new TTimer(this);
        timer->SetName("Timer1");
        timer->Interval = 600000;
        (new TMainMenu(this))->SetName("MainMenu1");
    }

    TButton* Button1;
};

void write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: page_fixture_tool <folder> <plug-in folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        if (loadVclFolder(argv[2]) == 0)
            throw std::runtime_error(std::string("no plug-ins in ") + argv[2]);
        // A disconnect text that would end the page's script if it were not escaped.
        PageSettings settings;
        settings.disconnect = R"(Lost "link" \ </script>)";
        auto form = std::make_unique<TForm1>(Application());

        write(folder / "fixture.html", kyFillPlaceholders(kyFormToHtml(*form, PageUse::page, settings), *form, settings));
        std::filesystem::create_directories(folder / "dist");
        write(folder / "dist" / "fixture-extra.js", "window.kyFixtureExtra = (window.kyFixtureExtra || 0) + 1;\n");

        const std::string title = R"(Quote " back \ </script> done)";
        std::string before = kyCollectActions(*form);
        form->Caption = title;
        form->Button1->Caption = "Changed";
        write(folder / "fixture-change.txt", ProcessAfter(*form, before, settings).value());

        before = kyCollectActions(*form);
        form->Button1->Caption = "Rebuilt";
        form->DockSite = true;
        write(folder / "fixture-component.txt", ProcessAfter(*form, before, settings).value());

        auto startup = std::make_unique<TForm1>(nullptr);
        const auto notified = [](TObject*, TMouseButton, TShiftState, int, int) {};
        startup->OnMouseUp = notified;
        startup->OnMouseDown = notified;
        write(folder / "fixture-startup.html", kyFillPlaceholders(kyFormToHtml(*startup, PageUse::page, settings), *startup, settings));

        Json expected = Json::object();
        expected.add("startupHandle", startup->Handle());
        expected.add("title", title);
        expected.add("before", "Before");
        expected.add("changed", "Changed");
        expected.add("rebuilt", "Rebuilt");
        std::cout << expected.write() << "\n";
        form.reset();
        startup.reset();
        releaseVclDlls();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "page_fixture_tool: " << e.what() << "\n";
        return 1;
    }
}
