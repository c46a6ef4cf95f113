// What a new page costs the server without the listener: N requests for an app's page
// through GetResponse, each a new instance with the program folder's plug-ins, as the
// listener hands them over. Prints the processor time per page and the page's size.
//   kivra-new-page PROGRAM_DIR [APP [N]]       (defaults: demo, 5000)
// PROGRAM_DIR is a built program folder (build/kivra); nothing in it is written.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "hosting/VclDlls.h"
#include "pagegen/Globals.h"
#include "processing/GetResponse.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"

namespace {

namespace fs = std::filesystem;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivra-new-page PROGRAM_DIR [APP [N]]\n");
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const std::string app = argc > 2 ? argv[2] : "demo";
    const int count = argc > 3 ? std::atoi(argv[3]) : 5000;

    // A folder of its own holding only the app, so that the copy the instances hold is not
    // the build's own file.
    const fs::path folder = fs::temp_directory_path() / ("kivra-new-page-" + std::to_string(getpid()));
    fs::create_directories(folder / "apps");
    fs::copy_file(program / "apps" / (app + ".dll"), folder / "apps" / (app + ".dll"));
    // As in an installed program folder, the apps folder has not changed for a while.
    fs::last_write_time(folder / "apps", fs::file_time_type::clock::now() - std::chrono::hours(1));
    kivra::pagegen::gsMainDir = folder.string() + "/";
    kivra::pagegen::giExpire = 86400;
    // One client holds every page measured.
    kivra::processing::limits().maxPagesPerClient = std::numeric_limits<int>::max();
    kivra::processing::limits().maxInstances = std::numeric_limits<int>::max();
    if (kivra::hosting::loadVclFolder((program / "vcls").string()) == 0) {
        std::fprintf(stderr, "kivra-new-page: no plug-ins in %s/vcls\n", program.c_str());
        return 1;
    }

    kivra::processing::Request request;
    request.peerAddress = "127.0.0.1";
    std::size_t bytes = 0;
    // The first page loads the library and warms every path.
    bytes = kivra::processing::GetResponse(request, app).size();
    const double start = processSeconds();
    for (int i = 0; i < count; ++i)
        bytes = kivra::processing::GetResponse(request, app).size();
    const double seconds = processSeconds() - start;
    std::printf("pages=%d cpu_us_per_page=%.1f page_bytes=%zu\n", count, seconds * 1e6 / count, bytes);

    kivra::processing::setElapsedClock([] { return 1e12; });
    kivra::processing::sweepInstances();
    kivra::hosting::releaseVclDlls();
    fs::remove_all(folder);
    return 0;
}
