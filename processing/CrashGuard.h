#pragma once
// Hosted code (an app's handlers, its kyLoad, a plug-in) runs inside the server's process.
// A crash in it, such as a null pointer followed in a click handler, ends that one call
// instead of the server with every other user's page.

#include <functional>

namespace kivra::processing {

// Installs the handlers of the fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) once, on the
// thread that runs hosted code. A fault outside runGuarded still ends the process as before.
void installCrashGuard();
// Runs body; answers 0, or the number of the fault signal that ended it. Exceptions pass
// through. What body had built on the stack when it crashed is abandoned, not unwound.
int runGuarded(const std::function<void()>& body);

}  // namespace kivra::processing
