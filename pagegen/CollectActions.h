#pragma once
// The update collector: a form's visible state as a list of script statements, and the
// statements that changed between two such lists.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/Vcl.h"

namespace kivra::pagegen {

// Which update collector the event answers use. Both give byte-identical answers; the
// straightforward one asks every plug-in every time and is kept as the reference.
enum class Collector { straightforward, fast };
void kySetCollector(Collector collector);
Collector kyCollector();

// A form's statements kept in memory: each line is shared with the plug-in answer it came
// from (the fast collector keeps those answers between events), and carries the leading
// space of a one-shot mark apart.
class Snapshot {
public:
    using Lines = std::vector<std::string>;

    // The lines of a JSON array text, each element as kyLineOf gives it; a text that is not a
    // JSON array gives none.
    static Snapshot fromJson(std::string_view text);

    std::size_t size() const { return m_lines.size(); }
    // The line at position i as the page receives it.
    std::string line(std::size_t i) const;
    // The lines as a compact JSON array of strings.
    std::string json() const;

    // Appends every line of lines, each with a leading space when marked.
    void add(std::shared_ptr<const Lines> lines, bool marked);
    // Room for that many lines from that many adds, so that a snapshot of the size of the
    // last one grows its lists once.
    void reserve(std::size_t lines, std::size_t adds);
    std::size_t adds() const { return m_kept.size(); }

private:
    friend std::string kyDiffSnapshots(const Snapshot& before, const Snapshot& after);
    struct Line {
        const std::string* text;
        bool marked;
    };
    std::vector<Line> m_lines;
    std::vector<std::shared_ptr<const Lines>> m_kept;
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
