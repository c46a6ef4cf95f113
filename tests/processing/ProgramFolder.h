#pragma once
// A program folder for one test: gsMainDir points at a fresh folder while the test runs,
// and the log lines written meanwhile can be collected.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../fixtures/TempDir.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"

namespace kivra::tests {

class ProgramFolder {
public:
    ProgramFolder()
        : m_savedDir(kivra::pagegen::gsMainDir)
        , m_savedCwd(std::filesystem::current_path())
    {
        kivra::pagegen::gsMainDir = m_dir.path().string() + "/";
    }
    ~ProgramFolder()
    {
        std::filesystem::current_path(m_savedCwd);
        kivra::pagegen::gsMainDir = m_savedDir;
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& root() const { return kivra::pagegen::gsMainDir; }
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
    TempDir m_dir;
    std::string m_savedDir;
    std::filesystem::path m_savedCwd;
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
