#include "hosting/VclDlls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "hosting/LibraryLoader.h"
#include "hosting/VclLoadStates.h"

namespace kivra::hosting {

std::vector<TKYVclDLL> gaVclDlls;
std::map<std::string, int> goVclIndex;

namespace {

std::uint64_t generation = 0;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

template <class F>
F entry(LibraryLoader& loader, std::uintptr_t handle, const char* name)
{
    return reinterpret_cast<F>(loader.symbol(handle, name));
}

// Why a library that loaded is not taken as a plug-in; empty when it is. A plug-in built
// against another component model may lay out the shared classes otherwise, and its first
// call would misread the host's components; one without a version was written by hand and
// is taken as it is. A library that can give neither a control's opening markup nor its data
// items (by their exports or by kyGetLines) is no control plug-in: an app, say, put there.
std::string refusalOf(LibraryLoader& loader, std::uintptr_t handle)
{
    const auto version = entry<TKySdkVersion>(loader, handle, kExportSdkVersion);
    const char* built = version ? version() : nullptr;
    if (version && (!built || std::strcmp(built, sdkVersion()) != 0))
        return std::string("it was built with SDK ") + (built ? built : "(none)") + ", this server's is "
               + sdkVersion();
    if (!loader.symbol(handle, kExportGetLines))
        for (const char* required : {"kyGetHead", "kyGetData"})
            if (!loader.symbol(handle, required))
                return std::string("it has no ") + required + " export";
    return {};
}

}  // namespace

int loadVclFolder(const std::string& folder, const std::function<void(int, int)>& progress)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec))
        if (item.is_regular_file() && lowerCase(item.path().extension().string()) == ".dll")
            files.push_back(item.path());
    std::sort(files.begin(), files.end());
    ++generation;
    beginVclLoadStates();

    LibraryLoader& loader = LibraryLoader::instance();
    int loaded = 0;
    int done = 0;
    for (const fs::path& file : files) {
        std::uintptr_t handle = loader.load(file.string());
        VclLoadState state{lowerCase(file.filename().string()), {}};
        state.refusal = handle ? refusalOf(loader, handle) : "it does not load: " + loader.lastError();
        if (handle && !state.refusal.empty()) {
            loader.release(handle);
            handle = 0;
        }
        noteVclLoadState(state);
        if (handle) {
            TKYVclDLL dll;
            dll.DllName = state.DllName;
            dll.Inst = handle;
            for (const TKySlotExport& slot : kySlotExports)
                dll.*slot.entry = entry<TKyGetSlot>(loader, handle, slot.name);
            dll.GetEvent = entry<TKyGetEvent>(loader, handle, kExportGetEvent);
            dll.GetLines = entry<TKyGetLines>(loader, handle, kExportGetLines);
            if (const auto flags = entry<TKyPluginFlags>(loader, handle, kExportPluginFlags))
                dll.Flags = flags();
            goVclIndex[dll.DllName] = static_cast<int>(gaVclDlls.size());
            gaVclDlls.push_back(std::move(dll));
            ++loaded;
        }
        if (progress)
            progress(++done, static_cast<int>(files.size()));
    }
    ++generation;
    return loaded;
}

void releaseVclDlls()
{
    for (const TKYVclDLL& dll : gaVclDlls)
        LibraryLoader::instance().release(dll.Inst);
    gaVclDlls.clear();
    goVclIndex.clear();
    ++generation;
}

std::uint64_t vclTableGeneration()
{
    return generation;
}

const TKYVclDLL* findVclDll(const std::string& key)
{
    const auto it = goVclIndex.find(key);
    if (it != goVclIndex.end())
        return &gaVclDlls[static_cast<std::size_t>(it->second)];
    noteVclKeyMissing(key);
    return nullptr;
}

}  // namespace kivra::hosting
