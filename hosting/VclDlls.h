#pragma once
// The table of loaded control plug-ins and its index by plug-in key.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hosting/Contracts.h"

namespace kivra::hosting {

// One loaded control plug-in; an entry point is nullptr when the export is missing.
struct TKYVclDLL {
    std::string DllName;  // lower-case file name, the lookup key
    std::uintptr_t Inst = 0;
    TKyGetSlot GetExtra = nullptr;
    TKyGetEvent GetEvent = nullptr;
    TKyGetSlot GetHead = nullptr;
    TKyGetSlot GetTail = nullptr;
    TKyGetSlot GetData = nullptr;
    TKyGetSlot GetMount = nullptr;
    TKyGetSlot GetAction = nullptr;
    TKyGetSlot GetMethods = nullptr;
    // The optional binary exports: lines without JSON, and what the plug-in declares.
    TKyGetLines GetLines = nullptr;
    std::uint32_t Flags = 0;
};

KY_VCL_API extern std::vector<TKYVclDLL> gaVclDlls;
// Plug-in key -> position in gaVclDlls.
KY_VCL_API extern std::map<std::string, int> goVclIndex;
// Moves whenever the table is loaded or released, so that what was looked up in it can be
// known to be stale.
KY_VCL_API std::uint64_t vclTableGeneration();

// Loads every "*.dll" of folder into the table, in file-name order; progress(done, total)
// runs after each file. Files that do not load, plug-ins built against another SDK version
// and libraries without the exports of a plug-in are skipped; vclLoadStates() tells which
// and why. Answers the number loaded.
KY_VCL_API int loadVclFolder(const std::string& folder,
                             const std::function<void(int done, int total)>& progress = {});
// Releases every plug-in and empties the table.
KY_VCL_API void releaseVclDlls();
// The plug-in for a key, nullptr when none is loaded (and the key is then among missingVclKeys()).
KY_VCL_API const TKYVclDLL* findVclDll(const std::string& key);

}  // namespace kivra::hosting
