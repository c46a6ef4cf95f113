#include "processing/UploadLimits.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pagegen/Log.h"
#include "processing/Limits.h"
#include "processing/Request.h"
#include "processing/Paths.h"

namespace kivra::processing {

namespace fs = std::filesystem;

namespace {

constexpr auto kRescanEvery = std::chrono::minutes(1);
constexpr auto kRateWindow = std::chrono::minutes(1);
// Clients remembered before those whose minute has passed are forgotten.
constexpr std::size_t kRememberedClients = 4096;

// The folder as uploads name it: "/" steps, ending in "/"; nothing when it may not hold uploads.
std::optional<std::string> uploadFolderOf(std::string folder)
{
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.empty())
        return std::nullopt;
    if (!folder.ends_with('/'))
        folder += '/';
    if (!belowFolder(programFolder(), folder))
        return std::nullopt;
    // The program folder itself would take in the app and plug-in folders.
    if (folderWithin(".", folder) || folderWithin(folder, "apps") || folderWithin(folder, "vcls"))
        return std::nullopt;
    return folder;
}

// True when folder lies in one of the others (or is the same as one listed before it).
bool insideAnother(std::size_t index, const std::vector<std::string>& folders)
{
    for (std::size_t other = 0; other < folders.size(); ++other) {
        if (other == index || !folderWithin(folders[index], folders[other]))
            continue;
        if (!folderWithin(folders[other], folders[index]) || other < index)
            return true;
    }
    return false;
}

// An anonymous upload's stored file, removed once its time is up.
struct AnonymousFile {
    std::string path;
    std::int64_t bytes = 0;
    std::int64_t charged = 0;
    std::chrono::steady_clock::time_point storedAt;
};

struct Count {
    bool scanned = false;
    std::int64_t bytes = 0;
    // Bytes taken by uploads not yet stored, which a scan does not see whole.
    std::int64_t inFlight = 0;
    std::chrono::steady_clock::time_point scannedAt;
    // What anonymous uploads take from their share, stored and on their way; the stored
    // ones oldest first.
    std::int64_t anonymous = 0;
    std::deque<AnonymousFile> anonymousFiles;
};

// A stored anonymous file takes at least a block of the disk from the share, so that the
// files the share lets be remembered are few whatever their sizes.
constexpr std::int64_t kLeastCharge = 4096;

Count& count()
{
    static Count kept;
    return kept;
}

std::int64_t scanFolders()
{
    const std::vector<std::string> folders = uploadFolders();
    std::int64_t bytes = 0;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const std::string& folder = folders[index];
        if (insideAnother(index, folders))
            continue;
        std::error_code ec;
        // Links are not followed: what they reach is not the uploads' to count.
        for (fs::recursive_directory_iterator it(programFolder() + folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileError;
            if (it->is_regular_file(fileError) && !it->is_symlink(fileError))
                bytes += static_cast<std::int64_t>(it->file_size(fileError));
        }
    }
    return bytes;
}

// Counts what the folders hold now, beside what uploads on their way have taken.
void rescan(Count& kept, std::chrono::steady_clock::time_point now)
{
    kept.bytes = scanFolders() + kept.inFlight;
    kept.scanned = true;
    kept.scannedAt = now;
}

Count& scannedCount()
{
    Count& kept = count();
    if (!kept.scanned)
        rescan(kept, std::chrono::steady_clock::now());
    return kept;
}

// Each client's uploads in the minute that began with its first one.
struct Window {
    std::chrono::steady_clock::time_point start;
    int uploads = 0;
};

std::unordered_map<std::string, Window>& uploadWindows()
{
    static std::unordered_map<std::string, Window> windows;
    return windows;
}

std::int64_t quotaBytes()
{
    return limits().uploadQuotaBytes();
}

}  // namespace

const std::string& uploadFolder()
{
    return hostServices().requestSettings().uploadDir;
}

std::vector<std::string> uploadFolders()
{
    std::vector<std::string> folders;
    folders.push_back(uploadFolder().empty() ? std::string("upload/") : uploadFolder());
    for (const std::string& listed : hostServices().requestSettings().uploadFolders)
        if (const auto folder = uploadFolderOf(listed); folder && std::find(folders.begin(), folders.end(), *folder) == folders.end())
            folders.push_back(*folder);
    return folders;
}

QuotaHold::QuotaHold(QuotaHold&& other) noexcept
    : m_taken(std::exchange(other.m_taken, 0))
    , m_anonymous(other.m_anonymous)
    , m_beyond(other.m_beyond)
{
}

QuotaHold& QuotaHold::operator=(QuotaHold&& other) noexcept
{
    if (this != &other) {
        keep(0);
        m_taken = std::exchange(other.m_taken, 0);
        m_anonymous = other.m_anonymous;
        m_beyond = other.m_beyond;
    }
    return *this;
}

QuotaHold::~QuotaHold()
{
    keep(0);
}

bool QuotaHold::grow(std::int64_t bytes)
{
    if (bytes <= 0)
        return true;
    Count& kept = scannedCount();
    if (m_anonymous && kept.anonymous + bytes > limits().anonymousUploadBytes()) {
        m_beyond = "anonymous_upload_mb";
        return false;
    }
    m_beyond = "upload_quota_mb";
    if (kept.bytes + bytes > quotaBytes()) {
        // Files removed since the last look may have made room.
        const auto now = std::chrono::steady_clock::now();
        if (now - kept.scannedAt < kRescanEvery)
            return false;
        rescan(kept, now);
        if (kept.bytes + bytes > quotaBytes())
            return false;
    }
    kept.bytes += bytes;
    kept.inFlight += bytes;
    kept.anonymous += m_anonymous ? bytes : 0;
    m_taken += bytes;
    return true;
}

void QuotaHold::keep(std::int64_t bytes, const std::string& path)
{
    if (m_taken == 0)
        return;
    Count& kept = count();
    const std::int64_t stored = std::clamp<std::int64_t>(bytes, 0, m_taken);
    kept.inFlight -= m_taken;
    kept.bytes -= m_taken - stored;
    if (m_anonymous) {
        kept.anonymous -= m_taken;
        if (stored > 0 && !path.empty()) {
            const std::int64_t charged = std::max(stored, kLeastCharge);
            kept.anonymous += charged;
            kept.anonymousFiles.push_back({path, stored, charged, std::chrono::steady_clock::now()});
        }
    }
    m_taken = 0;
}

std::int64_t uploadBytesCounted()
{
    return scannedCount().bytes;
}

void resetUploadLimits()
{
    count() = Count{};
    uploadWindows().clear();
}

int sweepAnonymousUploads(std::chrono::steady_clock::time_point now)
{
    Count& kept = count();
    const auto life = std::chrono::seconds(limits().anonymousUploadExpireSec);
    int removed = 0;
    while (!kept.anonymousFiles.empty() && now - kept.anonymousFiles.front().storedAt >= life) {
        const AnonymousFile& file = kept.anonymousFiles.front();
        // Not followed if it became a link: only the name the upload stored goes.
        if (::unlink((programFolder() + file.path).c_str()) == 0) {
            kept.bytes = std::max<std::int64_t>(kept.bytes - file.bytes, 0);
            ++removed;
        }
        kept.anonymous -= file.charged;
        kept.anonymousFiles.pop_front();
    }
    if (removed > 0)
        kivra::pagegen::logNotice(std::to_string(removed) + " anonymous upload(s) removed after anonymous_upload_expire ("
                                  + std::to_string(limits().anonymousUploadExpireSec) + " s)");
    return removed;
}

std::int64_t anonymousUploadBytes()
{
    return count().anonymous;
}

bool countUpload(const std::string& client, std::chrono::steady_clock::time_point now)
{
    auto& windows = uploadWindows();
    if (windows.size() >= kRememberedClients)
        std::erase_if(windows, [&](const auto& entry) { return now - entry.second.start >= kRateWindow; });
    Window& window = windows.try_emplace(client, Window{now, 0}).first->second;
    if (now - window.start >= kRateWindow)
        window = Window{now, 0};
    if (window.uploads >= limits().uploadsPerMinute)
        return false;
    ++window.uploads;
    return true;
}

}  // namespace kivra::processing
