#pragma once
// The table of loaded control plug-ins and its index by plug-in key.

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hosting/Contracts.h"

namespace kivra::hosting {

// One loaded control plug-in; an entry point is nullptr when the export is missing.
struct TKYVclDLL {
    std::string DllName;  // lower-case file name, the lookup key
    std::uintptr_t Inst = 0;
    // The slots' JSON exports: GetExtra, GetHead, GetTail, GetData, GetMount, GetMethods,
    // GetAction.
#define KIVRA_SLOT_ENTRY_(slot, exportName, entry, byDefault) TKyGetSlot entry = nullptr;
    KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_ENTRY_)
#undef KIVRA_SLOT_ENTRY_
    TKyGetEvent GetEvent = nullptr;
    // The optional binary exports: lines without JSON, and what the plug-in declares.
    TKyGetLines GetLines = nullptr;
    std::uint32_t Flags = 0;
};

// Each slot's JSON export by name and its entry in the table, in the slots' order.
struct TKySlotExport {
    TKySlot slot;
    const char* name;
    TKyGetSlot TKYVclDLL::*entry;
};
#define KIVRA_SLOT_EXPORT_(slot, exportName, entry, byDefault) {TKySlot::slot, #exportName, &TKYVclDLL::entry},
inline constexpr TKySlotExport kySlotExports[] = {KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_EXPORT_)};
#undef KIVRA_SLOT_EXPORT_

// The JSON export of dll's slot, nullptr when it is missing or slot is none of them.
inline TKyGetSlot jsonExport(const TKYVclDLL& dll, TKySlot slot)
{
    const auto at = static_cast<std::size_t>(slot);
    return at < std::size(kySlotExports) ? dll.*kySlotExports[at].entry : nullptr;
}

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
