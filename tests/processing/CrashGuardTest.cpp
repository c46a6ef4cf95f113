#include "processing/CrashGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace kivra::processing {
namespace {

// Faults that no sanitizer intercepts first, so that the guard meets them in every build.
void writeToNoAccessPage()
{
    void* page = ::mmap(nullptr, static_cast<std::size_t>(::getpagesize()), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

void runIllegalInstruction()
{
    __builtin_trap();
}

TEST(CrashGuardDeathTest, EachFaultIsContainedAgainAndAgainInOneProcess)
{
    // The handler runs with its signal blocked; a guard that jumped out without unblocking it
    // would let the second fault of that kind end the process.
    const struct {
        const char* name;
        std::function<void()> fault;
        int signal;
    } cases[] = {
        {.name = "write to a page without access", .fault = writeToNoAccessPage, .signal = SIGSEGV},
        {.name = "illegal instruction", .fault = runIllegalInstruction, .signal = SIGILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                installCrashGuard();
                for (int round = 0; round < 3; ++round)
                    if (runGuarded(c.fault) != c.signal)
                        std::_Exit(1);
                std::_Exit(runGuarded([] {}) == 0 ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace kivra::processing
