// How a browser message at the size limit (max_message_size, 1024 KB by default) costs the
// one thread that parses it: parse time, and the bytes its tree takes, as a multiple of the
// message's size, for the shapes that cost most per byte.
//   kivra-json-message [KB]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "pagegen/Json.h"

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;

}  // namespace

// Every allocation is counted with its size in front of it.
void* operator new(std::size_t size)
{
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block)
        throw std::bad_alloc();
    *block = size;
    g_live += size;
    g_peak = std::max(g_peak, g_live);
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* pointer) noexcept
{
    if (!pointer)
        return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    g_live -= *block;
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    operator delete(pointer);
}

namespace {

const std::string kHead = R"({"m":"event","i":1,"c":"Button1","v":)";

// A message of about size bytes whose value is an array repeating piece.
std::string message(std::size_t size, const std::string& piece)
{
    std::string text = kHead + "[";
    while (text.size() + piece.size() + 3 < size)
        text += piece + ",";
    text += "0]}";
    return text;
}

// A message of about size bytes whose value is an object of distinct names, numbered.
std::string distinctKeys(std::size_t size)
{
    std::string text = kHead + "{";
    for (std::size_t n = 0; text.size() + 16 < size; ++n)
        text += "\"k" + std::to_string(n) + "\":0,";
    text += "\"end\":0}}";
    return text;
}

// A message of about size bytes whose value is an object of distinct three-byte names, the
// shortest that many members can have: printable bytes that no letter case folds together.
std::string shortKeys(std::size_t size)
{
    std::string symbols;
    for (char c = '!'; c <= '~'; ++c)
        if (c != '"' && c != '\\' && !(c >= 'A' && c <= 'Z'))
            symbols += c;
    const std::size_t n = symbols.size();
    std::string text = kHead + "{";
    for (std::size_t i = 0; text.size() + 16 < size && i < n * n * n; ++i)
        text += std::string("\"") + symbols[i % n] + symbols[i / n % n] + symbols[i / n / n] + "\":0,";
    text += "\"end\":0}}";
    return text;
}

// A message of about size bytes whose value is an object of one name written in every
// letter case it has: one member, replaced over and over.
std::string caseVariants(std::size_t size)
{
    const std::string name = "abcdefghijklmnopqrst";
    std::string text = kHead + "{";
    for (std::uint32_t n = 0; text.size() + name.size() + 16 < size; ++n) {
        std::string variant = name;
        for (std::size_t bit = 0; bit < variant.size(); ++bit)
            if (n >> bit & 1)
                variant[bit] = static_cast<char>(variant[bit] - 'a' + 'A');
        text += "\"" + variant + "\":" + std::to_string(n) + ",";
    }
    text += "\"end\":0}}";
    return text;
}

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Arrays nested as deep as a message may nest (512 with the message around them).
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024) * 1024;
    const struct {
        const char* shape;
        std::string text;
    } shapes[] = {
        {"distinct keys", distinctKeys(size)},
        {"3-byte keys", shortKeys(size)},
        {"case variants", caseVariants(size)},
        {"small numbers", message(size, "1")},
        {"empty arrays", message(size, "[]")},
        {"small objects", message(size, R"({"a":1})")},
        {"short strings", message(size, R"("abcdefgh")")},
        {"long strings", message(size, "\"" + std::string(1000, 'x') + "\"")},
        {"deep nesting", message(size, nested(509))},
    };
    constexpr double kTargetMs = 100;
    double worstMs = 0;
    std::printf("%-14s %10s %10s %10s %10s %12s %12s\n", "shape", "bytes", "members", "parse ms", "cpu ms", "tree x size",
                "peak x size");
    for (const auto& s : shapes) {
        // The fastest of five parses: the machine's other work only ever adds time. The
        // processor time the thread spent is the steadier figure on a busy machine.
        double ms = 1e9;
        double cpuMs = 1e9;
        double kept = 0;
        double peak = 0;
        std::size_t members = 0;
        for (int run = 0; run < 5; ++run) {
            const std::size_t before = g_live;
            g_peak = g_live;
            const double cpuStart = threadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            const kivra::pagegen::Json tree = kivra::pagegen::Json::parse(s.text);
            ms = std::min(ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpuMs = std::min(cpuMs, threadCpuMs() - cpuStart);
            kept = static_cast<double>(g_live - before) / static_cast<double>(s.text.size());
            peak = static_cast<double>(g_peak - before) / static_cast<double>(s.text.size());
            members = tree["v"].count();
        }
        worstMs = std::max(worstMs, cpuMs);
        std::printf("%-14s %10zu %10zu %10.1f %10.1f %12.1f %12.1f\n", s.shape, s.text.size(), members, ms, cpuMs, kept,
                    peak);
    }
    std::printf("slowest parse %.1f ms of processor time, target < %.0f ms: %s\n", worstMs, kTargetMs,
                worstMs < kTargetMs ? "met" : "MISSED");
    return worstMs < kTargetMs ? 0 : 1;
}
