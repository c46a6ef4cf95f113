#pragma once
// Starting kysaux, the restart helper of the program folder. It ends the server that started
// it and starts it again, so it must run as this process's own child: it checks its parent
// and takes the program path and arguments from it.

#include <string>

namespace kivra::host {

// Starts programDir + "kysaux" as a child without waiting for it; false when it is missing
// or cannot be started. The child is reaped once it ends, should it end before the server.
bool startRestartHelper(const std::string& programDir);

}  // namespace kivra::host
