#include "processing/CrashGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

namespace kivra::processing {
namespace {

// Faults that no sanitizer intercepts first, so that the guard meets them in every build.
void writeToNoAccessPage()
{
    static void* const page =
        ::mmap(nullptr, static_cast<std::size_t>(::getpagesize()), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

void runIllegalInstruction()
{
    __builtin_trap();
}

// This test runs in a process of its own: with a guard that jumped out of its handler without
// unblocking the signal, the second fault of a kind ends the whole process, and the test with it.
TEST(CrashGuard, EachFaultIsContainedAgainAndAgainInOneProcess)
{
    installCrashGuard();
    const struct {
        const char* name;
        std::function<void()> fault;
        int signal;
    } cases[] = {
        {.name = "write to a page without access", .fault = writeToNoAccessPage, .signal = SIGSEGV},
        {.name = "illegal instruction", .fault = runIllegalInstruction, .signal = SIGILL},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(runGuarded(c.fault), c.signal) << c.name << ", round " << round;
    EXPECT_EQ(runGuarded([] {}), 0);
}

}  // namespace
}  // namespace kivra::processing
