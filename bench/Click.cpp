// What a click costs the server without the listener: the demo's Button1 clicked N times,
// round robin over INSTANCES pages of it, each message posted as the page posts it and
// handed to answerRequest as the listener hands it over. Every answer is checked (the n-th
// click of a page answers "Clicked n"). Prints the processor time per click.
//   kivra-click PROGRAM_DIR [INSTANCES [N]]       (defaults: 64, 200000)
// PROGRAM_DIR is a built program folder (build/kivra); nothing in it is written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/InProcess.h"
#include "processing/GetResponse.h"
#include "tests/fixtures/PageEscape.h"

using kivra::tests::pageEscaped;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivra-click PROGRAM_DIR [INSTANCES [N]]\n");
        return 2;
    }
    const std::filesystem::path program = std::filesystem::absolute(argv[1]);
    const int instances = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    const int count = argc > 3 ? std::atoi(argv[3]) : 200000;

    const kivra::bench::InProcessServer server(program, "demo", "kivra-click");
    if (!server.ready())
        return 1;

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
            pageEscaped(R"({"m":"event","i":)" + std::to_string(handle) + R"(,"c":"Button1","v":"0","e":"onclick"})"));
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
    const double start = kivra::bench::processSeconds();
    for (int i = 0; i < count; ++i)
        click(static_cast<std::size_t>(i) % messages.size());
    const double seconds = kivra::bench::processSeconds() - start;
    std::printf("clicks=%d instances=%d cpu_us_per_click=%.2f wrong=%d\n", count, instances, seconds * 1e6 / count, wrong);
    return wrong == 0 ? 0 : 1;
}
