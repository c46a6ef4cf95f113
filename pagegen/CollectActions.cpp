#include "pagegen/CollectActions.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "hosting/ClassFacts.h"
#include "hosting/VclDlls.h"
#include "pagegen/Components.h"
#include "pagegen/Json.h"
#include "pagegen/Naming.h"
#include "pagegen/ScriptString.h"

namespace kivra::pagegen {

using namespace kivra::hosting;
using Lines = Snapshot::Lines;

namespace {

// A statement that starts so is sent after every event, changed or not.
constexpr std::string_view kRealMark = "/*real*/ ";

// KIVRA_COLLECTOR=straightforward runs a server with the reference collector, to compare.
Collector startingCollector()
{
    const char* chosen = std::getenv("KIVRA_COLLECTOR");
    return chosen && std::string_view(chosen) == "straightforward" ? Collector::straightforward : Collector::fast;
}

Collector currentCollector = startingCollector();

// What the collector learnt of one component in one place of a form's walk: either the
// form's own lines (header) or the component's statements, with the facts that lead to them.
struct Entry {
    TComponent* component = nullptr;
    bool header = false;
    // The component's change count and the plug-in table when the facts below were taken.
    std::uint64_t identity = 0;
    std::uint64_t generation = 0;
    const TKYVclDLL* dll = nullptr;
    TControl* control = nullptr;
    bool markable = false;  // publishes ParentCustomHint
    bool embedded = false;  // a form whose own lines follow its statements
    bool own = false;       // its plug-in declares statements of its own
    // The reading of the counts the lines follow when they were asked; 0: never asked.
    std::uint64_t asked = 0;
    SharedLines lines;
};

// One form's walk as the last collection left it: the entries in the order of the walk.
struct Cache {
    std::vector<Entry> entries;
    // The adds of the last snapshot taken over it.
    std::size_t adds = 0;
};

// The kept walks, by the control whose snapshot they give; built at a form's first event.
std::unordered_map<const TComponent*, Cache>& caches()
{
    static std::unordered_map<const TComponent*, Cache> kept;
    return kept;
}

// The latest change among what a component's statements may show: the component itself,
// the shape of its parents up the chain (font, box) and of its owner (page names).
std::uint64_t reach(const TComponent& c, const TControl* control)
{
    std::uint64_t latest = c.ChangeCount();
    if (const TComponent* owner = c.Owner())
        latest = std::max(latest, owner->ShapeCount());
    if (control)
        for (const TControl* parent = control->Parent(); parent; parent = parent->Parent())
            latest = std::max(latest, parent->ShapeCount());
    return latest;
}

Lines headerLines(TControl& form)
{
    const std::string& name = form.Name();
    return {"this." + name + "__top=\"" + std::to_string(form.Top) + "px\";",
            "this." + name + "__wid=\"" + std::to_string(form.ClientWidth()) + "px\";",
            "this." + name + "__hei=\"" + std::to_string(form.ClientHeight()) + "px\";",
            // A caption with a quote or backslash must not break the statement.
            "document.title =\"" + kyScriptString(form.Caption) + "\";"};
}

// One collection over a cache: an entry whose facts and counts still hold gives its kept
// lines, any other asks again. A fresh cache asks everything, as the straightforward
// collector does.
class Walk {
public:
    Walk(Cache& cache, Snapshot& out)
        : m_cache(cache)
        , m_out(out)
        , m_generation(vclTableGeneration())
    {
    }

    void collect(TControl& form)
    {
        if (!form.ParentCustomHint) {
            form.ParentCustomHint = true;
            return;
        }
        Entry& header = entry(form, true);
        if (!header.lines || header.asked != form.ShapeCount()) {
            header.asked = form.ShapeCount();
            header.lines = SharedLines(headerLines(form));
        }
        m_out.add(header.lines, false);

        for (int i = 0; i < form.ComponentCount(); ++i) {
            TComponent& c = *form.Components(i);
            // The walk into an embedded form adds entries: keep the position, not a reference.
            const std::size_t at = m_at;
            statements(entry(c, false));
            Entry& e = m_cache.entries[at];
            if (e.control && e.embedded)
                collect(*e.control);
        }
    }

private:
    Entry& entry(TComponent& c, bool header)
    {
        auto& entries = m_cache.entries;
        if (m_at < entries.size() && entries[m_at].component == &c && entries[m_at].header == header)
            return entries[m_at++];
        // The form's components changed from here on: what follows is asked afresh.
        entries.resize(m_at);
        Entry& fresh = entries.emplace_back();
        fresh.component = &c;
        fresh.header = header;
        ++m_at;
        return fresh;
    }

    void statements(Entry& e)
    {
        TComponent& c = *e.component;
        if (e.identity != c.ChangeCount() || e.generation != m_generation || e.asked == 0) {
            e.identity = c.ChangeCount();
            e.generation = m_generation;
            e.dll = kyFindPlugin(c);
            e.control = kivra::hosting::classCast<TControl>(&c);
            e.markable = e.control && kyHasProp(c, "ParentCustomHint");
            e.embedded = e.control && kyIsFormClass(c);
            e.own = e.dll && (e.dll->Flags & kyFlagOwnStatements) != 0;
            e.asked = 0;
        }
        const std::uint64_t latest = reach(c, e.control);
        if (!e.own || e.asked != latest || !e.lines) {
            // Read before asking: a plug-in that changes its component while answering is
            // asked again next time, as it would be without the cache.
            e.asked = latest;
            e.lines = SharedLines();
            e.lines = SharedLines(e.dll ? kyPluginLines(*e.dll, TKySlot::action, c) : Lines{});
        }
        const bool marked = e.markable && !e.control->ParentCustomHint;
        if (marked)
            e.control->ParentCustomHint = true;
        m_out.add(e.lines, marked);
    }

    Cache& m_cache;
    Snapshot& m_out;
    // The plug-in table does not change while a form is walked.
    const std::uint64_t m_generation;
    std::size_t m_at = 0;
};

// Whether two lines read the same as the page receives them (a mark's space included).
bool sameLine(const std::string& a, bool aMarked, const std::string& b, bool bMarked)
{
    if (aMarked == bMarked)
        return &a == &b || a == b;
    const std::string& longer = aMarked ? b : a;
    const std::string& shorter = aMarked ? a : b;
    return longer.size() == shorter.size() + 1 && longer[0] == ' '
           && std::string_view(longer).substr(1) == std::string_view(shorter);
}

}  // namespace

void kySetCollector(Collector collector)
{
    currentCollector = collector;
}

Collector kyCollector()
{
    return currentCollector;
}

SharedLines::SharedLines(std::vector<std::string> lines)
    : m_kept(new Kept{std::move(lines)})
{
    m_kept->real = std::any_of(m_kept->lines.begin(), m_kept->lines.end(),
                               [](const std::string& line) { return line.starts_with(kRealMark); });
}

Snapshot Snapshot::fromJson(std::string_view text)
{
    const Json list = Json::parseOrNull(text);
    Lines lines;
    if (list.isArray()) {
        lines.reserve(list.count());
        for (std::size_t i = 0; i < list.count(); ++i)
            lines.push_back(kyLineOf(list[i]));
    }
    Snapshot snapshot;
    snapshot.add(SharedLines(std::move(lines)), false);
    return snapshot;
}

std::string Snapshot::line(std::size_t i) const
{
    for (const Run& run : m_runs) {
        const Lines& lines = run.lines.lines();
        if (i < lines.size())
            return run.marked ? " " + lines[i] : lines[i];
        i -= lines.size();
    }
    throw std::out_of_range("Snapshot::line");
}

std::string Snapshot::json() const
{
    Json list = Json::array();
    for (const Run& run : m_runs)
        for (const std::string& text : run.lines.lines())
            list.push(run.marked ? " " + text : text);
    return list.write();
}

void Snapshot::add(const SharedLines& lines, bool marked)
{
    if (!lines || lines.lines().empty())
        return;
    m_size += lines.lines().size();
    m_runs.push_back({lines, marked});
}

Snapshot kyCollectSnapshot(TControl& form, Collector collector)
{
    Snapshot snapshot;
    if (collector == Collector::fast) {
        Cache& cache = caches()[&form];
        snapshot.reserve(cache.adds);
        Walk(cache, snapshot).collect(form);
        cache.adds = snapshot.adds();
    } else {
        Cache fresh;
        Walk(fresh, snapshot).collect(form);
    }
    return snapshot;
}

Snapshot kyCollectSnapshot(TControl& form)
{
    return kyCollectSnapshot(form, currentCollector);
}

std::string kyCollectActions(TControl& form)
{
    return kyCollectSnapshot(form).json();
}

std::string kyDiffSnapshots(const Snapshot& before, const Snapshot& after)
{
    // Line by line at the same positions, as two lists; a run that both snapshots share
    // (the same kept lines, starting at the same position, marked alike) reads the same
    // throughout and is passed over whole, but for its real statements.
    std::string changed;
    const auto& was = before.m_runs;
    const auto& now = after.m_runs;
    std::size_t w = 0, wLine = 0;
    std::size_t n = 0, nLine = 0;
    while (w < was.size() && n < now.size()) {
        const Snapshot::Run& wasRun = was[w];
        const Snapshot::Run& nowRun = now[n];
        const Lines& nowLines = nowRun.lines.lines();
        if (wLine == 0 && nLine == 0 && wasRun.lines.sameAs(nowRun.lines) && wasRun.marked == nowRun.marked) {
            if (!nowRun.marked && nowRun.lines.real())
                for (const std::string& text : nowLines)
                    if (text.starts_with(kRealMark))
                        changed += text;
            ++w;
            ++n;
            continue;
        }
        const std::string& wasText = wasRun.lines.lines()[wLine];
        const std::string& nowText = nowLines[nLine];
        const bool real = !nowRun.marked && nowText.starts_with(kRealMark);
        if (real || !sameLine(wasText, wasRun.marked, nowText, nowRun.marked)) {
            if (nowRun.marked)
                changed += ' ';
            changed += nowText;
        }
        if (++wLine == wasRun.lines.lines().size()) {
            ++w;
            wLine = 0;
        }
        if (++nLine == nowLines.size()) {
            ++n;
            nLine = 0;
        }
    }
    return changed;
}

std::string kyDiffActions(std::string_view before, std::string_view after)
{
    return kyDiffSnapshots(Snapshot::fromJson(before), Snapshot::fromJson(after));
}

void kyForgetCollected(const TComponent& form)
{
    if (caches().empty())
        return;
    caches().erase(&form);
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (form.Components(i)->ComponentCount() > 0)
            kyForgetCollected(*form.Components(i));
}

}  // namespace kivra::pagegen
