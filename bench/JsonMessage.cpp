// How a browser message at the size limit (max_message_size, 1024 KB by default) costs the
// one thread that parses it: parse time, and the bytes its tree takes, as a multiple of the
// message's size, for the shapes that cost most per byte.
//   kivra-json-message [KB]
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstddef>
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

// A message of about size bytes whose body repeats piece.
std::string message(std::size_t size, const std::string& piece)
{
    std::string text = R"({"m":"event","i":1,"c":"Button1","v":[)";
    while (text.size() + piece.size() + 3 < size)
        text += piece + ",";
    text += "0]}";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024) * 1024;
    const struct {
        const char* shape;
        std::string piece;
    } shapes[] = {
        {"small numbers", "1"},
        {"empty arrays", "[]"},
        {"small objects", R"({"a":1})"},
        {"short strings", R"("abcdefgh")"},
        {"long strings", "\"" + std::string(1000, 'x') + "\""},
    };
    std::printf("%-14s %10s %10s %12s %12s\n", "shape", "bytes", "parse ms", "tree x size", "peak x size");
    for (const auto& s : shapes) {
        const std::string text = message(size, s.piece);
        const std::size_t before = g_live;
        g_peak = g_live;
        const auto start = std::chrono::steady_clock::now();
        const kivra::pagegen::Json tree = kivra::pagegen::Json::parse(text);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double kept = static_cast<double>(g_live - before) / static_cast<double>(text.size());
        const double peak = static_cast<double>(g_peak - before) / static_cast<double>(text.size());
        std::printf("%-14s %10zu %10.1f %12.1f %12.1f\n", s.shape, text.size(), ms, kept, peak);
    }
    return 0;
}
