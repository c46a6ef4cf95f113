#pragma once
// The window handles' table as the model's own files use it; not part of the SDK.

#include <cstdint>

namespace kivra::hosting {

class TWinControl;

// A new unguessable handle, entered in the table of live handles with its control.
__attribute__((visibility("hidden"))) std::int64_t allocateHandle(TWinControl* control);

// Takes a handle out of the table; it no longer finds its control.
__attribute__((visibility("hidden"))) void releaseHandle(std::int64_t handle);

}  // namespace kivra::hosting
