// What a click costs the server without the listener: the demo's Button1 clicked N times,
// round robin over INSTANCES pages of it, each message posted as the page posts it and
// handed to answerRequest as the listener hands it over. Every answer is checked (the n-th
// click of a page answers "Clicked n"). Prints the processor time per click.
//   kivra-click PROGRAM_DIR [INSTANCES [N]]       (defaults: 64, 200000)
// PROGRAM_DIR is a built program folder (build/kivra); nothing in it is written.
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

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

// What the browser's escape() makes of a message before the page posts it.
std::string browserEscape(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("@*_+-./", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivra-click PROGRAM_DIR [INSTANCES [N]]\n");
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const int instances = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    const int count = argc > 3 ? std::atoi(argv[3]) : 200000;

    // A folder of its own holding only the app, as kivra-new-page makes it.
    const fs::path folder = fs::temp_directory_path() / ("kivra-click-" + std::to_string(getpid()));
    fs::create_directories(folder / "apps");
    fs::copy_file(program / "apps" / "demo.dll", folder / "apps" / "demo.dll");
    fs::last_write_time(folder / "apps", fs::file_time_type::clock::now() - std::chrono::hours(1));
    kivra::pagegen::gsMainDir = folder.string() + "/";
    kivra::pagegen::giExpire = 86400;
    kivra::processing::limits().maxPagesPerClient = std::numeric_limits<int>::max();
    kivra::processing::limits().maxInstances = std::numeric_limits<int>::max();
    if (kivra::hosting::loadVclFolder((program / "vcls").string()) == 0) {
        std::fprintf(stderr, "kivra-click: no plug-ins in %s/vcls\n", program.c_str());
        return 1;
    }

    kivra::processing::Request page;
    page.method = "GET";
    page.peerAddress = "127.0.0.1";
    std::vector<std::string> messages;
    for (int i = 0; i < instances; ++i) {
        const std::string text = kivra::processing::GetResponse(page, "demo");
        const std::size_t at = text.find("clientid:");
        if (at == std::string::npos) {
            std::fprintf(stderr, "kivra-click: the demo page names no clientid\n");
            return 1;
        }
        const long long handle = std::atoll(text.c_str() + at + 9);
        messages.push_back(
            browserEscape(R"({"m":"event","i":)" + std::to_string(handle) + R"(,"c":"Button1","v":"0","e":"onclick"})"));
    }

    kivra::processing::Request post;
    post.method = "POST";
    post.path = "/kivra/post";
    post.peerAddress = "127.0.0.1";
    std::vector<int> clicks(messages.size(), 0);
    int wrong = 0;
    const auto click = [&](std::size_t at) {
        const std::string answer = kivra::processing::answerRequest(post, messages[at]).body;
        if (answer.find("Clicked " + std::to_string(++clicks[at]) + "\\\"") == std::string::npos)
            ++wrong;
    };
    // A first round warms every path.
    for (std::size_t i = 0; i < messages.size(); ++i)
        click(i);
    const double start = processSeconds();
    for (int i = 0; i < count; ++i)
        click(static_cast<std::size_t>(i) % messages.size());
    const double seconds = processSeconds() - start;
    std::printf("clicks=%d instances=%d cpu_us_per_click=%.2f wrong=%d\n", count, instances, seconds * 1e6 / count, wrong);

    kivra::processing::setElapsedClock([] { return 1e12; });
    kivra::processing::sweepInstances();
    kivra::hosting::releaseVclDlls();
    fs::remove_all(folder);
    return wrong == 0 ? 0 : 1;
}
