#pragma once
// What the data tests share: a fresh program folder per test and free loopback ports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "data/DbDrivers.h"
#include "pagegen/Log.h"

namespace kivra::data::test {

// Each test gets its own program folder and settings document.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // The program folder, with a trailing "/".
    const std::string& root() const { return m_root; }
    std::string path(const std::string& name) const { return m_root + name; }
    // What the pool is made with for this folder: every default but the program folder.
    DbSettings dbSettings() const { return {.programDir = m_root}; }

    // "DriverID=SQLite" string for a file in the program folder, as the dialog would build it.
    static std::string sqliteString(const std::string& file)
    {
        return "DriverID=SQLite;Server=;Database=" + file + ";User_Name=;Password=;";
    }

private:
    QTemporaryDir m_folder;
    std::string m_root = m_folder.path().toStdString() + "/";
};

// Collects AddMsg lines while alive.
class LogCapture {
public:
    LogCapture()
    {
        pagegen::setLogSink([this](std::string_view line) { lines.emplace_back(line); });
        pagegen::setLogEnabled(true);
    }
    ~LogCapture()
    {
        pagegen::setLogEnabled(false);
        pagegen::setLogSink(nullptr);
    }
    std::vector<std::string> lines;
};

// Runs the event loop (where reconnection is finished) until no connection of dm is
// reconnecting or limitMs passed; true when none is.
template <class Pool>
bool waitUntilReconnected(Pool& dm, int limitMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool any = false;
        for (int i = 0; i < 5; ++i)
            any = any || dm.reconnecting(i);
        if (!any)
            return true;
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

inline int freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline int freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

}  // namespace kivra::data::test
