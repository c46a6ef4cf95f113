#include "host/StaticFileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "processing/UploadLimits.h"

namespace kivra::host {

namespace {

// How long a looked-up entry stands for the folder before it is looked up again.
constexpr std::int64_t kFreshMs = 1000;
// Entries kept at most, and the longest request text kept: every spelling of a path is an
// entry of its own, and a client chooses the spellings.
constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxKeptText = 512;

FileIdentity identityOf(const struct stat& info)
{
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

StaticFileCache::StaticFileCache(std::string docDir, std::string defaultDoc, std::string uploadDir)
    : m_docDir(std::move(docDir))
    , m_defaultDoc(std::move(defaultDoc))
    , m_uploadDir(std::move(uploadDir))
{
}

StaticFileCache::Entry StaticFileCache::build(const std::string& requestText, std::int64_t nowMs) const
{
    Entry entry;
    entry.builtAt = nowMs;
    const StaticFile found = findStaticFile(m_docDir, requestText, m_defaultDoc);
    entry.status = found.status;
    if (found.status != 200)
        return entry;
    const auto main = identityOf(found.path);
    if (!main) {
        entry.status = 404;
        return entry;
    }
    entry.mimeType = found.mimeType;
    entry.mainPath = found.path;
    entry.main = *main;
    std::vector<std::string> uploadFolders{m_uploadDir};
    for (const std::string& folder : processing::uploadFolders())
        uploadFolders.push_back(m_docDir + folder);
    const std::string disposition = uploadDispositionHeader(found, uploadFolders);
    const StaticForms forms = staticForms(found);
    const auto formOf = [&](const StaticVariant& variant) -> std::optional<Form> {
        const auto identity = variant.path == found.path ? main : identityOf(variant.path);
        if (!identity)
            return std::nullopt;
        return Form{variant, staticHeaderLines(requestText, variant) + disposition, *identity};
    };
    entry.plain = *formOf(forms.plain);
    if (forms.brotli)
        entry.brotli = formOf(*forms.brotli);
    if (forms.gzip)
        entry.gzip = formOf(*forms.gzip);
    return entry;
}

const StaticFileCache::Entry* StaticFileCache::find(const std::string& requestText, std::int64_t nowMs, bool fresh)
{
    if (!fresh) {
        const auto kept = m_entries.find(requestText);
        if (kept != m_entries.end() && nowMs - kept->second.builtAt < kFreshMs)
            return &kept->second;
    }
    Entry entry = build(requestText, nowMs);
    if (entry.status != 200 || requestText.size() > kMaxKeptText) {
        m_entries.erase(requestText);
        // A refusal or an unkept text is answered from a single-use entry.
        static Entry single;
        single = std::move(entry);
        return &single;
    }
    if (m_entries.size() >= kMaxEntries)
        m_entries.clear();
    return &(m_entries[requestText] = std::move(entry));
}

StaticFileCache::Opened StaticFileCache::open(const std::string& requestText, std::string_view acceptEncoding,
                                              std::int64_t nowMs)
{
    // A kept entry that no longer matches the folder is looked up afresh, once: a file that
    // changes while it is looked up is sent as it is then, as without the cache.
    for (const bool fresh : {false, true}) {
        const Entry* entry = find(requestText, nowMs, fresh);
        if (entry->status != 200)
            return Opened{entry->status};
        const Form* form = &entry->plain;
        if (entry->brotli && !acceptEncoding.empty() && acceptsEncoding(acceptEncoding, "br"))
            form = &*entry->brotli;
        else if (entry->gzip && !acceptEncoding.empty() && acceptsEncoding(acceptEncoding, "gzip"))
            form = &*entry->gzip;
        // A copy stands for its file only while the file is the one it was made from.
        if (!fresh && form != &entry->plain && identityOf(entry->mainPath) != std::optional(entry->main))
            continue;
        processing::FileDescriptor file(::open(form->variant.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!file) {
            if (fresh)
                return Opened{404};
            continue;
        }
        struct stat info {};
        const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
        if (!regular || (!fresh && !(identityOf(info) == form->identity))) {
            if (fresh)
                return Opened{404};
            continue;
        }
        return Opened{200, std::move(file), &form->variant, &entry->mimeType, &form->headerLines};
    }
    return Opened{404};
}

}  // namespace kivra::host
