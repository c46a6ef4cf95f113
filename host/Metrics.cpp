/*
 * Keeps one process-wide set of counters that the listener and request handlers raise, and turns
 * them into Prometheus text on each call of text(). answered sorts each answer time into a
 * non-cumulative bucket, and text() adds the buckets up into the cumulative series that the
 * histogram type requires. The instance count, message counts, kept and download bytes and plug-in
 * states are read from their modules while the text is written, and resident memory is read from
 * /proc.
 */
#include "host/Metrics.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

#include "hosting/Downloads.h"
#include "hosting/VclLoadStates.h"
#include "processing/EventSequence.h"
#include "processing/InstanceRegistry.h"
#include "processing/MessageCounts.h"

namespace kivra::host {

namespace {

// Listed in the order of RequestKind, so the enum's value indexes both this table and m_requests.
constexpr const char* kRequestKinds[] = {"page", "file", "message", "post", "refused"};

std::int64_t residentBytes()
{
    // The second field of statm is the resident set in pages; if the file cannot be read, resident
    // stays 0 and so does the figure.
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    std::int64_t resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::string number(double value, const char* format = "%.17g")
{
    // 32 bytes hold the longest %.17g form of a double, and snprintf truncates rather than writing
    // past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void family(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// A label's value, quoted as the text format asks: a reason may hold any text a library or
// the system loader wrote.
std::string labelValue(std::string_view text)
{
    // Backslash and double quote get a backslash before them and a newline becomes the two
    // characters \n, so a reason spanning lines still fits on one label line.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + '"';
}

// The libraries of the plug-in folder by what became of them at start, each refused one with
// its reason, and each key a page asked for that no plug-in answers.
void pluginStates(std::string& out)
{
    std::string refused;
    std::size_t loaded = 0;
    std::size_t refusedCount = 0;
    // Refused libraries are counted and their lines gathered first, because their family header
    // must follow the two summary lines.
    for (const kivra::hosting::VclLoadState& state : kivra::hosting::vclLoadStates()) {
        if (state.refusal.empty()) {
            ++loaded;
            continue;
        }
        ++refusedCount;
        refused += "kivra_plugin_refused{key=" + labelValue(state.DllName) + ",reason=" + labelValue(state.refusal)
                   + "} 1\n";
    }
    family(out, "kivra_plugins", "gauge", "Libraries of the vcls folder, by whether they were taken as plug-ins at start.");
    out += "kivra_plugins{state=\"loaded\"} " + std::to_string(loaded) + "\n";
    out += "kivra_plugins{state=\"refused\"} " + std::to_string(refusedCount) + "\n";
    family(out, "kivra_plugin_refused", "gauge", "A library of the vcls folder refused at start, and why.");
    out += refused;
    family(out, "kivra_plugin_missing", "gauge", "A plug-in key pages asked for under which no plug-in is loaded.");
    for (const std::string& key : kivra::hosting::missingVclKeys())
        out += "kivra_plugin_missing{key=" + labelValue(key) + "} 1\n";
}

}  // namespace

ServerMetrics& ServerMetrics::instance()
{
    static ServerMetrics metrics;
    return metrics;
}

void ServerMetrics::answered(RequestKind kind, double seconds)
{
    // The enum's value is the index; its five kinds match the five counters.
    ++m_requests[static_cast<std::size_t>(kind)];
    std::size_t bucket = 0;
    // Example: 0.003 s passes 0.0005, 0.001 and 0.0025 and stops at 0.005, bucket 3; a time equal
    // to a bound stays in that bucket, as le means; above 5 s it lands in index 12, the extra
    // slot.
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket])
        ++bucket;
    ++m_answerBuckets[bucket];
    m_answerSeconds += seconds;
}

std::string ServerMetrics::text() const
{
    std::string out;
    family(out, "kivra_instances", "gauge", "Live app instances.");
    out += "kivra_instances " + std::to_string(processing::instanceCount()) + "\n";

    family(out, "kivra_requests_total", "counter", "HTTP requests answered, by how they were answered.");
    for (std::size_t i = 0; i < m_requests.size(); ++i)
        out += std::string("kivra_requests_total{kind=\"") + kRequestKinds[i] + "\"} " + std::to_string(m_requests[i]) + "\n";

    family(out, "kivra_messages_total", "counter", "Browser messages dispatched, by their kind \"m\".");
    for (const auto& [kind, count] : processing::messageCounts())
        out += "kivra_messages_total{kind=\"" + std::string(kind) + "\"} " + std::to_string(count) + "\n";

    family(out, "kivra_answer_seconds", "histogram", "Time from a request's header to the start of its answer.");
    std::uint64_t cumulative = 0;
    // Each le line counts every answer at or below its bound, so the running sum is written, not
    // the bucket alone.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        cumulative += m_answerBuckets[i];
        out += "kivra_answer_seconds_bucket{le=\"" + number(kBuckets[i], "%g") + "\"} " + std::to_string(cumulative) + "\n";
    }
    // The overflow slot joins only the +Inf line, so +Inf and _count both equal the number of
    // answers.
    cumulative += m_answerBuckets.back();
    out += "kivra_answer_seconds_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + "\n";
    out += "kivra_answer_seconds_sum " + number(m_answerSeconds) + "\n";
    out += "kivra_answer_seconds_count " + std::to_string(cumulative) + "\n";

    family(out, "kivra_open_connections", "gauge", "Client connections open now.");
    out += "kivra_open_connections " + std::to_string(m_openConnections) + "\n";
    family(out, "kivra_pending_body_bytes", "gauge", "Bytes of unfinished request bodies held in memory.");
    out += "kivra_pending_body_bytes " + std::to_string(m_pendingBodyBytes) + "\n";
    family(out, "kivra_kept_answer_bytes", "gauge", "Bytes of the answers kept for numbered messages sent again.");
    out += "kivra_kept_answer_bytes " + std::to_string(processing::keptAnswerBytes()) + "\n";
    family(out, "kivra_download_bytes", "gauge", "Bytes of the downloads held until their pages fetch them.");
    out += "kivra_download_bytes " + std::to_string(hosting::DownloadBytesHeld()) + "\n";
    family(out, "kivra_uploads_refused_total", "counter", "Uploads refused for their size.");
    out += "kivra_uploads_refused_total " + std::to_string(m_uploadsRefused) + "\n";
    pluginStates(out);
    family(out, "process_resident_memory_bytes", "gauge", "Resident memory of the server process.");
    out += "process_resident_memory_bytes " + std::to_string(residentBytes()) + "\n";
    return out;
}

}  // namespace kivra::host
