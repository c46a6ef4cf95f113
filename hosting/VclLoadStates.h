#pragma once
// What became of each library of the plug-in folder, and which plug-in keys pages asked for
// that no plug-in answers: what the operator sees in the console, the log and the metrics.

#include <functional>
#include <string>
#include <vector>

#include "hosting/Contracts.h"

namespace kivra::hosting {

// One library of the plug-in folder at the last load.
struct VclLoadState {
    std::string DllName;  // lower-case file name, the key it is found under
    std::string refusal;  // why it was not taken, for example "it does not load: ..."; empty when it was
};

// The libraries of the last loadVclFolder, in file-name order.
KY_VCL_API const std::vector<VclLoadState>& vclLoadStates();
// The keys asked for since the last load under which no plug-in is loaded, each once, in
// the order they were first asked for (the first thousand).
KY_VCL_API const std::vector<std::string>& missingVclKeys();
// tell(key) runs the first time a key is found missing: the host logs it.
KY_VCL_API void onVclKeyMissing(std::function<void(const std::string& key)> tell);

// The loader's side: a new load begins, a library was taken or refused, a key was not found.
void beginVclLoadStates();
void noteVclLoadState(VclLoadState state);
void noteVclKeyMissing(const std::string& key);

}  // namespace kivra::hosting
