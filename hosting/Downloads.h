#pragma once
// The server's side of the downloads apps offer (SendBytes, SendFile): the bounds of what
// they hold until their pages fetch them, a look at one without taking it (what a HEAD
// answers), and their end with their page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosting/Web.h"

namespace kivra::hosting {

// A download lives for its own page: it counts for the page that offered it and that page's
// client address, and only the page's own newer downloads push it out.
struct DownloadBounds {
    std::size_t perPage = 16;                            // unfetched downloads of one page
    std::int64_t perClientBytes = 64LL * 1024 * 1024;    // bytes held for one client address's pages
    std::int64_t allBytes = 512LL * 1024 * 1024;         // bytes held in all
    // Told, held to one line a second by the server, when a download is refused for its bytes.
    std::function<void(const std::string& line)> refused;
};
KY_VCL_API void SetDownloadBounds(DownloadBounds bounds);

// What a download's answer carries besides its body: its name, its type, and the bytes it
// holds or the file it reads at its fetch.
struct DownloadHead {
    std::string name;
    std::string type;
    std::string path;
    std::int64_t bytes = 0;
};
// The head of the download a token names, which stays to be fetched.
KY_VCL_API std::optional<DownloadHead> PeekDownload(std::string_view token);

// The page of handle has ended: its downloads go with it.
KY_VCL_API void ForgetDownloads(std::int64_t pageHandle);
// Bytes the unfetched downloads hold in memory.
KY_VCL_API std::int64_t DownloadBytesHeld();

}  // namespace kivra::hosting
