#include "processing/CrashGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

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

// Runs fault as hosted code: it must raise HostedCrash with signal, destroy what the caller
// held, and leave the process unsound with where in the place named.
void expectUnsoundCrash(const char* name, const std::function<void()>& fault, int signal, const char* where)
{
    bool destroyed = false;
    try {
        const std::shared_ptr<void> held(nullptr, [&destroyed](void*) { destroyed = true; });
        callHosted(fault);
        ADD_FAILURE() << name << " raised nothing";
    } catch (const HostedCrash& crash) {
        EXPECT_EQ(crash.signal(), signal) << name;
    }
    EXPECT_TRUE(destroyed) << name;
    std::string named;
    EXPECT_FALSE(faultLeavesProcessSound(named)) << name;
    EXPECT_NE(named.find(where), std::string::npos) << name << ": " << named;
    EXPECT_GT(lastFaultTime().count(), 0);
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
    for (const auto& c : cases)
        expectUnsoundCrash(c.name, c.fault, SIGSEGV, c.where);
}

struct ThrowsWhenFreed {
    ~ThrowsWhenFreed() noexcept(false) { throw std::runtime_error("thrown by a destructor"); }
};

void throwWhileUnwinding()
{
    const ThrowsWhenFreed freed;
    throw std::runtime_error("unwinding");
}

// abort() and std::terminate end the call as a fault does, the caller unwinds, and the process
// is never taken as sound after them. The C library lets one abort run its course per process,
// so the abort comes last, once; terminate is contained again and again.
TEST(CrashGuard, AnAbortOrTerminateIsContainedButLeavesTheProcessUnsound)
{
    installCrashGuard();
    const struct {
        const char* name;
        std::function<void()> fault;
        const char* where;
        int rounds;
    } cases[] = {
        {.name = "std::terminate", .fault = [] { std::terminate(); }, .where = "std::terminate", .rounds = 3},
        {.name = "a destructor that throws while an exception unwinds", .fault = throwWhileUnwinding,
         .where = "std::terminate", .rounds = 3},
        {.name = "abort()", .fault = [] { std::abort(); }, .where = "abort()", .rounds = 1},
    };
    for (const auto& c : cases) {
        // A terminate leaves its exception allocated for good; the server starts again in place
        // after one, which gives it back, so the leak checker is not to count it.
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
        for (int round = 0; round < c.rounds; ++round)
            expectUnsoundCrash(c.name, c.fault, SIGABRT, c.where);
#ifdef __SANITIZE_ADDRESS__
        __lsan_enable();
#endif
    }
    // A fault after them is told apart from them.
    EXPECT_EQ(runGuarded(writeToNoAccessPage), SIGSEGV);
    std::string where;
    faultLeavesProcessSound(where);
    EXPECT_NE(where.find("tests_crash_guard"), std::string::npos) << where;
}

}  // namespace
}  // namespace kivra::processing
