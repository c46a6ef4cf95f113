#pragma once
// The server: made from its checked settings, it owns start-up in one function (start), in
// order, and shutdown in reverse (stop), the listener and its document handlers, the
// maintenance tick, and the services request processing asks of the host. It needs no window:
// the console (TMainForm) only shows it and calls its operations, and a server without a display
// builds no widget at all.

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/HttpServer.h"
#include "host/Settings.h"
#include "pagegen/DateTime.h"
#include "processing/Request.h"

namespace kivra::data {
class TDM;
}  // namespace kivra::data

namespace kivra::host {

class TKYHttpConnection;

// What the server tells whoever shows it (the console); every call comes on the server's thread.
class ServerObserver {
public:
    virtual ~ServerObserver() = default;
    // The database step is done; caption is "DB ON" or "DB Off".
    virtual void databaseOpened(const std::string& caption) { (void)caption; }
    // done of total control plug-ins are loaded; done 0 before the first one.
    virtual void preloadProgress(int done, int total) { (void)done, (void)total; }
    virtual void preloadDone() {}
    // A plug-in refused at start, or a plug-in key a page asked for in vain.
    virtual void pluginTrouble(const std::string& line) { (void)line; }
    // The listener started or stopped.
    virtual void listenerChanged(bool listening) { (void)listening; }
    // A maintenance tick has run.
    virtual void ticked() {}
    // What the operator must read (a folder without plug-ins, a port the listener cannot take);
    // false leaves it to the server, which logs it and writes it to standard error.
    virtual bool tell(const std::string& text)
    {
        (void)text;
        return false;
    }
};

class Server : public processing::HostServices {
public:
    // dm holds the database connections and outlives the server.
    Server(const Settings& settings, data::TDM& dm);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Start-up, in its order: the settings, the database pool, the status datagram, the
    // control plug-ins, the listener, the maintenance tick, the watchdog.
    void start();
    // Shutdown in reverse: the watchdog's marks, the tick, the listener, the instances and
    // plug-ins, the status datagram. Safe to run more than once.
    void stop();

    const Settings& settings() const { return m_settings; }
    // The settings document as the server keeps it: the file as read, with the day of the last
    // night restart.
    const pagegen::Json& config() const { return m_config; }
    void setObserver(ServerObserver* observer) { m_observer = observer; }

    // The console's choices: they start from the settings and the command line, and change
    // only through these.
    int port() const { return m_port; }
    void setPort(int port);
    void setResource(ResourceButton resource);
    ResourceButton resource() const { return m_resource; }
    bool nightRestart() const { return m_nightRestart; }
    void setNightRestart(bool on) { m_nightRestart = on; }
    void setShuntFlag(int flag);

    // Starts the listener on port(): false, with a line in the log, when it cannot listen.
    bool startListener();
    void stopListener();
    bool listening() const;
    // The maintenance tick runs every ten seconds while the listener runs.
    bool maintaining() const { return m_maintenance.isActive(); }
    // The tick: the sweep of expired instances and uploads, database housekeeping, the night
    // restart and the status datagram.
    void maintenanceTick();

    // Keeps the connection string the database dialog made in the settings file and in the
    // document the server holds; false when the file holds no JSON object.
    bool saveConnectionString(const std::string& text);

    // The app libraries of the apps folder found at start, in name order.
    const std::vector<std::string>& appFiles() const { return m_appFiles; }
    // The window that parents instance forms; 0 without a console.
    void setInstancePanelWindow(std::intptr_t window) { m_instancePanel = window; }
    // Replaces the wall clock that the night restart reads; the default is the local time.
    void setWallClock(std::function<pagegen::TDateTime()> clock);

    bool startRestartHelper() override;
    void restartAfterAnswers(const std::string& why) override;
    std::intptr_t instancePanelWindow() override { return m_instancePanel; }
    void* randomConnection() override;
    void connectionReturned(void* connection) override;
    std::uintptr_t htmlHeightFunction() override;
    const processing::RequestSettings& requestSettings() override { return m_requests; }

protected:
    // Starts the watchdog, which restarts the server when the main loop stays handlerTimeout
    // in one call, and the main loop's marks for it; a test that runs no event loop keeps them
    // off.
    virtual void watchMainLoop(std::chrono::seconds handlerTimeout);

private:
    void startUp(const Settings& settings);
    void openDatabase(const std::string& connectionString);
    void startStatusDatagram(const std::string& listen);
    void preloadPlugins(const std::string& folder);
    void tellPluginTrouble(const std::string& line);
    void tell(const std::string& text);
    void nightRestartIfDue();

    void HttpServerGetDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostedData(TKYHttpConnection& connection);
    // The accept decisions of the POST event: a message body under max_message_size (413
    // beyond), an upload streamed to its file under max_upload_size (403 beyond).
    void acceptMessage(TKYHttpConnection& connection, THttpGetFlag& flag);
    void acceptUpload(TKYHttpConnection& connection, THttpGetFlag& flag);
    void directPost(TKYHttpConnection& connection, const std::string& requestText, THttpGetFlag& flag);
    // /kivra/metrics: the figures for an operator's peer, 403 and a log line for any other.
    void answerMetrics(TKYHttpConnection& connection, THttpGetFlag& flag);

    const Settings m_settings;
    data::TDM& m_dm;
    ServerObserver* m_observer = nullptr;
    pagegen::Json m_config;
    // The settings request processing is handed: the checked ones, with the console's choices.
    processing::RequestSettings m_requests;
    std::function<pagegen::TDateTime()> m_now;

    int m_port;
    ResourceButton m_resource;
    bool m_nightRestart;
    std::intptr_t m_instancePanel = 0;
    std::vector<std::string> m_appFiles;

    std::unique_ptr<THttpServer> m_listener;
    QTimer m_maintenance;
    QTimer m_alive;
    bool m_started = false;
    bool m_restartPending = false;
};

// A log line as standard error takes it, where the journal keeps it: line breaks inside an entry
// (a page, a posted body) are written as \n.
void logToStandardError(std::string_view line);

}  // namespace kivra::host
