#include "hosting/LibraryLoader.h"

#include <dlfcn.h>
#include <link.h>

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
    // The system knows a library again by the text of the path it was loaded by, before it
    // opens anything: a spelling held already is that library, without asking again.
    if (const auto known = m_bySpelling.find(path); known != m_bySpelling.end()) {
        ++m_entries.at(known->second).loads;
        return known->second;
    }
    // dlopen searches the library path for names without a slash; a file name always means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    ++s_busy;
    void* raw = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    --s_busy;
    if (!raw) {
        const char* error = dlerror();
        m_lastError = error ? error : "cannot load " + path;
        return 0;
    }
    const auto handle = reinterpret_cast<std::uintptr_t>(raw);
    auto [it, added] = m_entries.try_emplace(handle);
    Entry& entry = it->second;
    if (added)
        entry.path = canonicalPath(file);
    else
        dlclose(raw);  // Held once from the system however often it is counted here.
    ++entry.loads;
    entry.spellings.push_back(path);
    m_bySpelling.emplace(path, handle);
    return handle;
}

void* LibraryLoader::symbol(std::uintptr_t handle, const char* name)
{
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return nullptr;
    Entry& entry = it->second;
    for (const auto& [known, address] : entry.resolved) {
        if (known == name)
            return address;
    }
    dlerror();
    void* address = dlsym(reinterpret_cast<void*>(handle), name);
    if (!address)
        entry.missing.emplace_back(name);
    entry.resolved.emplace_back(name, address);
    return address;
}

bool LibraryLoader::release(std::uintptr_t handle)
{
    const auto it = m_entries.find(handle);
    if (it == m_entries.end())
        return false;
    if (--it->second.loads > 0)
        return true;
    for (const UnloadWatcher& watcher : m_unloadWatchers)
        watcher.forget(handle);
    // A watcher that lives in the library would be called after its code is gone.
    std::erase_if(m_unloadWatchers, [handle](const UnloadWatcher& watcher) { return watcher.holder == handle; });
    for (const std::string& spelling : it->second.spellings)
        m_bySpelling.erase(spelling);
    m_entries.erase(it);
    ++s_busy;
    dlclose(reinterpret_cast<void*>(handle));
    --s_busy;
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

std::uintptr_t LibraryLoader::holderOf(const void* address) const
{
    Dl_info info {};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        return 0;
    // A handle is the library's link map.
    const auto handle = reinterpret_cast<std::uintptr_t>(map);
    return m_entries.contains(handle) ? handle : 0;
}

void LibraryLoader::onUnload(std::function<void(std::uintptr_t handle)> forget, const void* watcher)
{
    m_unloadWatchers.push_back({std::move(forget), watcher ? holderOf(watcher) : 0});
}

}  // namespace kivra::hosting
