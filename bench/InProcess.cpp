/*
 * Gives each benchmark run its own program folder under the temporary directory, named from the
 * tool and process id, holding a copy of one app library. It registers host services pointing
 * there, then loads the real program's plug-ins, and ready becomes true only when at least one
 * plug-in loads. The destructor undoes these steps in reverse.
 */
#include "bench/InProcess.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "hosting/VclDlls.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"

namespace kivra::bench {

namespace fs = std::filesystem;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

InProcessServer::InProcessServer(const fs::path& program, const std::string& app, const char* tool)
    : m_folder(fs::temp_directory_path() / (std::string(tool) + "-" + std::to_string(getpid())))
{
    fs::create_directories(m_folder / "apps");
    fs::copy_file(program / "apps" / (app + ".dll"), m_folder / "apps" / (app + ".dll"));
    // As in an installed program folder, the apps folder has not changed for a while.
    fs::last_write_time(m_folder / "apps", fs::file_time_type::clock::now() - std::chrono::hours(1));
    m_host.settings.programDir = m_folder.string() + "/";
    kivra::processing::setHostServices(&m_host);
    // One client holds every page measured.
    if (kivra::hosting::loadVclFolder((program / "vcls").string()) == 0) {
        std::fprintf(stderr, "%s: no plug-ins in %s/vcls\n", tool, program.c_str());
        return;
    }
    m_ready = true;
}

InProcessServer::~InProcessServer()
{
    // A clock reading 1e12 seconds makes every instance older than the day-long expiry, so the
    // sweep removes them all.
    kivra::processing::setElapsedClock([] { return 1e12; });
    kivra::processing::sweepInstances();
    kivra::hosting::releaseVclDlls();
    kivra::processing::setHostServices(nullptr);
    fs::remove_all(m_folder);
}

}  // namespace kivra::bench
