#pragma once
// Telling systemd how the server is doing, for a unit of Type=notify: the datagrams of its
// notification protocol, sent to the socket named by NOTIFY_SOCKET. Without that variable
// (not started by systemd) every call does nothing.

#include <string_view>

namespace kivra::host {

// Sends one state line ("READY=1", "STOPPING=1"); false when it could not be sent.
bool serviceNotify(std::string_view state);
// "WATCHDOG=1" when the unit asks for it (WATCHDOG_USEC), at most every quarter of its
// interval; called from the main loop, so that a stuck loop stops the messages.
void serviceAlive();

}  // namespace kivra::host
