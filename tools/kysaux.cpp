// kysaux: restarts the Kivra server that started it. The server starts it for the night
// restart and for the "__restart" request. It ends its parent (SIGTERM, then waits until
// the parent is gone) and starts the same program again with the same arguments, then
// leaves: the new server lives on without it.
//
// Only its own parent is ever touched, and only when that parent is a kivra-server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kServerName = "kivra-server";
// An orderly exit frees the listener, the instances and the plug-ins; past this bound the
// server is taken as hung and killed, so the restart still happens.
constexpr auto kOrderlyExitBound = 60s;
constexpr auto kKillBound = 10s;

struct ServerProgram {
    std::string path;
    std::vector<std::string> arguments;  // argv[0] included, as the server was started
};

// The program file of a running process. A file replaced since the process started shows as
// "path (deleted)"; the file now at that path is the one to start.
std::optional<std::string> programOf(pid_t pid)
{
    std::error_code error;
    std::string path = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error || path.empty())
        return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

std::vector<std::string> argumentsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

// The parent as a program to start again; nothing when the parent is not a kivra-server.
std::optional<ServerProgram> serverOf(pid_t parent)
{
    const auto path = programOf(parent);
    if (!path || fs::path(*path).filename() != kServerName)
        return std::nullopt;
    ServerProgram program{*path, argumentsOf(parent)};
    if (program.arguments.empty())
        program.arguments.push_back(*path);
    return program;
}

// Once the parent has ended this process is handed to another one, so getppid() changes;
// unlike probing the pid, this cannot mistake a new process that reuses the number.
bool waitUntilGone(pid_t parent, std::chrono::steady_clock::duration bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (::getppid() == parent) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool start(const ServerProgram& program)
{
    std::vector<std::string> arguments = program.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, program.path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace

int main()
{
    const pid_t parent = ::getppid();
    const auto program = serverOf(parent);
    if (!program) {
        std::fprintf(stderr, "kysaux: the parent process %d is not a %s; nothing restarted\n", static_cast<int>(parent),
                     kServerName);
        return 2;
    }
    // Whatever the server left open (its listening socket above all) must not outlive it
    // here, or the new server could not take the port.
    ::close_range(3, ~0U, 0);
    ::kill(parent, SIGTERM);
    if (!waitUntilGone(parent, kOrderlyExitBound)) {
        ::kill(parent, SIGKILL);
        if (!waitUntilGone(parent, kKillBound)) {
            std::fprintf(stderr, "kysaux: the server %d did not end; nothing restarted\n", static_cast<int>(parent));
            return 1;
        }
    }
    // The program folder, where the server resolves its relative names.
    std::error_code ignored;
    fs::current_path(fs::path(program->path).parent_path(), ignored);
    if (!start(*program)) {
        std::fprintf(stderr, "kysaux: cannot start %s\n", program->path.c_str());
        return 1;
    }
    return 0;
}
