#pragma once
// The one way libraries are loaded: by path, counted per path, released by handle.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivra::hosting {

class LibraryLoader {
public:
    // The process-wide loader.
    static LibraryLoader& instance();

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL); answers the module handle, 0 on failure.
    std::uintptr_t load(const std::string& path);
    // Looks up an export; a missing one is recorded and answered as nullptr.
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

private:
    struct Entry {
        std::string path;
        int loads = 0;
        std::vector<std::string> missing;
    };
    std::map<std::uintptr_t, Entry> m_entries;
    std::string m_lastError;
};

}  // namespace kivra::hosting
