#include "processing/FolderWatch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "processing/Paths.h"

namespace kivra::processing {

namespace {


// Entries made, removed or renamed, and the folder itself moved or removed; writes to the files
// (a database beside the program) change no answer and are not reported.
constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                     | IN_MOVE_SELF | IN_ONLYDIR;
// Names kept per generation at most: any name may be asked for, and each is kept.
constexpr std::size_t kMostNames = 256;

// True when folder lies on a file system of this machine. The kernel reports the changes made
// through this machine only: a folder shared over the network, where another machine may drop a
// file, is looked at on every page instead. A folder that does not exist has nothing to report.
bool reportsEveryChange(const std::string& folder)
{
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0)
        return errno == ENOENT;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case RAMFS_MAGIC:
        return true;
    default:
        return false;
    }
}

class Watch {
public:
    ~Watch() { stop(); }

    // The current generation, after taking in what the kernel reported; 0 when not watching.
    std::uint64_t generation()
    {
        if (m_folder != programFolder())
            start();
        if (m_fd < 0)
            return 0;
        drain();
        return m_fd < 0 ? 0 : m_generation;
    }

    bool isFile(const std::string& file)
    {
        if (generation() == 0 || !directlyIn(file))
            return kivra::processing::isFile(file);
        if (const auto known = m_known.find(file); known != m_known.end())
            return known->second;
        struct stat entry {};
        const bool exists = ::lstat(file.c_str(), &entry) == 0;
        // A link's target can go without a word in the folders: it is looked up every time.
        if (exists && !S_ISREG(entry.st_mode))
            return kivra::processing::isFile(file);
        if (exists || errno == ENOENT) {
            if (m_known.size() >= kMostNames)
                m_known.clear();
            m_known.emplace(file, exists);
        }
        return exists;
    }

private:
    // True for a name directly in the program folder or its apps folder.
    bool directlyIn(const std::string& file) const
    {
        const std::size_t slash = file.rfind('/');
        if (slash == std::string::npos || file.find('\0') != std::string::npos)
            return false;
        const std::string_view folder = std::string_view(file).substr(0, slash + 1);
        return folder == m_folder || folder == m_apps;
    }

    void start()
    {
        stop();
        m_folder = programFolder();
        m_apps = programFolder() + "apps/";
        // A relative program folder would follow the working folder, which hosted code may change.
        if (!m_folder.starts_with('/') || !reportsEveryChange(m_folder) || !reportsEveryChange(m_apps))
            return;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        // Without the apps folder there is no app: its coming shows in the program folder.
        if (::inotify_add_watch(m_fd, m_folder.c_str(), kEntryEvents) < 0
            || (::inotify_add_watch(m_fd, m_apps.c_str(), kEntryEvents) < 0 && errno != ENOENT))
            stop();
        ++m_generation;
    }

    void stop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_known.clear();
    }

    // Reads every report waiting; any report changes the generation. One that the watch may
    // have lost track by (a folder moved or removed, the apps folder made or replaced, the
    // queue overflowed) starts the watch again.
    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        bool restart = false;
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0 && errno != EAGAIN)
                    restart = true;
                break;
            }
            changed = true;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0
                    || (event->len > 0 && std::string_view(event->name) == "apps"))
                    restart = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (restart) {
            start();
        } else if (changed) {
            ++m_generation;
            m_known.clear();
        }
    }

    int m_fd = -1;
    std::string m_folder;
    std::string m_apps;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, bool> m_known;
};

Watch& watch()
{
    static Watch kept;
    return kept;
}

}  // namespace

bool isWatchedFile(const std::string& file)
{
    return watch().isFile(file);
}

std::uint64_t folderGeneration()
{
    return watch().generation();
}

}  // namespace kivra::processing
