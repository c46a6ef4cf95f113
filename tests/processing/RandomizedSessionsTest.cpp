// Random sessions on two instances of one app: between messages, random published properties
// of random controls change, from inside a handler of the form and from outside any event (as
// the server's bookkeeping changes them), controls come and go, and random events follow. The
// fast update collector must answer every message as the straightforward one does.
//
// A run is fixed by its seed: KIVRA_DIFF_SEED=<n> replays one, and a failure prints the seed
// and the steps that led to it.
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosting/CheckListBox.h"
#include "hosting/Controls.h"
#include "hosting/TreeView.h"
#include "pagegen/Naming.h"
#include "TwinInstances.h"

namespace kivra::processing {
namespace {

using namespace kivra::hosting;

// Each call of play runs this many steps for one app and one seed, unless a difference stops it
// first.
constexpr int kSteps = 120;

// The texts a change writes: quotes, backslashes, markup, line breaks, accelerators, escapes.
const char* const kTexts[] = {"", "a", "Zoë & Ærø", "say \"hi\"", "back\\slash", "<b>bold</b>", "two\nlines",
                              "&File", "%u4E2D%20x", "it's", "</script>", "  padded  "};
// Font names a change may set, including one made of quote, semicolon and brace characters.
const char* const kFonts[] = {"Arial", "Tahoma", "Courier New", "x';}"};
// Colours a change may set: named constants, including clNone and clDefault, plus one raw numeric
// value.
const TColor kColors[] = {clRed, clWhite, clNone, clDefault, clBtnFace, 0x123456};

// Holds a seeded generator that every draw in a run comes from, so the same seed replays the same
// messages and changes in the same order.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_engine(seed)
    {
    }
    // Returns a value in 0..n-1, and 0 for any n of zero or less, so an empty list still yields
    // index 0.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(m_engine() % static_cast<std::uint64_t>(n)); }
    // True with the given percent: chance(50) holds for 50 of the 100 values below(100) can
    // return.
    bool chance(int percent) { return below(100) < percent; }
    // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3.
    int between(int low, int high) { return low + below(high - low + 1); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        // Every element is equally likely; a braced list of literals also deduces as an array, and
        // repeating an entry raises its weight.
        return items[below(static_cast<int>(N))];
    }
    // Takes one of kTexts, and half the time appends a number below 100, so "a" may become "a42".
    std::string text() { return std::string(pick(kTexts)) + (chance(50) ? std::to_string(below(100)) : ""); }

private:
    std::mt19937_64 m_engine;
};

// One change, drawn once and made on each instance: the component is found by its position
// among the instance's components, which is the same in both.
struct Change {
    // Human-readable description that play records in the trail of steps printed on failure.
    std::string what;
    // Applied once to each instance's form; it must find its target again through that form and
    // must not hold pointers into either instance.
    std::function<void(TForm& form)> make;
};

// Rebuilds the list of owned components on every call, so the position refers to the form as it is
// when a change runs. at throws std::out_of_range when the index is past the end.
TComponent& partAt(TForm& form, std::size_t index)
{
    // Filled fresh each time, so components made or freed earlier are counted.
    std::vector<TComponent*> parts;
    TwinInstancesTest::ownedComponents(form, parts);
    return *parts.at(index);
}

// The form whose handle a component's events are posted with.
TForm* ownerForm(TComponent& c)
{
    // Starts at the component's owner rather than the component itself, so for a form this yields
    // the form that owns it, or nullptr.
    for (TComponent* owner = c.Owner(); owner; owner = owner->Owner())
        if (auto* form = dynamic_cast<TForm*>(owner))
            return form;
    // No form among the owners: handleOf then addresses the instance's main handle.
    return nullptr;
}

// Panels, group boxes, tab sheets and forms are the only classes drawMove offers as new parents.
bool isContainer(const TComponent& c)
{
    // The first cast that succeeds decides; any other class, even one that can hold children, is
    // not counted.
    return dynamic_cast<const TPanel*>(&c) || dynamic_cast<const TGroupBox*>(&c) || dynamic_cast<const TTabSheet*>(&c)
           || dynamic_cast<const TForm*>(&c);
}

// Walks the Parent chain starting at the control itself, so a control counts as inside itself;
// drawMove relies on this to keep a control from becoming its own parent.
bool isInside(const TControl& control, const TControl& ancestor)
{
    // The walk ends at a control without a parent.
    for (const TControl* at = &control; at; at = at->Parent())
        if (at == &ancestor)
            return true;
    // The ancestor was never met on the chain.
    return false;
}

// Runs random sessions on the twin instances and draws the changes and messages for them. Each
// Change is drawn once from the first instance's components and located by position on each side.
// m_pending carries handler changes from play to the click hook.
class RandomizedSessionsTest : public TwinInstancesTest {
protected:
    // Plays steps random steps on two instances of app; stops at the first difference.
    void play(const std::string& app, std::uint64_t seed)
    {
        // Every failure reported below carries the app and the seed that replays it.
        SCOPED_TRACE(app + " with KIVRA_DIFF_SEED=" + std::to_string(seed));
        // One generator per play, so every app begins its run from the seed's first number.
        Random random(seed);
        // A failed open leaves nothing to play.
        open(app);
        if (HasFailure())
            return;
        // Installed once per play, before any event is sent.
        hookFormClicks();
        // Name counters restart for each play, so Made0 and Renamed0 are reused in the next app.
        m_made = 0;
        // Reset along with m_made so that names within one play stay distinct.
        m_renamed = 0;
        // Keeps one entry per change, message or upload, in order, for the report at the end.
        std::vector<std::string> trail;
        // The loop stops at the first failure, so the trail ends at the step that showed the
        // difference.
        for (int step = 0; step < kSteps && !HasFailure(); ++step) {
            // The first instance's components, listed fresh each step, are the ones changes and
            // messages are drawn from.
            std::vector<TComponent*> parts;
            // Positions in this list are assumed to match those of the second instance.
            ownedComponents(*forms[0], parts);
            // Values 0 to 2 give outside changes, 3 to 5 handler changes, 6 may upload, and
            // anything else (including 6 without the upload) a drawn message.
            const int kind = random.below(10);
            // Three of the ten values, so about 30% of steps make changes outside any event.
            if (kind < 3) {
                // Changes between events, as the server's bookkeeping makes them.
                for (int n = random.between(1, 3); n > 0; --n) {
                    // Every outside change may make or free a component because the list is
                    // rebuilt right after it.
                    const Change c = drawChange(random, parts, true);
                    // Each change is logged before it is made, so a change that fails still shows
                    // in the report.
                    trail.push_back("outside: " + c.what);
                    // The same make is handed to change, and each form gets its own copy of the
                    // change.
                    change(c.make);
                    // The next change of the batch must see components made or freed by this one.
                    parts.clear();
                    // Refilled from the first instance only, like the list at the start of the
                    // step.
                    ownedComponents(*forms[0], parts);
                }
            } else if (kind < 6) {
                // Changes made by the form's click handler.
                for (int n = random.between(1, 3); n > 0; --n)
                    m_pending.push_back(drawChange(random, parts, n == 1));
                // Logged before the click runs so the report shows them in the order the hook
                // applies them.
                for (const Change& c : m_pending)
                    trail.push_back("in handler: " + c.what);
                // A click on the main form; the braced placeholders are left for send to fill.
                const std::string message = R"({"m":"event","i":{i},"c":"{name}","e":"onclick","v":"0"})";
                // The event itself is logged after the changes it carries.
                trail.push_back(message);
                // The hook runs m_pending during this click, on each form.
                send(message);
                // Cleared right after, so later clicks of other kinds apply nothing.
                m_pending.clear();
                // A handler step sends its own message and draws nothing else.
                continue;
            }
            // Only 15% of the steps with kind 6 upload; the rest fall through to a drawn message.
            if (kind == 6 && random.chance(15)) {
                // A file uploaded from the page: its end marks the form's hint properties.
                trail.push_back("upload");
                // The step number in the file name gives each upload a distinct name.
                upload("", "f" + std::to_string(step) + ".txt", "data");
                // An upload takes the whole step.
                continue;
            }
            // Drawn from the list taken at the start of the step, as no change ran in between.
            const std::string message = drawMessage(random, parts);
            // Logged before sending, so a difference in this answer points at the last entry.
            trail.push_back(message);
            // The answers under both collectors are compared for this message.
            send(message);
        }
        // Reports only when something failed during this play.
        if (HasFailure()) {
            // Collects the steps in one string, one per line.
            std::string steps;
            // Only the last 40 entries, or all of them when there are fewer: with 55 entries the
            // report starts at entry 15.
            for (std::size_t i = trail.size() > 40 ? trail.size() - 40 : 0; i < trail.size(); ++i)
                steps += "  " + trail[i] + "\n";
            // A second failure carrying the trail, added to the one that stopped the loop.
            ADD_FAILURE() << app << ", seed " << seed << ": the last steps before the difference:\n" << steps;
        }
    }

private:
    // Every instance's form runs the changes waiting in m_pending when it is clicked, after
    // its own handler. Set before the first event, so the handler itself changes nothing later.
    void hookFormClicks()
    {
        // One hook per form in forms; each lambda applies the changes to its own form.
        for (TForm* form : forms) {
            // The handler already set is kept and called first.
            const TNotifyEvent own = form->OnClick.get();
            // Captures this to read m_pending when the click arrives, so changes added after
            // hooking are still seen.
            form->OnClick = [this, form, own](TObject* sender) {
                // A form without its own handler runs only the pending changes.
                if (own)
                    own(sender);
                // Applied in drawing order; a change that makes or frees comes last because only
                // the last draw of a batch is allowed to.
                for (const Change& c : m_pending)
                    c.make(*form);
            };
        }
    }

    // Chooses the handle placeholder a component's event is sent with.
    std::string handleOf(TComponent& c)
    {
        // Found through owners, so controls of a secondary form are addressed by that form's name.
        TForm* form = ownerForm(c);
        // A component of the main form, or with no owner form, gets the plain handle; one of
        // another form gets that form's name, as "{i:Form2}".
        return !form || form == forms[0] ? "{i}" : "{i:" + form->Name() + "}";
    }

    // A message the page could post: an event of a random component, a timer's tick, a
    // start-up report, a resize, a heartbeat, a dialog's answer, a cookie, a scroll.
    std::string drawMessage(Random& random, const std::vector<TComponent*>& parts)
    {
        // Sixteen outcomes: 0 to 6 are fixed messages, 7 is an unload 20% of the time, and all
        // else falls to a component's event.
        switch (random.below(16)) {
        case 0:
            // Width and height are drawn from the same ranges as a resize.
            return page::startup(random.between(300, 2000), random.between(300, 1200));
        case 1:
            return page::resize(random.between(300, 2000), random.between(300, 1200));
        case 2:
            return R"({"m":"heart","i":{i}})";
        case 3:
            // Answers a dialog with a value from 1 to 3 and an "e" of 6 or 7, half each.
            return R"({"m":"event","i":{i},"c":"_dialog","v":)" + std::to_string(random.between(1, 3)) + R"(,"e":)"
                   + (random.chance(50) ? "6" : "7") + "}";
        case 4:
            // The cookie name is c0, c1 or c2.
            return R"({"m":"event","i":{i},"c":"_cookie","name":"c)" + std::to_string(random.below(3))
                   + R"(","v":"x"})";
        case 5:
            // Scroll position below 500, sent as a string.
            return R"({"m":"event","i":{i},"c":"_scroll","v":")" + std::to_string(random.below(500)) + "\"}";
        case 6:
            return R"({"m":"mounted","i":{i}})";
        case 7:
            // The page went away; its instance lives on, hidden, until it expires.
            if (random.chance(20))
                return R"({"m":"onbeforeunload","i":{i}})";
            // The other 80% of case 7 falls through to a component's event.
            break;
        default:
            break;
        }
        // Any component of the first instance's list, forms and non-visual ones included.
        TComponent& c = *parts.at(static_cast<std::size_t>(random.below(static_cast<int>(parts.size()))));
        // The full name is how the page addresses the component.
        const std::string name = kivra::pagegen::kyFullName(c);
        // Secondary forms' components are sent with their own form's handle.
        const std::string handle = handleOf(c);
        // A timer's tick carries neither an event name nor a value.
        if (dynamic_cast<TTimer*>(&c))
            return R"({"m":"event","i":)" + handle + R"(,"c":")" + name + R"("})";
        // Default event and value for classes without a branch below.
        std::string e = "onclick";
        std::string v = "0";
        // The value is a row and a column inside the grid's current counts; a zero count yields 0
        // through below.
        if (auto* grid = dynamic_cast<TStringGrid*>(&c)) {
            // Cell selection 80% of the time, otherwise a double click.
            e = random.chance(80) ? "onselectcell" : "ondblclick";
            // Row first, then column: with 5 rows and 3 columns, "4,2" is the largest value.
            v = std::to_string(random.below(grid->RowCount)) + "," + std::to_string(random.below(grid->ColCount));
        } else if (dynamic_cast<TEdit*>(&c) || dynamic_cast<TMemo*>(&c)) {
            // onchange is listed twice, so it comes 2 times in 5.
            e = random.pick({"onchange", "onchange", "onenter", "onexit", "ondblclick"});
            // A short typed text, "typed0" to "typed9".
            v = "typed" + std::to_string(random.below(10));
        } else if (dynamic_cast<TCheckBox*>(&c)) {
            // A click carrying the new checked state as text.
            v = random.chance(50) ? "true" : "false";
        } else if (dynamic_cast<TTreeView*>(&c)) {
            e = random.pick({"onchange", "onexpand", "oncollapse", "ondblclick"});
            // Values 1 to 14 may go past the tree's current nodes.
            v = std::to_string(random.between(1, 14));
        } else if (dynamic_cast<TCheckListBox*>(&c)) {
            // Check clicks carry "index,1" or "index,0"; a change carries just the index.
            e = random.chance(80) ? "onclickcheck" : "onchange";
            // The index is drawn below 6 regardless of how many items the list has.
            v = std::to_string(random.below(6)) + (e == "onchange" ? "" : random.chance(50) ? ",1" : ",0");
        } else if (dynamic_cast<TComboBox*>(&c) || dynamic_cast<TListBox*>(&c) || dynamic_cast<TRadioGroup*>(&c)
                   || dynamic_cast<TPageControl*>(&c)) {
            // The index is drawn below 4, whatever the item count.
            e = random.chance(90) ? "onchange" : "ondblclick";
            v = std::to_string(random.below(4));
        } else if (dynamic_cast<TSpinEdit*>(&c)) {
            e = "onchange";
            // From -2 to 12, so it can fall outside the editor's range.
            v = std::to_string(random.between(-2, 12));
        } else if (dynamic_cast<TDateTimePicker*>(&c)) {
            e = "onchange";
            // Builds a date string whose month digit runs from 1 to 9 and whose day from 10 to 19.
            v = "2026-0" + std::to_string(random.between(1, 9)) + "-1" + std::to_string(random.below(10));
        } else if (dynamic_cast<TMainMenu*>(&c)) {
            // Sends an item number 0 to 2, and half the time a "-0" suffix.
            v = std::to_string(random.below(3)) + (random.chance(50) ? "-0" : "");
        } else if (random.chance(20)) {
            // Any other component is clicked, or double-clicked 20% of the time.
            e = "ondblclick";
        }
        // The page helper assembles the message from name, event, value and handle.
        return page::event(name, e, v, handle);
    }

    // A random change of a random component, fitting its class. Components are found by their
    // position when the change is made: only the last of several changes may make or free one.
    Change drawChange(Random& random, const std::vector<TComponent*>& parts, bool mayMakeOrFree)
    {
        // The target is chosen first, then the other values; the values are drawn even when a
        // branch does not use them.
        const std::size_t index = static_cast<std::size_t>(random.below(static_cast<int>(parts.size())));
        // Read from the first instance's list; only its position and class are kept in the change.
        TComponent& c = *parts[index];
        // The description names the component and its class, as "Form1.Edit1 (TEdit)".
        const std::string who = kivra::pagegen::kyFullName(c) + " (" + c.ClassName() + ")";
        const std::string text = random.text();
        // One number from 0 to 400 feeds positions, sizes, indices and counts below.
        const int number = random.between(0, 400);
        // Decides the property: its remainder picks the case, and below 35 the control's own class
        // gets the first try.
        const int pick = random.below(100);

        // 6% of allowed draws make a control or free one made earlier.
        if (random.chance(6) && mayMakeOrFree)
            return drawLifeChange(random, parts, c, who, text, number);
        // Menu items are not controls, so they get their own four changes.
        if (dynamic_cast<TMenuItem*>(&c)) {
            // Each of the four changes fits a quarter of the pick values.
            switch (pick % 4) {
            case 0: return of<TMenuItem>(index, who + ".Caption = " + text, [text](TMenuItem& m) { m.Caption = text; });
            case 1: return of<TMenuItem>(index, who + ".Enabled toggled", [](TMenuItem& m) { m.Enabled = !m.Enabled; });
            case 2: return of<TMenuItem>(index, who + ".Visible toggled", [](TMenuItem& m) { m.Visible = !m.Visible; });
            default: return of<TMenuItem>(index, who + ".Checked toggled", [](TMenuItem& m) { m.Checked = !m.Checked; });
            }
        }
        // Timers are started, stopped or given a new interval.
        if (dynamic_cast<TTimer*>(&c)) {
            switch (pick % 3) {
            case 0: return of<TTimer>(index, who + " started", [](TTimer& t) { t.Enabled = true; });
            // Stopped the way an app stops a timer that runs in the page.
            case 1: return of<TTimer>(index, who + " stopped", [](TTimer& t) { t.DesignInfo = 0; });
            default:
                // The interval is number + 1, so from 1 to 401 and never zero.
                return of<TTimer>(index, who + ".Interval = " + std::to_string(number + 1),
                                  [number](TTimer& t) { t.Interval = static_cast<std::uint32_t>(number + 1); });
            }
        }
        // Any other component that is not a control only gets its Tag changed.
        if (!dynamic_cast<TControl*>(&c))
            return of<TComponent>(index, who + ".Tag = " + std::to_string(number), [number](TComponent& x) { x.Tag = number; });

        // Properties of the control's own class first, then those every control has.
        if (pick < 35) {
            // Used only when the class offers a change; otherwise the same pick goes on to the
            // common properties, where pick 20 gives 20 % 17 = 3, a Left change.
            if (Change change = drawClassChange(random, c, index, who, text, number); change.make)
                return change;
        }
        // Drawn here for the colour cases, even when another case is taken.
        const TColor color = random.pick(kColors);
        // Seventeen cases: 0 to 15 set common properties, the rest renames or sets the k hint.
        switch (pick % 17) {
        case 0: return of<TControl>(index, who + ".Caption = " + text, [text](TControl& x) { x.Caption = text; });
        case 1: return of<TControl>(index, who + ".Visible toggled", [](TControl& x) { x.Visible = !x.Visible; });
        case 2: return of<TControl>(index, who + ".Enabled toggled", [](TControl& x) { x.Enabled = !x.Enabled; });
        case 3: return of<TControl>(index, who + ".Left = " + std::to_string(number), [number](TControl& x) { x.Left = number; });
        case 4: return of<TControl>(index, who + ".Top = " + std::to_string(number), [number](TControl& x) { x.Top = number; });
        case 5: return of<TControl>(index, who + ".Width = " + std::to_string(number), [number](TControl& x) { x.Width = number; });
        case 6: return of<TControl>(index, who + ".Height = " + std::to_string(number), [number](TControl& x) { x.Height = number; });
        case 7:
            // Sizes 6 to 20: number 400 gives 6 + 10 = 16.
            return of<TControl>(index, who + ".Font.Size = " + std::to_string(6 + number % 15),
                                [number](TControl& x) { x.Font.Size = 6 + number % 15; });
        case 8: {
            // The font is drawn only in this case.
            const std::string font = random.pick(kFonts);
            return of<TControl>(index, who + ".Font.Name = " + font, [font](TControl& x) { x.Font.Name = font; });
        }
        case 9:
            // Number 9 gives bold (odd) and italic (divisible by 3); number 4 gives neither.
            return of<TControl>(index, who + ".Font colour, bold, italic", [color, number](TControl& x) {
                x.Font.Color = color;
                x.Font.Bold = number % 2 == 1;
                x.Font.Italic = number % 3 == 0;
            });
        // The description shows the colour as a number.
        case 10: return of<TControl>(index, who + ".Color = " + std::to_string(color), [color](TControl& x) { x.Color = color; });
        case 11: return of<TControl>(index, who + ".ParentFont toggled", [](TControl& x) { x.ParentFont = !x.ParentFont; });
        // A control marked to send its statements again, changed or not.
        case 12: return of<TControl>(index, who + ".ParentCustomHint = false", [](TControl& x) { x.ParentCustomHint = false; });
        // Sets a hint property rather than a published one.
        case 13:
            return of<TControl>(index, who + " hint href = " + text,
                                [text](TControl& x) { kivra::pagegen::kySetProp(x, "href", text); });
        // A move may be impossible; then the break falls through to the k hint.
        case 14:
            if (Change move = drawMove(random, parts, c, index, who); move.make)
                return move;
            break;
        case 15: {
            // One of the first six TAlign values, by their numbers.
            const auto align = static_cast<TAlign>(random.below(6));
            return of<TControl>(index, who + ".Align = " + std::to_string(align), [align](TControl& x) { x.Align = align; });
        }
        default:
            // Apps find some of their controls by name; those keep theirs.
            if (c.Name() != "Button1") {
                // Counted at drawing time, so the captured name is the same on both instances and
                // never repeats within a play.
                const std::string name = "Renamed" + std::to_string(m_renamed++);
                // Renames through SetName on the component at the same position in each form.
                return of<TComponent>(index, who + " renamed " + name, [name](TComponent& x) { x.SetName(name); });
            }
        }
        // Reached after a refused move, a kept name, or a class change that was not offered.
        return of<TComponent>(index, who + " hint k = " + text, [text](TComponent& x) { kivra::pagegen::kySetProp(x, "k", text); });
    }

    // The change make(component) of the component at index, as a T.
    template <class T, class F>
    static Change of(std::size_t index, std::string what, F make)
    {
        // Captures only the position and the action; on each form the component is looked up again
        // and cast, and dynamic_cast to a reference throws std::bad_cast when the component there
        // is not a T.
        return {std::move(what), [index, make](TForm& form) { make(dynamic_cast<T&>(partAt(form, index))); }};
    }

    // A control made, or one made before freed, while the page lives.
    Change drawLifeChange(Random& random, const std::vector<TComponent*>& parts, TComponent& c, const std::string& who,
                          const std::string& text, int number)
    {
        // Freeing needs at least one name handed out; it then takes 40% of life changes.
        if (m_made > 0 && random.chance(40)) {
            // Any name handed out so far, which may already be freed.
            const std::string name = "Made" + std::to_string(random.below(m_made));
            // Searches by name at run time, so both instances free the component of the same name.
            return {"free " + name, [name](TForm& form) {
                        // Listed fresh on each form when the free runs.
                        std::vector<TComponent*> all;
                        TwinInstancesTest::ownedComponents(form, all);
                        // Only the first component with that name is deleted.
                        for (TComponent* made : all)
                            if (made->Name() == name) {
                                // Deletes it directly; the loop ends at once so the list is not
                                // read after the delete.
                                delete made;
                                // When no component has the name, nothing is freed.
                                return;
                            }
                    }};
        }
        // Made in the form that owns c (c itself when it is a form), in its client area.
        const std::string name = "Made" + std::to_string(m_made++);
        // A form is its own home; any other component builds in the form that owns it.
        TComponent* owner = dynamic_cast<TForm*>(&c) ? &c : ownerForm(c);
        // The main form is reached directly and needs no position.
        const bool ownForm = owner == forms[0];
        // For a secondary form, the position of that form in the list is what each instance looks
        // up.
        std::size_t ownerIndex = 0;
        // Stops at the first match, or at the end of the list if the owner is not in it.
        while (!ownForm && ownerIndex < parts.size() && parts[ownerIndex] != owner)
            ++ownerIndex;
        // Chooses label, button, panel or mirror, one quarter each.
        const int kind = random.below(4);
        // A mirror shows the caption of another control of its form.
        const std::string mirrored = parts[static_cast<std::size_t>(random.below(static_cast<int>(parts.size())))]->Name();
        // Everything is captured by value, so the make holds no pointer into the first instance.
        return {"make " + name + " in the form of " + who, [=](TForm& form) {
                    // The home form of this instance: its main form, or the form at the stored
                    // position.
                    auto& home = ownForm ? form : dynamic_cast<TForm&>(partAt(form, ownerIndex));
                    TControl* made = nullptr;
                    // The home form owns the new control.
                    if (kind == 0)
                        made = new TLabel(&home);
                    else if (kind == 1)
                        made = new TButton(&home);
                    else if (kind == 2)
                        made = new TPanel(&home);
                    else
                        made = new TMirror(&home);
                    // The mirror property is set on every control made here, whatever its class.
                    kivra::pagegen::kySetProp(*made, "mirror", mirrored);
                    // Named before parenting, so the made component is found by its name later.
                    made->SetName(name);
                    // Placed in the home form's client area, not in any container.
                    made->SetParent(&home);
                    // Number 370 gives left 170 and top 70; the size is always 80 by 24.
                    made->SetBounds(number % 200, number % 150, 80, 24);
                    // The caption is the random text drawn for the change.
                    made->Caption = text;
                }};
    }

    // The control moved into another container of the instance, or into the form itself.
    Change drawMove(Random& random, const std::vector<TComponent*>& parts, TComponent& c, std::size_t index,
                    const std::string& who)
    {
        // Forms and tab sheets are never moved.
        if (dynamic_cast<TForm*>(&c) || dynamic_cast<TTabSheet*>(&c))
            return {};
        // Positions of the containers that could take the control.
        std::vector<std::size_t> homes;
        // Searches the whole list, so a container of another form may be chosen.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto* home = dynamic_cast<TControl*>(parts[i]);
            // Containers inside the control, and the control itself, are excluded so the move
            // never makes a cycle at drawing time.
            if (home && isContainer(*home) && !isInside(*home, dynamic_cast<TControl&>(c)))
                homes.push_back(i);
        }
        // Into the form when there is no container, otherwise 30% of the time.
        const bool toForm = homes.empty() || random.chance(30);
        // Position 0 is a dummy when the form itself is the target.
        const std::size_t home = toForm ? 0 : homes[static_cast<std::size_t>(random.below(static_cast<int>(homes.size())))];
        // Only names the new parent in the description.
        const std::string where = toForm ? std::string("the form") : kivra::pagegen::kyFullName(*parts[home]);
        return {who + " moved into " + where, [index, toForm, home](TForm& form) {
                    // Each instance finds its own form or the container at the same position.
                    auto* parent = toForm ? &form : dynamic_cast<TWinControl*>(&partAt(form, home));
                    // The control is found again at the position it had when drawn.
                    auto& moved = dynamic_cast<TControl&>(partAt(form, index));
                    // An earlier move of the same batch may have put the new home inside
                    // this control since the move was drawn; that move is refused.
                    if (!isInside(*parent, moved))
                        moved.SetParent(parent);
                }};
    }

    // A change of a property the control's class adds; none (no make) for a class without.
    static Change drawClassChange(Random& random, TComponent& c, std::size_t i, const std::string& who,
                                  const std::string& text, int number)
    {
        // Drawn separately from the caller's pick, so which property of the class is changed does
        // not depend on that pick.
        const int pick = random.below(4);
        // The number as text, used in the descriptions.
        const std::string n = std::to_string(number);
        // Values -1 to 2: number 7 gives 2; number 4 gives -1.
        const int index = number % 4 - 1;
        // Forms change docking, help file or caption.
        if (dynamic_cast<TForm*>(&c)) {
            switch (pick) {
            // The page is rebuilt after the event.
            case 0: return of<TForm>(i, who + ".DockSite = true", [](TForm& f) { f.DockSite = true; });
            // Appends text to the help file on every run of this change.
            case 1: return of<TForm>(i, who + ".HelpFile += script", [](TForm& f) { f.HelpFile += "/*extra*/;"; });
            default: return of<TForm>(i, who + ".Caption = " + text, [text](TForm& f) { f.Caption = text; });
            }
        }
        if (dynamic_cast<TEdit*>(&c)) {
            switch (pick) {
            // Toggles ReadOnly on each instance.
            case 0: return of<TEdit>(i, who + ".ReadOnly toggled", [](TEdit& e) { e.ReadOnly = !e.ReadOnly; });
            case 1: return of<TEdit>(i, who + ".Password toggled", [](TEdit& e) { e.Password = !e.Password; });
            default: return of<TEdit>(i, who + ".Text = " + text, [text](TEdit& e) { e.Text = text; });
            }
        }
        if (dynamic_cast<TMemo*>(&c)) {
            switch (pick) {
            // Adds a line with the drawn text.
            case 0: return of<TMemo>(i, who + ".Lines add " + text, [text](TMemo& m) { m.Lines.Add(text); });
            case 1: return of<TMemo>(i, who + ".Lines cleared", [](TMemo& m) { m.Lines.Clear(); });
            // Replaces all lines with the drawn text.
            default: return of<TMemo>(i, who + ".Text = " + text, [text](TMemo& m) { m.Text = text; });
            }
        }
        if (dynamic_cast<TComboBox*>(&c)) {
            switch (pick) {
            // Adds an item with the drawn text.
            case 0: return of<TComboBox>(i, who + ".Items add " + text, [text](TComboBox& b) { b.Items.Add(text); });
            case 1:
                // The index is limited to the last item, so with two items 2 becomes 1, and an
                // empty list gets -1.
                return of<TComboBox>(i, who + ".ItemIndex = " + std::to_string(index),
                                     [index](TComboBox& b) { b.ItemIndex = std::min(index, b.Items.Count() - 1); });
            // Sets the text shown in the box.
            default: return of<TComboBox>(i, who + ".Text = " + text, [text](TComboBox& b) { b.Text = text; });
            }
        }
        if (dynamic_cast<TTreeView*>(&c)) {
            // A node by its position among all, when there is one at that position.
            const int k = number % 12;
            // A position past the current nodes yields nullptr.
            const auto at = [k](TTreeView& t) { return k < t.Items.Count() ? t.Items[k] : nullptr; };
            const std::string n = std::to_string(k);
            switch (pick) {
            case 0:
                // The new node goes under the node at that position.
                return of<TTreeView>(i, who + ".Items add child " + text + " to node " + n,
                                     [at, text](TTreeView& t) { t.Items.AddChild(at(t), text); });
            case 1:
                // Deletes the node at that position.
                return of<TTreeView>(i, who + ".Items delete node " + n, [at](TTreeView& t) { t.Items.Delete(at(t)); });
            case 2:
                // A missing node is skipped.
                return of<TTreeView>(i, who + ".Items node " + n + " expanded toggled", [at](TTreeView& t) {
                    if (TTreeNode* node = at(t))
                        node->Expanded = !node->Expanded;
                });
            default:
                // Selects the node at that position.
                return of<TTreeView>(i, who + ".Selected = node " + n, [at](TTreeView& t) { t.SetSelected(at(t)); });
            }
        }
        if (dynamic_cast<TCheckListBox*>(&c)) {
            // Item positions 0 to 4, checked against the count when the change runs.
            const int line = number % 5;
            switch (pick) {
            case 0:
                // Toggles the check only when the item exists.
                return of<TCheckListBox>(i, who + ".Checked[" + std::to_string(line) + "] toggled", [line](TCheckListBox& l) {
                    if (line < l.Items.Count())
                        l.Checked[line] = !l.Checked[line];
                });
            case 1:
                // Toggles enabled only when the item exists.
                return of<TCheckListBox>(i, who + ".ItemEnabled[" + std::to_string(line) + "] toggled", [line](TCheckListBox& l) {
                    if (line < l.Items.Count())
                        l.ItemEnabled[line] = !l.ItemEnabled[line];
                });
            // Adds an item with the drawn text.
            case 2: return of<TCheckListBox>(i, who + ".Items add " + text, [text](TCheckListBox& l) { l.Items.Add(text); });
            default:
                // Deletes the item only when it exists.
                return of<TCheckListBox>(i, who + ".Items delete " + std::to_string(line), [line](TCheckListBox& l) {
                    if (line < l.Items.Count())
                        l.Items.Delete(line);
                });
            }
        }
        if (dynamic_cast<TListBox*>(&c)) {
            switch (pick) {
            case 0: return of<TListBox>(i, who + ".Items add " + text, [text](TListBox& l) { l.Items.Add(text); });
            case 1:
                // The selection is cleared before the items, so it never names a removed item.
                return of<TListBox>(i, who + ".Items cleared", [](TListBox& l) {
                    l.ItemIndex = -1;
                    l.Items.Clear();
                });
            default:
                // Clamped as for combo boxes: never beyond the last item.
                return of<TListBox>(i, who + ".ItemIndex = " + std::to_string(index),
                                    [index](TListBox& l) { l.ItemIndex = std::min(index, l.Items.Count() - 1); });
            }
        }
        if (dynamic_cast<TRadioGroup*>(&c)) {
            switch (pick) {
            case 0: return of<TRadioGroup>(i, who + ".Items add " + text, [text](TRadioGroup& g) { g.Items.Add(text); });
            // Columns from 1 to 3; the description shows the raw number.
            case 1: return of<TRadioGroup>(i, who + ".Columns = " + n, [number](TRadioGroup& g) { g.Columns = 1 + number % 3; });
            default:
                // Clamped to the last item, as for combo boxes.
                return of<TRadioGroup>(i, who + ".ItemIndex = " + std::to_string(index),
                                       [index](TRadioGroup& g) { g.ItemIndex = std::min(index, g.Items.Count() - 1); });
            }
        }
        // Toggled on each instance.
        if (dynamic_cast<TCheckBox*>(&c))
            return of<TCheckBox>(i, who + ".Checked toggled", [](TCheckBox& b) { b.Checked = !b.Checked; });
        // Only sets it checked; the radio button is never unchecked.
        if (dynamic_cast<TRadioButton*>(&c))
            return of<TRadioButton>(i, who + ".Checked = true", [](TRadioButton& r) { r.Checked = true; });
        if (dynamic_cast<TStringGrid*>(&c)) {
            switch (pick) {
            case 0:
                // The guard prevents a remainder by zero, since the counts below may be set to 0.
                return of<TStringGrid>(i, who + " a cell = " + text, [text, number](TStringGrid& g) {
                    if (g.RowCount > 0 && g.ColCount > 0)
                        g.SetCell(number % g.ColCount, number % g.RowCount, text);
                });
            // Rows 0 to 6.
            case 1: return of<TStringGrid>(i, who + ".RowCount from " + n, [number](TStringGrid& g) { g.RowCount = number % 7; });
            // Columns 0 to 4.
            case 2: return of<TStringGrid>(i, who + ".ColCount from " + n, [number](TStringGrid& g) { g.ColCount = number % 5; });
            default:
                // Row 0 to 4 and FixedRows 0 or 1, set in that order.
                return of<TStringGrid>(i, who + ".Row and FixedRows from " + n, [number](TStringGrid& g) {
                    g.Row = number % 5;
                    g.FixedRows = number % 2;
                });
            }
        }
        if (dynamic_cast<TDateTimePicker*>(&c)) {
            // One pick in four changes Kind; the rest set the date.
            if (pick == 0)
                return of<TDateTimePicker>(i, who + ".Kind from " + n,
                                           [number](TDateTimePicker& p) { p.Kind = static_cast<TDateTimeKind>(number % 3); });
            // The day stays within 1 to 28, so every month accepts it; the hour adds a fraction of
            // a day.
            return of<TDateTimePicker>(i, who + ".DateTime from " + n, [number](TDateTimePicker& p) {
                p.DateTime = EncodeDate(2026, 1 + number % 12, 1 + number % 28) + (number % 24) / 24.0;
            });
        }
        // Only pages 0 and 1 are chosen.
        if (dynamic_cast<TPageControl*>(&c))
            return of<TPageControl>(i, who + ".ActivePageIndex from " + n,
                                    [number](TPageControl& p) { p.ActivePageIndex = number % 2; });
        if (dynamic_cast<TProgressBar*>(&c)) {
            if (pick == 0)
                return of<TProgressBar>(i, who + ".Max = " + n + " + 1", [number](TProgressBar& b) { b.Max = number + 1; });
            // Positions 0 to 119, whatever Max is.
            return of<TProgressBar>(i, who + ".Position from " + n, [number](TProgressBar& b) { b.Position = number % 120; });
        }
        if (dynamic_cast<TSpinEdit*>(&c)) {
            if (pick == 0)
                return of<TSpinEdit>(i, who + ".MaxValue from " + n, [number](TSpinEdit& s) { s.MaxValue = number % 20; });
            // Value from 0 to 14.
            return of<TSpinEdit>(i, who + ".Value from " + n, [number](TSpinEdit& s) { s.Value = number % 15; });
        }
        if (dynamic_cast<TImage*>(&c)) {
            if (pick == 0)
                return of<TImage>(i, who + ".Stretch toggled", [](TImage& m) { m.Stretch = !m.Stretch; });
            // The file name is the number: number 37 gives "img/37.png".
            return of<TImage>(i, who + ".Picture = img/" + n, [n](TImage& m) { m.Picture = "img/" + n + ".png"; });
        }
        if (dynamic_cast<TLabel*>(&c)) {
            switch (pick) {
            // Toggles word wrapping.
            case 0: return of<TLabel>(i, who + ".WordWrap toggled", [](TLabel& l) { l.WordWrap = !l.WordWrap; });
            // A handler changes how the label looks (a pointer) and what it posts.
            case 1: return of<TLabel>(i, who + ".OnClick set", [](TLabel& l) { l.OnClick = [](TObject*) {}; });
            // Removes any handler the label had.
            case 2: return of<TLabel>(i, who + ".OnClick cleared", [](TLabel& l) { l.OnClick = nullptr; });
            // The other quarter of labels falls through, giving the caller's common properties.
            default: break;
            }
        }
        // An empty change tells the caller to use the common properties.
        return {};
    }

    // Changes the click hook applies to each form during the current handler step; empty outside
    // it.
    std::vector<Change> m_pending;
    // How many Made names have been handed out in this play, freed ones included.
    int m_made = 0;
    // Next number for a Renamed name.
    int m_renamed = 0;
};

// One seed taken from the environment when set, otherwise a fixed list.
std::vector<std::uint64_t> seeds()
{
    // Parsed as decimal; text that is not a number gives 0 through strtoull.
    if (const char* chosen = std::getenv("KIVRA_DIFF_SEED"))
        return {std::strtoull(chosen, nullptr, 10)};
    return {1, 20261213, 77, 4242};
}

// Each app is played with each seed; the first failure ends the test, so the failing seed and
// trail are the last reported.
TEST_F(RandomizedSessionsTest, RandomChangesBetweenEventsAnswerTheSameUnderBothCollectors)
{
    // The app runs in this order, each with every seed.
    for (const char* app : {"gallery", "showcase", "trees", "demo", "inst", "rebuild"})
        for (const std::uint64_t seed : seeds()) {
            // Every play opens the app anew.
            play(app, seed);
            // Later apps and seeds are skipped after a failure.
            if (HasFailure())
                return;
        }
}

}  // namespace
}  // namespace kivra::processing
