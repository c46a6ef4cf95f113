#include "data/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "pagegen/JsonFiles.h"

namespace kivra::data {

namespace {

[[noreturn]] void raise(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Flushes a folder to disk so that a rename in it survives a crash. The new file is in
// place already, so a failure here is not a failure to save.
void syncFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void saveOwnerOnly(const pagegen::Json& doc, const std::string& fileName)
{
    const std::filesystem::path target(fileName);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0)
        raise("create temporary settings file");
    ::close(fd);
    try {
        // The writer truncates the file in place and flushes it; the mode is set again so
        // that the result stays owner-only whatever way the writer works.
        pagegen::kySaveJsonFile(doc, temp, false);
        if (::chmod(temp.c_str(), S_IRUSR | S_IWUSR) != 0)
            raise("chmod");
        if (::rename(temp.c_str(), fileName.c_str()) != 0)
            raise("rename settings file");
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    syncFolder(folder.string());
}

std::optional<pagegen::Json> saveConnectionString(const pagegen::Json& held, const std::string& fileName,
                                                  const std::string& text)
{
    pagegen::Json doc = held;
    std::error_code ec;
    if (std::filesystem::exists(fileName, ec) && (pagegen::kyLoadJsonFile(doc, fileName) != 0 || !doc.isObject()))
        return std::nullopt;
    doc.set("connectionstring", text);
    saveOwnerOnly(doc, fileName);
    return doc;
}

}  // namespace kivra::data
