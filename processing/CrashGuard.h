#pragma once
// Hosted code (an app's handlers, its kyLoad, a plug-in) runs inside the server's process.
// A crash in it, such as a null pointer followed in a click handler, ends that one call
// instead of the server with every other user's page.
//
// A fault is contained by jumping out of the signal handler, which abandons the frames between
// the guard and the fault without running their destructors. So the guard is put tightly
// around each call into hosted code (callHosted), and the server's own frames above it unwind
// as for any exception. Whether the process can go on afterwards depends on where the fault
// happened: inside an app or plug-in library (or the component model they share), nothing of
// the system's libraries was interrupted; anywhere else (the C library's allocator, the
// dynamic loader running a library's initialisers) a lock may be left held, and the server is
// to restart once its answers have left (faultLeavesProcessSound).

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "processing/RunningNow.h"

namespace kivra::processing {

// Installs the handlers of the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, and SIGABRT
// that the process raised itself) and of std::terminate once, on the thread that runs hosted
// code. A fault outside runGuarded still ends the process as before. An abort or terminate in
// guarded code is contained too, but never leaves the process sound.
void installCrashGuard();
// Runs body; answers 0, or the number of the fault signal that ended it. Exceptions pass
// through. What body had built on the stack when it crashed is abandoned, not unwound.
int runGuarded(const std::function<void()>& body);

// A fault in hosted code, raised by callHosted after the jump, on the server's own stack.
class HostedCrash : public std::runtime_error {
public:
    explicit HostedCrash(int signal);
    int signal() const { return m_signal; }

private:
    int m_signal;
};

// Runs one call into hosted code; a fault in it raises HostedCrash.
void callHosted(const std::function<void()>& body);

// True when the last contained fault happened inside an app or plug-in library or the
// component model, outside the dynamic loader: no lock of the system's libraries can be held.
// False also names the library the fault was in, in where.
bool faultLeavesProcessSound(std::string& where);

// The call into hosted code that was running when the last fault was contained.
const RunningCall& crashedCall();

// When the last fault was contained (steady clock), or zero before any; read by the watchdog,
// which restarts a server whose loop does not come back soon after a fault.
std::chrono::steady_clock::duration lastFaultTime();

}  // namespace kivra::processing
