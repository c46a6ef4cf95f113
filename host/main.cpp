// The program entry of the server.
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/DbPool.h"
#include "host/MainWindow.h"
#include "host/Server.h"
#include "host/RestartInPlace.h"
#include "host/ServiceNotify.h"
#include "host/Settings.h"
#include "host/SignalExit.h"
#include "host/Watchdog.h"
#include "pagegen/Log.h"
#include "processing/Limits.h"
#include "processing/CrashGuard.h"
#include "processing/StoppedCalls.h"

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Every open connection holds a descriptor; the soft limit a session starts with (often
// 1024) would end accepting long before max_connections.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::perror("kivra-server: cannot raise the open-file limit");
}

// The program folder is the executable's, wherever it was started from.
std::string programFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : exe.parent_path()).string() + "/";
}

// The warnings, then the refusals, one line each; true when the file is taken.
bool tellCheck(const kivra::host::SettingsCheck& check)
{
    for (const std::string& warning : check.warnings)
        std::fprintf(stderr, "kivra-server: warning: %s\n", warning.c_str());
    for (const std::string& refusal : check.refusals)
        std::fprintf(stderr, "kivra-server: refused: %s\n", refusal.c_str());
    return check.settings.has_value();
}

// A settings file the server refuses ends it with this status, which tells a service manager not
// to start it again until the file is mended (EX_CONFIG).
constexpr int kRefusedSettings = 78;

// kivra-server --check-config [file]: the file checked as a start would check it.
int checkConfigCommand(int argc, char* argv[])
{
    const std::string folder = programFolder();
    const std::string file = argc > 2 ? argv[2] : folder + "config.json";
    std::error_code ec;
    if (argc > 2 && !std::filesystem::exists(file, ec)) {
        std::fprintf(stderr, "kivra-server: refused: %s: no such file\n", file.c_str());
        return kRefusedSettings;
    }
    if (!tellCheck(kivra::host::checkSettingsFile(file, folder)))
        return kRefusedSettings;
    if (!std::filesystem::exists(file, ec))
        std::printf("%s: not there; every default applies\n", file.c_str());
    std::printf("ok\n");
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--check-config") == 0)
        return checkConfigCommand(argc, argv);
    // The settings come first: a file that is there but wrong ends the server before anything
    // listens, broadcasts or opens a database.
    const std::string folder = programFolder();
    const kivra::host::SettingsCheck check = kivra::host::checkSettings(folder);
    if (!tellCheck(check)) {
        std::fprintf(stderr, "kivra-server: the server does not start until %sconfig.json is mended\n", folder.c_str());
        return kRefusedSettings;
    }
    const kivra::host::Settings& settings = *check.settings;
    if (const std::optional<std::string> refused = kivra::host::prepareFolders(settings)) {
        std::fprintf(stderr, "kivra-server: refused: %s\n", refused->c_str());
        return kRefusedSettings;
    }

    // Without a display there is no console: the server runs on the offscreen platform and
    // builds no widget, and its log goes to standard error.
    const bool console = hasDisplay();
    if (!console && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    raiseOpenFileLimit();
    kivra::host::rememberCommandLine(argc, argv);
    // What stopped the programs before this one, so that it does not stop this one too.
    kivra::processing::takeStoppedCalls();
    // A crash in an app's code ends that call and that instance, not the server.
    kivra::processing::installCrashGuard();
    // Widgets need the widget application; the server alone needs fonts for the HTML height it
    // measures for instances, which the GUI application gives.
    const std::unique_ptr<QGuiApplication> application =
        console ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kivra Server"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kivra Server"));
    // Closing the window only hides it in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    kivra::data::TDM dm({.statementTimeoutSec = settings.dbStatementTimeoutSec, .programDir = settings.programDir});
    kivra::host::Server server(settings, dm);
    std::vector<std::string> args(argv + 1, argv + argc);
    const kivra::host::CommandLineSettings line = kivra::host::parseCommandLine(args);
    if (line.port)
        server.setPort(*line.port);
    if (line.shuntFlag)
        server.setShuntFlag(*line.shuntFlag);
    std::unique_ptr<kivra::host::TMainForm> mainForm;
    if (console) {
        mainForm = std::make_unique<kivra::host::TMainForm>(server, dm);
        if (line.left || line.top)
            mainForm->move(line.left.value_or(mainForm->x()), line.top.value_or(mainForm->y()));
        if (line.width || line.height)
            mainForm->resize(line.width.value_or(mainForm->width()), line.height.value_or(mainForm->height()));
        mainForm->show();
    } else {
        kivra::pagegen::setLogSink(kivra::host::logToStandardError);
    }
    // SIGINT and SIGTERM end the server as the exit button does.
    kivra::host::SignalExit signalExit([] { QCoreApplication::quit(); }, nullptr);
    // Once the loop runs, so that the console shows the preload as it goes.
    QTimer::singleShot(0, application.get(), [&server] { server.start(); });
    const int result = QGuiApplication::exec();
    kivra::host::serviceNotify("STOPPING=1");
    // Freeing the instances runs their code once more; it too ends within the stop bound.
    kivra::host::stopRequested();
    mainForm.reset();
    server.stop();
    return result;
}
