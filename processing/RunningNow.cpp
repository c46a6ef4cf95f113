#include "processing/RunningNow.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <tuple>

namespace kivra::processing {

namespace {

using Fields = RunningScope::Fields;
constexpr std::size_t kField = std::tuple_size_v<Fields::value_type>;

// One writer (the server's thread) and a reader that retries while a write is under way.
struct Record {
    std::atomic<unsigned> version{0};
    Fields fields{};
};

Record g_record;
RunningScope* g_innermost = nullptr;

void copyField(std::array<char, kField>& field, std::string_view text)
{
    const std::size_t n = std::min(text.size(), kField - 1);
    std::copy_n(text.data(), n, field.data());
    field[n] = '\0';
}

void publish(const Fields& fields)
{
    const unsigned version = g_record.version.load(std::memory_order_relaxed);
    g_record.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    g_record.fields = fields;
    g_record.version.store(version + 2, std::memory_order_release);
}

}  // namespace

RunningScope::RunningScope(std::string_view app, std::string_view form, std::string_view component,
                           std::string_view event)
    : m_outer(g_innermost)
{
    const std::string_view texts[] = {app, form, component, event};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        copyField(m_fields[i], texts[i]);
    g_innermost = this;
    publish(m_fields);
}

RunningScope::~RunningScope()
{
    g_innermost = m_outer;
    publish(m_outer ? m_outer->m_fields : Fields{});
}

std::string describeRunning()
{
    std::array<std::array<char, kField>, 4> fields{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned before = g_record.version.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        fields = g_record.fields;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_record.version.load(std::memory_order_relaxed) == before)
            break;
    }
    if (fields[0][0] == '\0' && fields[3][0] == '\0')
        return "no hosted code (the server's own work)";
    static constexpr const char* kNames[] = {"app ", "form ", "component ", "event "};
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!text.empty())
            text += ", ";
        text += kNames[i];
        text += fields[i][0] ? fields[i].data() : "-";
    }
    return text;
}

}  // namespace kivra::processing
