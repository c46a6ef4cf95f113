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
// Written by the server's thread only; the watchdog reads them while that thread is stuck.
std::atomic<std::int64_t> g_messageHandle{0};
std::atomic<std::int64_t> g_messageNumber{0};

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

NumberedMessageScope::NumberedMessageScope(std::int64_t handle, std::int64_t number)
    : m_outerHandle(g_messageHandle.load(std::memory_order_relaxed))
    , m_outerNumber(g_messageNumber.load(std::memory_order_relaxed))
{
    g_messageHandle.store(handle, std::memory_order_relaxed);
    g_messageNumber.store(number, std::memory_order_release);
}

NumberedMessageScope::~NumberedMessageScope()
{
    g_messageHandle.store(m_outerHandle, std::memory_order_relaxed);
    g_messageNumber.store(m_outerNumber, std::memory_order_release);
}

RunningCall runningCall()
{
    Fields fields{};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned before = g_record.version.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        fields = g_record.fields;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_record.version.load(std::memory_order_relaxed) == before)
            break;
    }
    RunningCall call;
    call.number = g_messageNumber.load(std::memory_order_acquire);
    call.handle = g_messageHandle.load(std::memory_order_relaxed);
    call.app = fields[0].data();
    call.form = fields[1].data();
    call.component = fields[2].data();
    call.event = fields[3].data();
    return call;
}

std::string describeCall(const RunningCall& call)
{
    if (!call.hosted())
        return "no hosted code (the server's own work)";
    std::string text;
    for (const auto& [name, value] : {std::pair{"app ", &call.app}, std::pair{"form ", &call.form},
                                      std::pair{"component ", &call.component}, std::pair{"event ", &call.event}}) {
        if (!text.empty())
            text += ", ";
        text += name;
        text += value->empty() ? "-" : *value;
    }
    return text;
}

std::string describeRunning()
{
    return describeCall(runningCall());
}

}  // namespace kivra::processing
