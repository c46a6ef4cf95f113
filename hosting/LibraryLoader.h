#pragma once
// The one way libraries are loaded: by path, counted per path, released by handle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kivra::hosting {

class LibraryLoader {
public:
    // The process-wide loader.
    static LibraryLoader& instance();

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL); answers the module handle, 0 on failure.
    // A path this loader already holds is counted again without asking the system.
    std::uintptr_t load(const std::string& path);
    // Looks up an export, once per library and name; a missing one is recorded and answered
    // as nullptr.
    void* symbol(std::uintptr_t handle, const char* name);
    // Releases one load; false for a handle this loader does not hold.
    bool release(std::uintptr_t handle);

    // A path this process holds loaded counts as in use: it must not be deleted or overwritten.
    bool inUse(const std::string& path) const;
    int loadCount(const std::string& path) const;
    std::string pathOf(std::uintptr_t handle) const;
    std::vector<std::string> missingExports(std::uintptr_t handle) const;
    // The text of the last failed load.
    const std::string& lastError() const { return m_lastError; }
    // True while the system loads or unloads a library for this loader: a library's own
    // initialisers and finalisers then run under the system loader's lock.
    static bool busy() { return s_busy.load(std::memory_order_relaxed) != 0; }

    // The handle of the library held by this loader whose code or data holds address; 0 for
    // any other address (the server's own, a library loaded otherwise).
    std::uintptr_t holderOf(const void* address) const;
    // forget(handle) runs just before a library's last load is released: another library
    // may be loaded at its addresses later, so what was learnt by address must go with it.
    // watcher is where forget keeps what it learnt: when a library held by this loader holds
    // it (a plug-in with its own copy of the generator), forget goes with that library.
    void onUnload(std::function<void(std::uintptr_t handle)> forget, const void* watcher = nullptr);

private:
    static inline std::atomic<int> s_busy{0};
    struct Entry {
        std::string path;
        int loads = 0;
        std::vector<std::string> missing;
        // Every export asked for, found or not, so that a page does not search again.
        std::vector<std::pair<std::string, void*>> resolved;
        // The spellings of the path it was loaded by.
        std::vector<std::string> spellings;
    };
    std::map<std::uintptr_t, Entry> m_entries;
    std::map<std::string, std::uintptr_t> m_bySpelling;
    struct UnloadWatcher {
        std::function<void(std::uintptr_t)> forget;
        std::uintptr_t holder = 0;  // the library whose code or data holds it, 0 for the server's
    };
    std::vector<UnloadWatcher> m_unloadWatchers;
    std::string m_lastError;
};

}  // namespace kivra::hosting
