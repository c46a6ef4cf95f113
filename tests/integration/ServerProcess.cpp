/*
 * Runs the real server as a child process for tests. The constructor builds a program folder with
 * a config.json on a free loopback port. start or launch spawns the executable with its standard
 * error captured to stderr.txt, and running, waitForExit and terminate reap it. m_pid is the
 * shared state: it is -1 before a launch and after any reap, so the destructor signals only a
 * child not yet reaped. Files the server needs at start-up must be written before start.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HttpClient.h"

// Walked in launch so that the child inherits this process's environment.
extern char** environ;

namespace kivra::tests {

namespace fs = std::filesystem;

namespace {

// Start-up and shutdown take well under a second; these bounds only stop a broken server
// from hanging the test run.
constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kStopBound = std::chrono::seconds(30);

}  // namespace

ServerProcess::ServerProcess(const std::string& extraConfig)
    : m_port(freeLoopbackPort())
{
    const fs::path root = m_folder.path();
    fs::copy_file(KIVRA_SERVER_EXE, root / "kivra-server");
    fs::copy_file(KIVRA_VCL_LIBRARY, root / "libkyvcl.so");
    fs::create_directories(root / "apps");
    fs::create_directories(root / "vcls");
    fs::copy_file(KIVRA_API_APP, root / "apps" / "api.dll");
    // extraConfig is spliced in as further members, so "\"log\": 1" makes the text end in
    // ,"locale":"en","log": 1}.
    write("config.json", R"({"port":)" + std::to_string(m_port)
                             + R"(,"third":"","connectionstring":"","broadcast":"127.255.255.255","listen":"127.0.0.1","nightrestart":0,"locale":"en")"
                             + (extraConfig.empty() ? "" : "," + extraConfig) + "}");
}

ServerProcess::~ServerProcess()
{
    // A child that running or terminate has already reaped has m_pid -1 and is left alone.
    if (m_pid > 0)
        terminate();
}

void ServerProcess::launch(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments)
{
    const std::string exe = path("kivra-server");
    const std::string errors = path("stderr.txt");
    // The command line is launcher, then the executable, then arguments; with a launcher such as
    // "ip netns exec N", posix_spawnp looks up its first word on PATH.
    std::vector<std::string> argv = launcher;
    argv.push_back(exe);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // These pointers point into argv's strings, so argv must stay unchanged until the spawn call
    // below.
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    std::vector<std::string> env = {"KIVRA_NO_DIALOGS=1", "QT_QPA_PLATFORM=offscreen"};
    // Any inherited DISPLAY or QT_QPA_PLATFORM is dropped, so the offscreen platform set above is
    // the only one and the server runs without a display.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated at each launch, so errorOutput holds this run only; standard output is discarded.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = launcher.empty()
                           ? posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, args.data(), envp.data())
                           : posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start the server");
}

void ServerProcess::start(const std::vector<std::string>& arguments, bool waitForListener)
{
    launch({}, arguments);
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        // A child that already ended fails at once with its output, not after the whole bound.
        if (!running())
            throw std::runtime_error("the server ended during start-up: " + errorOutput());
        // Without waiting for the listener, start-up counts as done once the server writes "Start
        // false".
        if (waitForListener ? acceptsConnections(m_port) : errorOutput().find("Start false") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the server did not start: " + errorOutput());
}

bool ServerProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    // Reaping here records the status and clears m_pid, so the pid is never waited on twice.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_waitStatus = status;
        return false;
    }
    return true;
}

int ServerProcess::waitForExit()
{
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            terminate();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A server ended by a signal answers -1, not a status.
    return m_waitStatus >= 0 && WIFEXITED(m_waitStatus) ? WEXITSTATUS(m_waitStatus) : -1;
}

int ServerProcess::terminate()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    int status = 0;
    // The child gets kStopBound after SIGTERM, polled every 20 ms, before SIGKILL and a blocking
    // wait.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::errorOutput() const
{
    return read("stderr.txt");
}

void ServerProcess::write(const std::string& relative, const std::string& content) const
{
    const fs::path file = m_folder.path() / relative;
    // Missing folders are made first, so a name such as "dist/a.txt" works in a fresh folder.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string ServerProcess::read(const std::string& relative) const
{
    // A file not yet written reads as an empty string.
    std::ifstream in(m_folder.path() / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace kivra::tests
