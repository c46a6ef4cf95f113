#pragma once
// The update collector: a form's visible state as a list of script statements, and the
// statements that changed between two such lists.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosting/Vcl.h"

namespace kivra::pagegen {

// Which update collector the event answers use. Both give byte-identical answers; the
// straightforward one asks every plug-in every time and is kept as the reference.
enum class Collector { straightforward, fast };
void kySetCollector(Collector collector);
Collector kyCollector();

// A list of statements shared by the collector's cache and the snapshots taken over it. The
// collector runs on the one thread: a plain count spares the locked instructions a
// std::shared_ptr costs in a process with threads, twice per component per snapshot.
class SharedLines {
public:
    SharedLines() = default;
    explicit SharedLines(std::vector<std::string> lines);
    SharedLines(const SharedLines& other) noexcept
        : m_kept(other.m_kept)
    {
        if (m_kept)
            ++m_kept->uses;
    }
    SharedLines(SharedLines&& other) noexcept
        : m_kept(std::exchange(other.m_kept, nullptr))
    {
    }
    SharedLines& operator=(SharedLines other) noexcept
    {
        std::swap(m_kept, other.m_kept);
        return *this;
    }
    ~SharedLines()
    {
        if (m_kept && --m_kept->uses == 0)
            delete m_kept;
    }

    explicit operator bool() const { return m_kept != nullptr; }
    // The lines; only when there are (operator bool).
    const std::vector<std::string>& lines() const { return m_kept->lines; }
    // Whether a line starts with "/*real*/ ", a statement sent even when unchanged.
    bool real() const { return m_kept->real; }
    bool sameAs(const SharedLines& other) const { return m_kept == other.m_kept; }

private:
    struct Kept {
        std::vector<std::string> lines;
        bool real = false;
        std::size_t uses = 1;
    };
    Kept* m_kept = nullptr;
};

// A form's statements kept in memory: runs of lines, each shared with the plug-in answer it
// came from (the fast collector keeps those answers between events), with the leading space
// of a one-shot mark kept apart.
class Snapshot {
public:
    using Lines = std::vector<std::string>;

    // The lines of a JSON array text, each element as kyLineOf gives it; a text that is not a
    // JSON array gives none.
    static Snapshot fromJson(std::string_view text);

    std::size_t size() const { return m_size; }
    // The line at position i as the page receives it.
    std::string line(std::size_t i) const;
    // The lines as a compact JSON array of strings.
    std::string json() const;

    // Appends every line of lines, each with a leading space when marked.
    void add(const SharedLines& lines, bool marked);
    // Room for that many adds, so that a snapshot of the size of the last one grows its list
    // once.
    void reserve(std::size_t adds) { m_runs.reserve(adds); }
    std::size_t adds() const { return m_runs.size(); }

private:
    friend std::string kyDiffSnapshots(const Snapshot& before, const Snapshot& after);
    struct Run {
        SharedLines lines;
        bool marked;
    };
    std::vector<Run> m_runs;
    std::size_t m_size = 0;
};

// The snapshot of a form, taken by the collector in use (kyCollector). Consumes the one-shot
// marks (ParentCustomHint off) of the form and of the components it owns. Raises what a
// plug-in raises.
Snapshot kyCollectSnapshot(kivra::hosting::TControl& form);
Snapshot kyCollectSnapshot(kivra::hosting::TControl& form, Collector collector);
// The same as compact JSON array text.
std::string kyCollectActions(kivra::hosting::TControl& form);

// The statements of after that differ from before at the same position, or that start with
// "/*real*/ ", concatenated; only positions both snapshots have are compared.
std::string kyDiffSnapshots(const Snapshot& before, const Snapshot& after);
// The same for snapshots as JSON array text; a text that is not a JSON array counts as an
// empty snapshot.
std::string kyDiffActions(std::string_view before, std::string_view after);

// Drops what the fast collector keeps for form and the forms it owns; their instance is freed.
void kyForgetCollected(const kivra::hosting::TComponent& form);

}  // namespace kivra::pagegen
