#pragma once
// The real server as a child process: a program folder in a temporary directory with the
// built executable, libkyvcl.so and the api app, a config.json that keeps the listener and
// the UDP broadcast on this machine and the server from restarting itself at night, and a
// free loopback port.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../fixtures/TempDir.h"

namespace kivra::tests {

class ServerProcess {
public:
    // Prepares the program folder; extraConfig is added to config.json's members.
    explicit ServerProcess(const std::string& extraConfig = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server with these arguments and waits until it accepts connections
    // (or, with waitForListener false, only until it has started).
    void start(const std::vector<std::string>& arguments = {}, bool waitForListener = true);
    // Starts the server through launcher, a command that runs the rest of its command line
    // (such as "ip netns exec NAME"), without waiting for anything.
    void launch(const std::vector<std::string>& launcher, const std::vector<std::string>& arguments = {});
    // Sends SIGTERM and answers the exit status (-1 when it had to be killed).
    int terminate();
    bool running();
    // Waits for the server to end by itself and answers its exit status (-1 when a signal ended
    // it, or it was still running after the start bound and had to be killed).
    int waitForExit();
    pid_t pid() const { return m_pid; }

    std::uint16_t port() const { return m_port; }
    std::string path(const std::string& relative) const { return m_folder.file(relative); }
    // What the server wrote to its standard error so far.
    std::string errorOutput() const;
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

private:
    TempDir m_folder;
    std::uint16_t m_port;
    pid_t m_pid = -1;
    // The wait status of the ended server, once running() or waitForExit() has seen it end.
    int m_waitStatus = -1;
};

}  // namespace kivra::tests
