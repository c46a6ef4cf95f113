#include "processing/CrashGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace kivra::processing {
namespace {

// Faults that no sanitizer intercepts first, so that the guard meets them in every build.
void* noAccessPage()
{
    static void* const page =
        ::mmap(nullptr, static_cast<std::size_t>(::getpagesize()), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page;
}

void writeToNoAccessPage()
{
    *static_cast<volatile int*>(noAccessPage()) = 1;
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

// A text the C library cannot read (not null, which a sanitizer would catch first).
void lengthOfUnreadable()
{
    volatile std::size_t length = std::strlen(static_cast<const char*>(noAccessPage()));
    (void)length;
}

// A crash raises HostedCrash on the caller's stack, so the caller's objects are destroyed; where
// it happened decides whether the process may go on. Neither this test program nor the C
// library is hosted code: both faults leave the process unsound, and name where they were.
TEST(CrashGuard, ACrashUnwindsTheCallerAndSaysWhetherTheProcessIsSound)
{
    installCrashGuard();
    const struct {
        const char* name;
        std::function<void()> fault;
        const char* where;
    } cases[] = {
        {.name = "a fault in the program", .fault = writeToNoAccessPage, .where = "tests_crash_guard"},
        {.name = "a fault in the C library", .fault = lengthOfUnreadable, .where = "libc"},
    };
    for (const auto& c : cases) {
        bool destroyed = false;
        try {
            const std::shared_ptr<void> held(nullptr, [&destroyed](void*) { destroyed = true; });
            callHosted(c.fault);
            ADD_FAILURE() << c.name << " raised nothing";
        } catch (const HostedCrash& crash) {
            EXPECT_EQ(crash.signal(), SIGSEGV) << c.name;
        }
        EXPECT_TRUE(destroyed) << c.name;
        std::string where;
        EXPECT_FALSE(faultLeavesProcessSound(where)) << c.name;
        EXPECT_NE(where.find(c.where), std::string::npos) << c.name << ": " << where;
        EXPECT_GT(lastFaultTime().count(), 0);
    }
}

}  // namespace
}  // namespace kivra::processing
