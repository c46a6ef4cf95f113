#pragma once
// What the in-process benchmarks (kivra-new-page, kivra-click) share: a program folder of
// their own holding one app, the program folder's plug-ins, limits that let one client hold
// every page measured, and the process's own processor time.

#include <filesystem>
#include <limits>
#include <string>

#include "processing/Request.h"

namespace kivra::bench {

// The processor time this process has spent, in seconds.
double processSeconds();

// Serves app (its library copied from program/apps into a temporary folder, so that the copy
// the instances hold is not the build's own file) with program's plug-ins. Says why on
// standard error, as tool, when it cannot.
class InProcessServer {
public:
    InProcessServer(const std::filesystem::path& program, const std::string& app, const char* tool);
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;
    // Sweeps every instance, releases the plug-ins and removes the folder.
    ~InProcessServer();

    bool ready() const { return m_ready; }

private:
    // Instances live a day, and one client may hold every page measured.
    struct Host : processing::HostServices {
        Host()
        {
            settings.expireSec = 86400;
            settings.limits.maxPagesPerClient = std::numeric_limits<int>::max();
            settings.limits.maxInstances = std::numeric_limits<int>::max();
        }
        const processing::RequestSettings& requestSettings() override { return settings; }
        processing::RequestSettings settings;
    };

    std::filesystem::path m_folder;
    Host m_host;
    bool m_ready = false;
};

}  // namespace kivra::bench
