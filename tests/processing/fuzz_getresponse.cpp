// libFuzzer target: GetResponse over arbitrary request texts, in a small program folder with
// an index page, an open folder and an app library file. The log is on, so its lines are
// built too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "pagegen/Log.h"
#include "processing/GetResponse.h"
#include "processing/Request.h"

namespace {

// Request settings with every default but the program folder.
struct FuzzHost : kivra::processing::HostServices {
    const kivra::processing::RequestSettings& requestSettings() override { return settings; }
    kivra::processing::RequestSettings settings;
};

FuzzHost host;

void prepareProgramFolder()
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kivra-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    host.settings.programDir = pattern + "/";
    kivra::processing::setHostServices(&host);
    for (const char* folder : {"apps", "dist", "upload"})
        fs::create_directories(host.settings.programDir + folder);
    for (const char* file : {"index.html", "config.json", "dist/vue.js", "apps/demo.dll", "readme.txt"})
        std::ofstream(host.settings.programDir + file) << "x";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(host.settings.programDir, ignored);
    });
    kivra::pagegen::setLogSink([](std::string_view) {});
    kivra::pagegen::setLogEnabled(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool prepared = (prepareProgramFolder(), true);
    (void)prepared;
    kivra::processing::Request request;
    request.query = "a=1&b=%zz";
    request.headers = {{"Cookie", "a=1"}};
    kivra::processing::GetResponse(request, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
