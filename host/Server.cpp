#include "host/Server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "data/ConfigFile.h"
#include "data/DbPool.h"
#include "data/Udp.h"
#include "host/HtmlHeight.h"
#include "host/NightRestart.h"
#include "host/RestartHelper.h"
#include "host/RestartInPlace.h"
#include "host/ServiceNotify.h"
#include "host/Watchdog.h"
#include "hosting/Downloads.h"
#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "hosting/VclLoadStates.h"
#include "hosting/Web.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"
#include "processing/UploadLimits.h"

namespace kivra::host {

namespace fs = std::filesystem;
namespace pg = kivra::pagegen;

namespace {

// Off unless asked for (QT_LOGGING_RULES="kivra.console.info=true"): lets a test or an operator
// without a display follow the instance count the console's caption shows.
Q_LOGGING_CATEGORY(lcConsole, "kivra.console", QtWarningMsg)

constexpr std::chrono::milliseconds kMaintenanceInterval{10000};
// Long enough for the answers of the round that crashed to be written.
constexpr int kRestartDelayMs = 200;

// The "*.dll" files of a folder, in name order; the extension is matched in any letter case.
std::vector<std::string> dllFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (entry->is_regular_file(ec) && pg::asciiLower(fs::path(name).extension().string()) == ".dll")
            files.push_back(name);
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return pg::asciiLower(a) < pg::asciiLower(b);
    });
    return files;
}

void enterProgramFolder(const std::string& folder)
{
    std::error_code ignored;
    fs::current_path(folder, ignored);
}

}  // namespace

void logToStandardError(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
            continue;
        if (line[i] == '\r' || line[i] == '\n')
            text += "\\n";
        else
            text += line[i];
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

Server::Server(const Settings& settings, data::TDM& dm)
    : m_settings(settings)
    , m_dm(dm)
    , m_config(settings.document)
    , m_requests(settings.requests)
    , m_now(pg::kyNow)
    , m_port(settings.port)
    , m_resource(settings.resource)
    , m_nightRestart(settings.nightRestart)
{
    // The server clock runs from the server's making, so that no instance made later counts
    // as expired at the first sweep.
    processing::startServerClock();
    m_requests.programDir = settings.programDir;
    m_requests.uploadDir = settings.uploadDir;
    m_requests.limits = settings.limits;
    m_requests.page = pageSettings(m_settings, m_resource, 0);
    adoptRestartDate(m_config);
    processing::setHostServices(this);
    hosting::onVclKeyMissing([this](const std::string& key) {
        tellPluginTrouble("No control plug-in " + key + ": the components a page has under that key are left out");
    });
    hosting::SetWebHost({[](const std::string& line) { pg::logNotice(line); }, [this] { return m_requests.uploadDir; }});
    m_maintenance.setInterval(kMaintenanceInterval);
    QObject::connect(&m_maintenance, &QTimer::timeout, &m_maintenance, [this] { maintenanceTick(); });
}

Server::~Server()
{
    stop();
    processing::setHostServices(nullptr);
    hosting::onVclKeyMissing({});
    hosting::SetWebHost({});
}

void Server::start()
{
    if (m_started)
        return;
    m_started = true;
    startUp(m_settings);
}

void Server::startUp(const Settings& settings)
{
    const processing::Limits& limits = settings.limits;
    hosting::SetDownloadBounds({static_cast<std::size_t>(limits.downloadsPerPage), limits.downloadsPerClientBytes(),
                                limits.downloadsBytes(), [](const std::string& line) { pg::logRefusal("download-bytes", line); }});
    pg::setLogEnabled(pg::logEnabled() || settings.log);
    openDatabase(settings.connectionString);
    startStatusDatagram(settings.listen);
    preloadPlugins(settings.programDir + "vcls/");
    if (!startListener())
        tell("Start false! Please check port!");
    watchMainLoop(std::chrono::seconds(settings.limits.handlerTimeoutSec));
}

void Server::openDatabase(const std::string& connectionString)
{
    const std::string caption = m_dm.configureAtStart(connectionString);
    m_appFiles = dllFiles(m_settings.programDir + "apps");
    pg::AddMsg(" -> max_instances " + std::to_string(processing::instanceLimit())
               + (m_settings.limits.maxInstances > 0 ? "" : " (worked out from the machine's memory)"));
    enterProgramFolder(m_settings.programDir);
    if (m_observer)
        m_observer->databaseOpened(caption);
}

void Server::startStatusDatagram(const std::string& listen)
{
    // What arrives on the status port (this server's own broadcasts among them) is ignored.
    try {
        data::UdpStart(data::kUdpStatusPort, data::kUdpStatusPort, [](const std::string&, const std::string&) {},
                       listen);
    } catch (const std::exception& error) {
        // The port taken by a program that does not share it costs the status channel, not
        // the server.
        tell(error.what());
    }
}

void Server::preloadPlugins(const std::string& folder)
{
    std::error_code ec;
    fs::create_directory(folder, ec);
    const std::vector<std::string> files = dllFiles(folder);
    if (files.empty()) {
        tell("No Kivra support vcls found! Please compile all .dpr in Source\\kyVcls directory!");
    } else {
        if (m_observer)
            m_observer->preloadProgress(0, static_cast<int>(files.size()));
        // Console clicks and network events are handled between plug-ins; the listener itself
        // starts only after the table is complete.
        hosting::loadVclFolder(folder, [this](int done, int total) {
            if (m_observer)
                m_observer->preloadProgress(done, total);
            QCoreApplication::processEvents();
        });
        for (const hosting::VclLoadState& state : hosting::vclLoadStates()) {
            if (state.refusal.empty())
                pg::AddMsg(" -> Control plug-in " + state.DllName + " loaded");
            else
                tellPluginTrouble("Control plug-in " + state.DllName + " refused: " + state.refusal);
        }
    }
    enterProgramFolder(m_settings.programDir);
    if (m_observer)
        m_observer->preloadDone();
}

void Server::tellPluginTrouble(const std::string& line)
{
    pg::logNotice(line);
    if (m_observer)
        m_observer->pluginTrouble(line);
}

void Server::tell(const std::string& text)
{
    if (m_observer && m_observer->tell(text))
        return;
    pg::AddMsg(text);
    std::fprintf(stderr, "kivra-server: %s\n", text.c_str());
}

void Server::watchMainLoop(std::chrono::seconds handlerTimeout)
{
    // The main loop marks itself alive for the watchdog and for systemd; a handler that does
    // not return stops the marks.
    startWatchdog(handlerTimeout);
    QObject::connect(&m_alive, &QTimer::timeout, &m_alive, [] {
        mainLoopAlive();
        serviceAlive();
    });
    m_alive.start(kAliveInterval);
}

void Server::stop()
{
    m_alive.stop();
    m_maintenance.stop();
    m_listener.reset();
    if (!m_started)
        return;
    m_started = false;
    // Instance forms go last to first; freeing one frees its sub-forms, which may shorten the list.
    hosting::TScreen* screen = hosting::Screen();
    for (int i = screen->FormCount() - 1; i >= 0; --i) {
        i = std::min(i, screen->FormCount() - 1);
        if (i < 0)
            break;
        hosting::TForm* form = screen->Forms(i);
        if (form->ScreenSnap)
            delete form;
    }
    hosting::releaseVclDlls();
    data::UdpStop();
}

void Server::setPort(int port)
{
    m_port = port;
}

void Server::setResource(ResourceButton resource)
{
    m_resource = resource;
    m_requests.page = pageSettings(m_settings, m_resource, m_requests.page.shuntFlag);
}

void Server::setShuntFlag(int flag)
{
    m_requests.page.shuntFlag = flag;
}

bool Server::startListener()
{
    try {
        if (!m_listener) {
            m_listener = std::make_unique<THttpServer>(nullptr, m_settings.limits);
            m_listener->DefaultDoc = QStringLiteral("index.html");
            m_listener->Addr = QString::fromStdString(m_settings.listen);
            // A queue of 5 pending connections drops connects whenever a few dozen pages
            // arrive at once (their clients then hang for seconds); take the system's limit.
            m_listener->ListenBacklog = SOMAXCONN;
            m_listener->OnGetDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerGetDocument(c, f); };
            m_listener->OnPostDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerPostDocument(c, f); };
            m_listener->OnPostedData = [this](TKYHttpConnection& c) { HttpServerPostedData(c); };
        }
        m_listener->Port = QString::number(m_port);
        m_listener->DocDir = QString::fromStdString(m_settings.programDir);
        m_listener->UploadDir = QString::fromStdString(m_settings.programDir + m_settings.uploadDir);
        m_listener->Start();
        serviceNotify("READY=1");
    } catch (const std::exception& error) {
        pg::AddMsg(std::string(" -> ") + error.what());
        return false;
    }
    m_maintenance.start();
    if (m_observer)
        m_observer->listenerChanged(true);
    return true;
}

void Server::stopListener()
{
    if (m_listener)
        m_listener->Stop();
    m_maintenance.stop();
    if (m_observer)
        m_observer->listenerChanged(false);
}

bool Server::listening() const
{
    return m_listener && m_listener->isListening();
}

void Server::maintenanceTick()
{
    qCInfo(lcConsole).noquote() << QString::fromStdString(processing::captionText(processing::instanceCount()));
    processing::sweepInstances();
    processing::sweepAnonymousUploads(std::chrono::steady_clock::now());
    // Frees dropped database connections no instance holds any more, and retries the
    // reconnection of dropped ones; nothing here waits on the database.
    m_dm.housekeeping();
    nightRestartIfDue();
    if (m_started)
        data::UdpSend(data::udpStatusText(m_port, ::getpid()), m_settings.broadcast);
    if (m_observer)
        m_observer->ticked();
}

void Server::nightRestartIfDue()
{
    if (!m_nightRestart || processing::instanceCount() > 0)
        return;
    const pg::TDateTime now = m_now();
    if (!nightRestartDue(m_config, now))
        return;
    recordNightRestart(m_config, now);
    // Without kysaux nothing would start the server again: it keeps serving instead.
    if (!startRestartHelper()) {
        pg::AddMsg(" -> kysaux not found");
        return;
    }
    // kysaux's signal to end is handled once this tick is over; by then the listener and the
    // tick are gone, and the server waits for it.
    m_maintenance.stop();
    QThread::msleep(10);
    QCoreApplication::processEvents();
    QThread::msleep(10);
    m_listener.reset();
    if (m_observer)
        m_observer->listenerChanged(false);
}

void Server::setWallClock(std::function<pg::TDateTime()> clock)
{
    m_now = clock ? std::move(clock) : std::function<pg::TDateTime()>(pg::kyNow);
}

bool Server::saveConnectionString(const std::string& text)
{
    std::optional<pg::Json> saved = data::saveConnectionString(m_config, m_settings.configFile, text);
    if (!saved)
        return false;
    m_config = std::move(*saved);
    return true;
}

bool Server::startRestartHelper()
{
    return host::startRestartHelper(m_settings.programDir);
}

void Server::restartAfterAnswers(const std::string& why)
{
    if (m_restartPending)
        return;
    m_restartPending = true;
    std::fprintf(stderr, "kivra-server: %s; starting the server again once the answers have left\n", why.c_str());
    pg::AddMsg(" -> Restart: " + why);
    // The answers of this round are written when it ends; the next ones wait in the socket's
    // queue for the new program.
    QTimer::singleShot(kRestartDelayMs, &m_maintenance, [] {
        restartInPlace();
        std::fprintf(stderr, "kivra-server: the restart failed; ending the server for its supervisor\n");
        std::_Exit(70);
    });
}

void* Server::randomConnection()
{
    return m_dm.borrow();
}

void Server::connectionReturned(void* connection)
{
    m_dm.giveBack(connection);
}

std::uintptr_t Server::htmlHeightFunction()
{
    return reinterpret_cast<std::uintptr_t>(&GetHtmlHeight);
}

}  // namespace kivra::host
