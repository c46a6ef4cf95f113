#include "processing/CrashGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/LibraryLoader.h"

namespace kivra::processing {

namespace {

constexpr std::array<int, 5> kFaults = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Where a fault jumps back to; set only while guarded code runs on the owning thread.
sigjmp_buf* g_jump = nullptr;
pthread_t g_owner;
// The signal mask of the thread that runs hosted code, as it was when the guard was installed.
sigset_t g_mask;
// Where the last contained fault happened, and whether the dynamic loader was at work then;
// what that means is worked out right after the jump, before the library can be unloaded.
void* g_faultAddress = nullptr;
bool g_faultWhileLoading = false;
// What ended the call when it was no fault of an instruction: abort() (a failed assertion
// among its callers) or std::terminate (an exception that left a noexcept function, or a
// second one thrown while the first unwound).
const char* g_faultCause = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
RunningCall g_crashedCall;
bool g_faultSound = true;
std::string g_faultWhere;
std::atomic<std::chrono::steady_clock::rep> g_faultTime{0};

void* instructionOf(void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

bool guarding()
{
    return g_jump && pthread_equal(pthread_self(), g_owner);
}

[[noreturn]] void jumpBack(int signal, void* address, const char* cause)
{
    g_faultAddress = address;
    g_faultCause = cause;
    g_faultWhileLoading = kivra::hosting::LibraryLoader::busy();
    sigjmp_buf* jump = g_jump;
    g_jump = nullptr;
    siglongjmp(*jump, signal);
}

void onFault(int signal, siginfo_t* info, void* context)
{
    // An abort is contained when the process raised it itself (abort(), a failed assertion);
    // one sent from outside is no fault of the code that runs.
    const bool raisedHere = signal != SIGABRT || (info && info->si_pid == ::getpid());
    if (guarding() && raisedHere)
        jumpBack(signal, instructionOf(context), signal == SIGABRT ? "abort()" : nullptr);
    // The server's own fault: the default action, as if no handler were installed. The
    // faulting instruction runs again and ends the process; an abort is raised again, and
    // arrives once this handler has returned.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (signal == SIGABRT)
        ::raise(SIGABRT);
}

// Ends a guarded call as its abort would, without going through abort(), which the C library
// lets run its course only once per process; elsewhere the runtime's own handler reports the
// exception and aborts.
[[noreturn]] void onTerminate()
{
    if (guarding())
        jumpBack(SIGABRT, nullptr, "std::terminate");
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

void classifyFault()
{
    g_faultSound = false;
    // The C library's abort() is left half-way (it goes through its stages once per process,
    // and a second abort would end the process unguarded), and std::terminate leaves the C++
    // runtime mid-way through an exception it counts as uncaught: neither can be trusted again.
    if (g_faultCause) {
        g_faultWhere = std::string(g_faultCause) + " of hosted code";
        return;
    }
    if (g_faultWhileLoading) {
        g_faultWhere = "the dynamic loader";
        return;
    }
    Dl_info info{};
    if (!g_faultAddress || ::dladdr(g_faultAddress, &info) == 0 || !info.dli_fname) {
        g_faultWhere = "unknown code";
        return;
    }
    const std::string_view file(info.dli_fname);
    const std::string_view name = file.substr(file.rfind('/') + 1);
    g_faultWhere = std::string(name);
    // App and plug-in libraries end in ".dll"; the component model they share holds no lock.
    g_faultSound = name.ends_with(".dll") || name.starts_with("libkyvcl.so");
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
    g_previousTerminate = std::set_terminate(onTerminate);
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
        g_faultTime.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
        classifyFault();
        g_crashedCall = runningCall();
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

HostedCrash::HostedCrash(int signal)
    : std::runtime_error("hosted code crashed with signal " + std::to_string(signal))
    , m_signal(signal)
{
}

void callHosted(const std::function<void()>& body)
{
    if (const int signal = runGuarded(body); signal != 0)
        throw HostedCrash(signal);
}

bool faultLeavesProcessSound(std::string& where)
{
    where = g_faultWhere;
    return g_faultSound;
}

const RunningCall& crashedCall()
{
    return g_crashedCall;
}

std::chrono::steady_clock::duration lastFaultTime()
{
    return std::chrono::steady_clock::duration(g_faultTime.load(std::memory_order_acquire));
}

}  // namespace kivra::processing
