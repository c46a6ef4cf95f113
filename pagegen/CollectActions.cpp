#include "pagegen/CollectActions.h"

#include <algorithm>
#include <cstdlib>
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
    std::shared_ptr<const Lines> lines;
};

// One form's walk as the last collection left it: the entries in the order of the walk.
struct Cache {
    std::vector<Entry> entries;
    // The size of the last snapshot taken over it.
    std::size_t lines = 0;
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
            header.lines = std::make_shared<const Lines>(headerLines(form));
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
        const std::uint64_t generation = vclTableGeneration();
        if (e.identity != c.ChangeCount() || e.generation != generation || e.asked == 0) {
            e.identity = c.ChangeCount();
            e.generation = generation;
            e.dll = findVclDll(kyGetDllName(c));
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
            e.lines.reset();
            e.lines = std::make_shared<const Lines>(e.dll ? kyPluginLines(*e.dll, TKySlot::action, c) : Lines{});
        }
        const bool marked = e.markable && !e.control->ParentCustomHint;
        if (marked)
            e.control->ParentCustomHint = true;
        m_out.add(e.lines, marked);
    }

    Cache& m_cache;
    Snapshot& m_out;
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

Snapshot Snapshot::fromJson(std::string_view text)
{
    const Json list = Json::parseOrNull(text);
    auto lines = std::make_shared<Lines>();
    if (list.isArray()) {
        lines->reserve(list.count());
        for (std::size_t i = 0; i < list.count(); ++i)
            lines->push_back(kyLineOf(list[i]));
    }
    Snapshot snapshot;
    snapshot.add(std::move(lines), false);
    return snapshot;
}

std::string Snapshot::line(std::size_t i) const
{
    const Line& l = m_lines.at(i);
    return l.marked ? " " + *l.text : *l.text;
}

std::string Snapshot::json() const
{
    Json list = Json::array();
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        list.push(line(i));
    return list.write();
}

void Snapshot::add(std::shared_ptr<const Lines> lines, bool marked)
{
    if (!lines || lines->empty())
        return;
    for (const std::string& text : *lines)
        m_lines.push_back({&text, marked});
    m_kept.push_back(std::move(lines));
}

void Snapshot::reserve(std::size_t lines, std::size_t adds)
{
    m_lines.reserve(lines);
    m_kept.reserve(adds);
}

Snapshot kyCollectSnapshot(TControl& form, Collector collector)
{
    Snapshot snapshot;
    if (collector == Collector::fast) {
        Cache& cache = caches()[&form];
        snapshot.reserve(cache.lines, cache.adds);
        Walk(cache, snapshot).collect(form);
        cache.lines = snapshot.size();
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
    const std::size_t n = std::min(before.m_lines.size(), after.m_lines.size());
    std::string changed;
    for (std::size_t i = 0; i < n; ++i) {
        const Snapshot::Line& was = before.m_lines[i];
        const Snapshot::Line& now = after.m_lines[i];
        const bool real = !now.marked && now.text->starts_with("/*real*/ ");
        if (real || !sameLine(*was.text, was.marked, *now.text, now.marked)) {
            if (now.marked)
                changed += ' ';
            changed += *now.text;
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
