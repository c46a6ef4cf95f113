#pragma once
// A program folder for one test, named in the request settings while the test runs, and the
// log lines written meanwhile can be collected.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../fixtures/TempDir.h"
#include "pagegen/Log.h"
#include "processing/Request.h"

namespace kivra::tests {

// Host services for one test: the settings of the services installed before it (the program
// folder among them) until the test changes them, and those services again when it ends.
class TestHost : public kivra::processing::HostServices {
public:
    TestHost()
        : m_before(&kivra::processing::hostServices())
        , settings(m_before->requestSettings())
    {
        kivra::processing::setHostServices(this);
    }
    ~TestHost() override { kivra::processing::setHostServices(m_before); }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const kivra::processing::RequestSettings& requestSettings() override { return settings; }

private:
    kivra::processing::HostServices* m_before;

public:
    kivra::processing::RequestSettings settings;
};

class ProgramFolder {
public:
    // Installs host services of its own that name the folder until it goes.
    ProgramFolder()
        : ProgramFolder(nullptr)
    {
        m_host.emplace();
        m_host->settings.programDir = m_root;
    }
    // Names the folder in the settings of a test's own host services instead, which must
    // outlive it.
    explicit ProgramFolder(kivra::processing::RequestSettings& settings)
        : ProgramFolder(&settings)
    {
    }
    ~ProgramFolder()
    {
        m_host.reset();
        if (m_settings)
            m_settings->programDir = m_savedDir;
        std::filesystem::current_path(m_savedCwd);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return root() + relative; }

    // Writes a file below the folder, creating its folders.
    void write(const std::string& relative, std::string_view content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << content;
    }
    // Places a copy of a built library below the folder.
    void library(const std::string& relative, const std::string& source) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::filesystem::copy_file(source, path(relative), std::filesystem::copy_options::overwrite_existing);
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    explicit ProgramFolder(kivra::processing::RequestSettings* settings)
        : m_root(m_dir.path().string() + "/")
        , m_settings(settings)
        , m_savedCwd(std::filesystem::current_path())
    {
        if (m_settings) {
            m_savedDir = m_settings->programDir;
            m_settings->programDir = m_root;
        }
    }

    TempDir m_dir;
    std::string m_root;
    kivra::processing::RequestSettings* m_settings;
    std::string m_savedDir;
    std::filesystem::path m_savedCwd;
    std::optional<TestHost> m_host;
};

// Collects the text of every log line (without its time stamp) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        kivra::pagegen::setLogSink([this](std::string_view line) { lines.emplace_back(line.substr(kStampLength)); });
        kivra::pagegen::setLogEnabled(true);
    }
    ~LogCapture()
    {
        kivra::pagegen::setLogEnabled(false);
        kivra::pagegen::setLogSink({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    static constexpr std::size_t kStampLength = sizeof("hh:mm:ss zzz ") - 1;
};

}  // namespace kivra::tests
