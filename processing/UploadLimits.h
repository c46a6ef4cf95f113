#pragma once
// What uploads may take: the folders they may store into, the bytes all of them may hold
// (upload_quota_mb) and the uploads one client may make in a minute (uploads_per_minute).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kivra::processing {

// The folders uploads store into, relative to the program folder, each ending in "/": the
// upload folder, then those listed in config.json's "upload_folders" (a text or a list of
// texts). A listed folder that leads out of the program folder, or into the folders whose
// libraries the server loads, is left out.
std::vector<std::string> uploadFolders();
// The upload folder, relative to the program folder and ending in "/": the "upload_dir" setting.
const std::string& uploadFolder();

// Bytes of the upload quota taken for one upload while it is stored. What it took goes back
// when it is dropped, except what keep() says the stored file holds. An anonymous upload (no
// live page asked for it) also takes from the anonymous share (anonymous_upload_mb), and its
// stored file is removed anonymous_upload_expire seconds later: no page will ever use it.
class QuotaHold {
public:
    explicit QuotaHold(bool anonymous = false) : m_anonymous(anonymous) {}
    QuotaHold(QuotaHold&& other) noexcept;
    QuotaHold& operator=(QuotaHold&& other) noexcept;
    QuotaHold(const QuotaHold&) = delete;
    QuotaHold& operator=(const QuotaHold&) = delete;
    ~QuotaHold();

    // Takes bytes more; false, taking nothing, when the stored uploads would then go beyond
    // upload_quota_mb, or the anonymous ones beyond their share.
    bool grow(std::int64_t bytes);
    // Takes what bytes in all need beyond what is taken; false as grow().
    bool cover(std::int64_t bytes) { return bytes <= m_taken || grow(bytes - m_taken); }
    std::int64_t taken() const { return m_taken; }
    // The key of the bound the last refused grow() met.
    const char* beyond() const { return m_beyond; }
    // The upload is stored and its file, path below the program folder, holds bytes (at most
    // what was taken): those stay counted, the rest goes back.
    void keep(std::int64_t bytes, const std::string& path = {});

private:
    std::int64_t m_taken = 0;
    bool m_anonymous = false;
    const char* m_beyond = "upload_quota_mb";
};

// Bytes the upload folders hold as counted: scanned once on first use, then kept as uploads
// take and give back. Files removed by others count until a refused upload has the folders
// scanned again (at most once a minute).
std::int64_t uploadBytesCounted();
// Forgets the count and every client's uploads: the next use scans the folders again.
void resetUploadLimits();
// Removes the anonymous uploads stored longer than anonymous_upload_expire before now;
// answers the number removed.
int sweepAnonymousUploads(std::chrono::steady_clock::time_point now);
// Bytes the anonymous uploads take from their share, stored and on their way.
std::int64_t anonymousUploadBytes();

// Counts an upload of client at now; false when the client made uploads_per_minute uploads
// in the minute before.
bool countUpload(const std::string& client, std::chrono::steady_clock::time_point now);

}  // namespace kivra::processing
