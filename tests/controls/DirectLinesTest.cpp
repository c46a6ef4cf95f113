// The standard plug-ins write each slot once, through a Writer: kyGetLines hands its lines
// straight into the host's sink, and the eight JSON exports gather the same lines into their
// answer. Random forms of every standard control with awkward text, fonts, colours, nesting
// and handlers must give the same lines both ways, byte for byte, in every slot of every
// component: what the JSON export quotes, the host reads back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosting/Sdk.h"
#include "hosting/VclDlls.h"
#include "pagegen/Components.h"
#include "pagegen/Naming.h"
#include "tests/controls/StandardPlugins.h"
#include "tests/fixtures/MakeComponent.h"

namespace kivra::controls::testing {
namespace {

using namespace kivra::hosting;
using kivra::pagegen::kyGetDllName;
using kivra::pagegen::kyIsFormClass;
using kivra::pagegen::kySetProp;
using kivra::tests::make;

// A second form class besides TForm1, used below for forms embedded in the page's form, so that
// they are not the page's own form.
class TOrders : public TForm {
public:
    using TForm::TForm;
};

// Text that must survive quoting and the caption rules: quotes of every kind, backslashes,
// line breaks, accelerator marks, script ends, non-ASCII, line separators, control bytes and
// a byte that is not UTF-8.
const char* const kTexts[] = {
    "",
    "plain",
    "say \"hi\" and 'bye' and `tick`",
    "back\\slash\\",
    "two\nlines\r\nthree\rfour",
    "tab\there",
    "&File && more &",
    "&&",
    "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87",
    "\xE2\x80\xA8sep\xE2\x80\xA9 \xE2\x82\xAC",
    "</script><b>",
    "\x01\x1F\x7F",
    "caf\xE9",
    "  spaced  ",
    "100%",
};

// Font names include an empty one and one with quotes, braces, angle brackets, a backslash and a
// control byte, so every place that writes a font name must quote it.
const char* const kFontNames[] = {"Tahoma", "Arial", "Courier New", "Bad'\";{}<>\\Name\x01", ""};

// Besides the named colours, one arbitrary RGB value exercises the plain numeric path.
const TColor kColors[] = {clNone, clDefault, clBtnFace, clWindowText, clRed, clWhite, static_cast<TColor>(0x00123456)};

// Builds a random tree of standard components from one seed; every choice is drawn from m_random
// in a fixed order, so the same seed always rebuilds the same form, which is what makes a failing
// seed reproducible.
class RandomForm {
public:
    explicit RandomForm(unsigned seed)
        : m_random(seed)
    {
        // The form is parentless and has no owner: it is the root of both trees.
        form = std::make_unique<TForm1>(nullptr);
        form->SetName("Form1");
        dress(*form);
        // The form is the first container, so m_containers is never empty and any_place always has
        // something to return.
        m_containers.push_back({form.get(), form.get()});
        // Between 10 and 40 random components, bounds inclusive; the menu comes last, after all
        // controls and embedded forms exist.
        const int count = pick(10, 40);
        for (int i = 0; i < count; ++i)
            addOne();
        addMenu(*form);
    }

    std::unique_ptr<TForm1> form;

private:
    // Where a new control goes: owner decides ownership (and so the naming scope), parent the
    // visual container. The two differ for group boxes and panels, which keep another place's
    // owner.
    struct Place {
        TComponent* owner;
        TWinControl* parent;
    };

    // Both bounds are inclusive, and each call advances the shared generator, so adding or
    // reordering a draw changes every form after it.
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }
    // A draw in 1..100 that is at most percent: chance(30) is true for the 30 values 1..30.
    bool chance(int percent) { return pick(1, 100) <= percent; }
    template <class T, std::size_t N>
    const T& any(const T (&items)[N])
    {
        // Every item is equally likely; the arrays passed here are never empty, so the upper bound
        // is at least 0.
        return items[pick(0, static_cast<int>(N) - 1)];
    }
    std::string text() { return any(kTexts); }
    std::vector<std::string> texts()
    {
        std::vector<std::string> lines;
        // Zero to four lines, so empty item lists are covered too.
        for (int i = pick(0, 4); i > 0; --i)
            lines.push_back(text());
        return lines;
    }

    // Bounds, font, colour, visibility, handlers: what every control may have.
    void dress(TControl& c)
    {
        // Negative left and top and zero width or height are allowed on purpose, to reach edge
        // cases in the bounds output.
        c.SetBounds(pick(-5, 600), pick(-5, 400), pick(0, 300), pick(0, 200));
        c.Caption = text();
        c.Color = any(kColors);
        c.Visible = chance(80);
        c.Enabled = chance(80);
        c.ParentFont = chance(60);
        c.Font.Name = any(kFontNames);
        c.Font.Size = pick(6, 20);
        c.Font.Color = any(kColors);
        c.Font.Bold = chance(30);
        c.Font.Italic = chance(30);
        if (chance(40))
            c.OnClick = [](TObject*) {};
        if (chance(30))
            c.OnDblClick = [](TObject*) {};
    }

    // One counter for every base, incremented before use, so names are unique across the whole
    // form: Button1, Label2, Edit3 and so on.
    std::string nextName(const char* base) { return base + std::to_string(++m_names); }

    template <class T>
    T* control(const char* base)
    {
        // Picks a random container, creates the control there under a fresh name, then dresses it
        // with random common properties.
        const Place place = any_place();
        T* c = make<T>(place.owner, nextName(base).c_str(), place.parent);
        dress(*c);
        return c;
    }

    Place any_place() { return m_containers[static_cast<std::size_t>(pick(0, static_cast<int>(m_containers.size()) - 1))]; }

    // Edit-only properties, shared by TEdit and TMemo through TCustomEdit.
    void edits(TCustomEdit& e)
    {
        e.ReadOnly = chance(30);
        e.Password = chance(30);
        if (chance(30))
            e.OnEnter = [](TObject*) {};
        if (chance(30))
            e.OnExit = [](TObject*) {};
    }

    void addMenu(TComponent& owner)
    {
        // The menu is owned by owner but has no parent control; its items hang below Items() to a
        // depth of up to three levels.
        auto* menu = make<TMainMenu>(&owner, nextName("Menu").c_str());
        addMenuItems(owner, *menu->Items(), 2);
        // Shown only as its form's Menu; now and then one that is not.
        if (auto* form = dynamic_cast<TForm*>(&owner); form && chance(80))
            form->Menu = menu;
    }
    void addMenuItems(TComponent& owner, TMenuItem& parent, int depth)
    {
        // Zero to three items per level; a depth of 2 allows two more nested levels below this
        // one.
        for (int i = pick(0, 3); i > 0; --i) {
            auto* item = make<TMenuItem>(&owner, nextName("Item").c_str());
            // A caption of "-" is the separator case; otherwise the caption is a random awkward
            // text.
            item->Caption = chance(20) ? std::string("-") : text();
            item->Checked = chance(30);
            item->Visible = chance(80);
            item->Enabled = chance(80);
            parent.Add(item);
            if (depth > 0 && chance(40))
                addMenuItems(owner, *item, depth - 1);
        }
    }

    // One component of a random standard class, in a random container.
    void addOne()
    {
        // Each maker is equally likely; the lambdas capture this, so their draws come from the
        // same generator in the same order.
        const std::function<void()> makers[] = {
            [&] { control<TButton>("Button"); },
            [&] { control<TButton>("Flat")->HelpKeyword = "flat"; },
            [&] {
                auto* l = control<TLabel>("Label");
                l->WordWrap = chance(50);
                if (chance(30))
                    kySetProp(*l, "href", text());
                else if (chance(10))
                    l->Hint = "not JSON {";
            },
            [&] {
                auto* e = control<TEdit>("Edit");
                e->Text = text();
                edits(*e);
            },
            [&] {
                auto* m = control<TMemo>("Memo");
                m->Text = text();
                edits(*m);
            },
            [&] { control<TCheckBox>("Check")->Checked = chance(50); },
            [&] {
                auto* c = control<TComboBox>("Combo");
                c->Items = texts();
                // ItemIndex from -2 to 4 against zero to four items, so it is often out of range.
                c->ItemIndex = pick(-2, 4);
            },
            [&] {
                auto* p = control<TDateTimePicker>("Picker");
                p->Kind = static_cast<TDateTimeKind>(pick(0, 2));
                // A whole part and a fraction in thousandths: draws of 1200 and 250 give 1200.25.
                p->DateTime = pick(0, 50000) + pick(0, 999) / 1000.0;
                if (chance(30))
                    p->MinDate = pick(1, 50000);
                if (chance(30))
                    p->MaxDate = pick(1, 50000) + 0.5;
            },
            [&] { m_containers.push_back({any_place().owner, control<TGroupBox>("Group")}); },
            [&] {
                auto* i = control<TImage>("Image");
                i->Picture = chance(70) ? text() : std::string("/img/a.png");
                i->Stretch = chance(50);
            },
            [&] {
                auto* l = control<TListBox>("List");
                l->Items = texts();
                l->ItemIndex = pick(-2, 4);
            },
            [&] { m_containers.push_back({any_place().owner, control<TPanel>("Panel")}); },
            [&] {
                auto* pages = control<TPageControl>("Pages");
                for (int i = pick(0, 3); i > 0; --i) {
                    // Sheets take the page control's owner, are parented to it and become
                    // containers for later controls.
                    auto* sheet = make<TTabSheet>(pages->Owner(), nextName("Sheet").c_str(), pages);
                    dress(*sheet);
                    m_containers.push_back({pages->Owner(), sheet});
                }
                // ActivePageIndex may be -1 or beyond the zero to three sheets.
                pages->ActivePageIndex = pick(-1, 3);
            },
            [&] {
                auto* p = control<TProgressBar>("Progress");
                // Max may fall below Min, and Position may lie outside both.
                p->Min = pick(-10, 10);
                p->Max = pick(-10, 200);
                p->Position = pick(-20, 220);
            },
            [&] { control<TRadioButton>("Radio")->Checked = chance(50); },
            [&] {
                auto* g = control<TRadioGroup>("RadioGroup");
                g->Items = texts();
                g->ItemIndex = pick(-2, 4);
                // Columns may be -1 or 0.
                g->Columns = pick(-1, 20);
            },
            [&] {
                auto* s = control<TSpinEdit>("Spin");
                s->MinValue = pick(-10, 10);
                s->MaxValue = pick(-10, 100);
                // Increment may be negative or zero, and Value may lie outside MinValue and
                // MaxValue.
                s->Increment = pick(-2, 5);
                s->Value = pick(-20, 120);
            },
            [&] {
                auto* g = control<TStringGrid>("Grid");
                g->ColCount = pick(0, 4);
                g->RowCount = pick(0, 5);
                g->FixedRows = pick(0, 1);
                g->DefaultColWidth = pick(-5, 120);
                // Every cell of the grid is filled; with a zero column or row count the loops add
                // nothing.
                for (int r = 0; r < g->RowCount; ++r)
                    for (int c = 0; c < g->ColCount; ++c)
                        g->SetCell(c, r, text());
                // Row may be -1 or beyond RowCount.
                g->Row = pick(-1, 5);
            },
            [&] {
                // A timer is non-visual: it gets an owner but no parent, and it is not dressed.
                auto* t = make<TTimer>(any_place().owner, nextName("Timer").c_str());
                t->Enabled = chance(50);
                t->DesignInfo = pick(0, 1);
                t->Interval = static_cast<std::uint32_t>(pick(1, 5000));
            },
            [&] {
                // An embedded form: its controls go by its name and post with its handle.
                const Place place = any_place();
                // The embedded form becomes its own owner and parent for later controls, and one
                // in three gets its own menu.
                auto* embedded = make<TOrders>(place.owner, nextName("Orders").c_str(), place.parent);
                dress(*embedded);
                m_containers.push_back({embedded, embedded});
                if (chance(30))
                    addMenu(*embedded);
            },
        };
        // Builds exactly one component per call.
        any(makers)();
    }

    std::mt19937 m_random;
    std::vector<Place> m_containers;
    int m_names = 0;
};

// Sink callback in the host's form: lines is the context pointer passed to GetLines, and the
// explicit length keeps embedded zero bytes and bytes that are not UTF-8.
void collect(void* lines, const char* line, std::size_t length)
{
    static_cast<std::vector<std::string>*>(lines)->emplace_back(line, length);
}

// The lines handed to the sink, written as the JSON exports write theirs.
std::string directLines(const TKYVclDLL& dll, TKySlot slot, TComponent& c)
{
    std::vector<std::string> lines;
    // A result other than 1 means the plug-in did not know the slot; the marker string then stands
    // in for the array.
    if (dll.GetLines(static_cast<int>(slot), &c, &collect, &lines) != 1)
        return "(slot unknown)";
    return kivra::sdk::toJsonArray(lines);
}

// Every component owned by owner and by the forms among them, the owner first.
void allComponents(TComponent& owner, std::vector<TComponent*>& out)
{
    // A form comes before the components it owns; nested forms are entered recursively, and all
    // other components are listed but not descended.
    out.push_back(&owner);
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        TComponent* c = owner.Components(i);
        if (dynamic_cast<TForm*>(c))
            allComponents(*c, out);
        else
            out.push_back(c);
    }
}

TEST(DirectLines, EverySlotOfRandomFormsIsTheListedLines)
{
    // A separate generator, seeded once, chooses the other plug-in, so that choice does not
    // disturb the forms' draws.
    std::mt19937 others(7);
    for (unsigned seed = 1; seed <= 150; ++seed) {
        RandomForm random(seed);
        std::vector<TComponent*> components;
        allComponents(*random.form, components);
        for (TComponent* c : components) {
            // Forms, including embedded ones, go to kytform.dll; any other component goes to the
            // DLL named for its class. A null result is skipped below.
            const TKYVclDLL* own = findVclDll(kyIsFormClass(*c) ? "kytform.dll" : kyGetDllName(*c));
            // Another plug-in too: handed a component of another class, both ways give nothing.
            const TKYVclDLL& other = gaVclDlls[others() % gaVclDlls.size()];
            for (const TKYVclDLL* dll : {own, &other}) {
                if (!dll)
                    continue;
                // Every plug-in compared here must export GetLines.
                ASSERT_NE(dll->GetLines, nullptr) << dll->DllName;
                // Each entry pairs a slot with its name and a pointer to the plug-in's JSON export
                // for that slot.
                for (const auto& [slot, name, json] : kySlotExports) {
                    const TKyGetSlot listed = dll->*json;
                    // A missing JSON export counts as an empty array, so GetLines must then hand
                    // no lines to the sink.
                    const std::string expected = listed ? listed(c) : "[]";
                    // The seed in the message is enough to rebuild the failing form with
                    // RandomForm(seed).
                    ASSERT_EQ(directLines(*dll, slot, *c), expected)
                        << "seed " << seed << ", " << c->Name() << " (" << c->ClassName() << ") in " << dll->DllName
                        << ", slot " << static_cast<int>(slot);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kivra::controls::testing
