#include "hosting/LibraryLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace kivra::hosting {

namespace {

// Loads count per file, whatever spelling of the path reached it.
std::string canonicalPath(const std::string& path)
{
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : canonical.string();
}

}  // namespace

LibraryLoader& LibraryLoader::instance()
{
    static LibraryLoader loader;
    return loader;
}

std::uintptr_t LibraryLoader::load(const std::string& path)
{
    // dlopen searches the library path for names without a slash; a file name always means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* raw = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!raw) {
        const char* error = dlerror();
        m_lastError = error ? error : "cannot load " + path;
        return 0;
    }
    const auto handle = reinterpret_cast<std::uintptr_t>(raw);
    Entry& entry = m_entries[handle];
    if (entry.loads == 0)
        entry.path = canonicalPath(file);
    ++entry.loads;
    return handle;
}

void* LibraryLoader::symbol(std::uintptr_t handle, const char* name)
{
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return nullptr;
    dlerror();
    void* address = dlsym(reinterpret_cast<void*>(handle), name);
    if (!address) {
        auto& missing = it->second.missing;
        if (std::find(missing.begin(), missing.end(), name) == missing.end())
            missing.emplace_back(name);
    }
    return address;
}

bool LibraryLoader::release(std::uintptr_t handle)
{
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return false;
    dlclose(reinterpret_cast<void*>(handle));
    if (--it->second.loads == 0)
        m_entries.erase(it);
    return true;
}

bool LibraryLoader::inUse(const std::string& path) const
{
    return loadCount(path) > 0;
}

int LibraryLoader::loadCount(const std::string& path) const
{
    const std::string canonical = canonicalPath(path);
    for (const auto& [handle, entry] : m_entries)
        if (entry.path == canonical)
            return entry.loads;
    return 0;
}

std::string LibraryLoader::pathOf(std::uintptr_t handle) const
{
    const auto it = m_entries.find(handle);
    return it == m_entries.end() ? std::string() : it->second.path;
}

std::vector<std::string> LibraryLoader::missingExports(std::uintptr_t handle) const
{
    const auto it = m_entries.find(handle);
    return it == m_entries.end() ? std::vector<std::string>() : it->second.missing;
}

}  // namespace kivra::hosting
