#include "processing/CrashGuard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <array>
#include <vector>

namespace kivra::processing {

namespace {

constexpr std::array<int, 4> kFaults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Where a fault jumps back to; set only while guarded code runs on the owning thread.
sigjmp_buf* g_jump = nullptr;
pthread_t g_owner;
// The signal mask of the thread that runs hosted code, as it was when the guard was installed.
sigset_t g_mask;

void onFault(int signal, siginfo_t*, void*)
{
    if (g_jump && pthread_equal(pthread_self(), g_owner)) {
        sigjmp_buf* jump = g_jump;
        g_jump = nullptr;
        siglongjmp(*jump, signal);
    }
    // The server's own fault: the default action, as if no handler were installed. The
    // faulting instruction runs again and ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

}  // namespace

void installCrashGuard()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &g_mask);
    // A handler that recursed without end has no stack left to run the jump on.
    static std::vector<char> alternate(256 * 1024);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFaults)
        ::sigaction(signal, &action, nullptr);
}

int runGuarded(const std::function<void()>& body)
{
    sigjmp_buf jump;
    sigjmp_buf* const outer = g_jump;
    const pthread_t outerOwner = g_owner;
    // The mask is not saved with the jump (that would cost a system call on every guarded
    // call): after a fault it is set back to the thread's usual one, which unblocks the
    // fault signal again.
    if (const int signal = sigsetjmp(jump, 0); signal != 0) {
        ::pthread_sigmask(SIG_SETMASK, &g_mask, nullptr);
        g_jump = outer;
        g_owner = outerOwner;
        return signal;
    }
    g_owner = pthread_self();
    g_jump = &jump;
    try {
        body();
    } catch (...) {
        g_jump = outer;
        g_owner = outerOwner;
        throw;
    }
    g_jump = outer;
    g_owner = outerOwner;
    return 0;
}

}  // namespace kivra::processing
