// What a new page costs the server without the listener: N requests for an app's page
// through GetResponse, each a new instance with the program folder's plug-ins, as the
// listener hands them over. Prints the processor time per page and the page's size.
//   kivra-new-page PROGRAM_DIR [APP [N]]       (defaults: demo, 5000)
// PROGRAM_DIR is a built program folder (build/kivra); nothing in it is written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/InProcess.h"
#include "processing/GetResponse.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivra-new-page PROGRAM_DIR [APP [N]]\n");
        return 2;
    }
    const std::filesystem::path program = std::filesystem::absolute(argv[1]);
    const std::string app = argc > 2 ? argv[2] : "demo";
    const int count = argc > 3 ? std::atoi(argv[3]) : 5000;

    const kivra::bench::InProcessServer server(program, app, "kivra-new-page");
    if (!server.ready())
        return 1;

    kivra::processing::Request request;
    request.peerAddress = "127.0.0.1";
    std::size_t bytes = 0;
    // The first page loads the library and warms every path.
    bytes = kivra::processing::GetResponse(request, app).size();
    const double start = kivra::bench::processSeconds();
    for (int i = 0; i < count; ++i)
        bytes = kivra::processing::GetResponse(request, app).size();
    const double seconds = kivra::bench::processSeconds() - start;
    std::printf("pages=%d cpu_us_per_page=%.1f page_bytes=%zu\n", count, seconds * 1e6 / count, bytes);
    return 0;
}
