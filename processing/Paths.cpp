#include "processing/Paths.h"
#include "processing/UploadLimits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "pagegen/TextCoding.h"
#include "processing/Request.h"

namespace kivra::processing {

using kivra::pagegen::asciiLower;

namespace fs = std::filesystem;

std::string kyExtractFileExt(std::string_view path)
{
    const std::size_t dot = path.find_last_of(".\\:");
    if (dot == std::string_view::npos || path[dot] != '.')
        return {};
    return std::string(path.substr(dot));
}

std::string kyChangeFileExt(std::string_view path, std::string_view ext)
{
    const std::size_t keep = path.size() - kyExtractFileExt(path).size();
    return std::string(path.substr(0, keep)).append(ext);
}

bool kyMayServeFile(std::string_view path)
{
    // "dist/../config.json" begins with an open folder but does not lie in one.
    if (hasStepUp(path))
        return false;
    // Prefixes are compared as written: "Dist/" is not the open folder "dist/".
    static constexpr std::array<std::string_view, 6> openFolders = {"dl/", "download/", "dist/", "ZXing_files/",
                                                                    "image/", "media/"};
    static constexpr std::array<std::string_view, 5> openExtensions = {".txt", ".zip", ".rar", ".html", ".htm"};
    if (std::any_of(openFolders.begin(), openFolders.end(), [&](std::string_view f) { return path.starts_with(f); }))
        return true;
    if (!uploadFolder().empty() && path.starts_with(uploadFolder()))
        return true;
    if (path == "favicon.ico")
        return true;
    const std::string ext = asciiLower(kyExtractFileExt(path));
    return std::find(openExtensions.begin(), openExtensions.end(), ext) != openExtensions.end();
}

bool hasStepUp(std::string_view path)
{
    if (path.find("..") == std::string_view::npos)
        return false;
    const fs::path name{std::string(path)};
    return std::any_of(name.begin(), name.end(), [](const fs::path& step) { return step == ".."; });
}

std::optional<std::string> belowFolder(const std::string& folder, std::string_view relative)
{
    if (relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without ".." nothing can climb, and a relative name stays below as it stands.
    if (relative.find("..") == std::string_view::npos && !relative.starts_with('/'))
        return folder + std::string(relative);
    const fs::path name{std::string(relative)};
    if (name.has_root_path())
        return std::nullopt;
    // A normal form keeps ".." only in front, so its first element tells whether it climbs out.
    const fs::path normal = name.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        return std::nullopt;
    return folder + std::string(relative);
}

bool folderWithin(std::string_view folder, std::string_view outer)
{
    const auto steps = [](std::string_view text) {
        fs::path normal = fs::path(std::string(text)).lexically_normal();
        // "a/b/" ends in an empty step that "a/b/c" does not have at that place.
        if (!normal.empty() && normal.filename().empty())
            normal = normal.parent_path();
        return normal;
    };
    const fs::path inner = steps(folder);
    const fs::path root = steps(outer);
    if (root.empty() || root == ".")
        return true;
    return std::mismatch(root.begin(), root.end(), inner.begin(), inner.end()).first == root.end();
}

std::optional<std::string> appLibraryFile(std::string_view relative)
{
    return belowFolder(programFolder() + "apps/", relative);
}

bool isFile(const std::string& file)
{
    std::error_code ec;
    return file.find('\0') == std::string::npos && fs::is_regular_file(file, ec);
}

const std::string& programFolder()
{
    return hostServices().requestSettings().programDir;
}

void enterProgramFolder()
{
    // Every request that may run hosted code enters the folder: kept open, it is entered
    // without looking its name up each time.
    static int folder = -1;
    static std::string openedFor;
    if (folder >= 0 && openedFor != programFolder()) {
        ::close(folder);
        folder = -1;
    }
    if (folder < 0) {
        folder = ::open(programFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        openedFor = programFolder();
    }
    if (folder < 0 || ::fchdir(folder) != 0) {
        std::error_code ignored;
        fs::current_path(programFolder(), ignored);
    }
}

}  // namespace kivra::processing
