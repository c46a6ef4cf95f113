#pragma once
// Starting the server again inside its own process: the same program file and command line
// by exec, so the process id, its place under systemd and its listening socket stay. The
// socket is handed to the new program, so connections that arrive meanwhile wait in its queue
// instead of being refused. Everything else the old program had open is closed by the exec.

#include <cstdint>

namespace kivra::host {

// Keeps the command line for a later restart; main calls it first.
void rememberCommandLine(int argc, char** argv);
// The listening socket to hand over; -1 when there is none.
void keepListener(int fd);
// The socket a predecessor handed over, when it listens on port and address (host order);
// -1 otherwise. It is taken once: the variable that named it is removed.
int takeInheritedListener(std::uint16_t port, std::uint32_t address);
// Execs the server again; returns only if that failed. passOn, "NAME=value" when given, is put
// into the new program's environment in place of NAME's value there. Allocates nothing, so
// that it works from the watchdog's thread while the server's thread holds the allocator's lock.
void restartInPlace(const char* passOn = nullptr);

}  // namespace kivra::host
