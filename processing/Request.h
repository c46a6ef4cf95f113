#pragma once
// How request processing meets the host: the facts of one HTTP request, and the services
// the host lends for the whole run. Processing never touches a socket or a window itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pagegen/Globals.h"
#include "processing/Limits.h"

namespace kivra::processing {

// One request as the listener received it.
struct Request {
    std::string method;
    // The request path as received: leading "/", percent escapes not decoded.
    std::string path;
    // The text after "?", as received.
    std::string query;
    // Header lines in the order received, names as the client wrote them.
    std::vector<std::pair<std::string, std::string>> headers;
    // The client's address: the connection's peer, or the client a trusted proxy names.
    std::string peerAddress;
    // Declared body length; 0 without a body.
    std::int64_t contentLength = 0;
    // The collected body, when one was read; the listener owns the bytes.
    std::string_view body;

    // First header of that name (case-insensitive); empty when absent.
    std::string header(std::string_view name) const;
    // True when a header of that name was sent, empty or not.
    bool hasHeader(std::string_view name) const;
    std::string contentType() const { return header("Content-Type"); }
    std::string cookie() const { return header("Cookie"); }
    // A header line as "name: value", for the rules that look at whole lines.
    std::string headerLine(std::size_t index) const;
    // The body up to its first zero byte, as the posted-data handler reads text.
    std::string_view bodyText() const;
};

// What config.json sets for answering requests, as the host checked it at start.
struct RequestSettings {
    // The program folder, with a trailing "/": the apps, the upload folders and the files a
    // request may name lie below it. Empty until the host names one.
    std::string programDir;
    // Addresses besides loopback that may read /kivra/metrics and ask for /__restart; matched whole.
    std::vector<std::string> metricsFrom;
    std::vector<std::string> restartFrom;
    // Proxies whose forwarding headers are believed to name the client.
    std::vector<std::string> trustedProxies;
    // Folders below the program folder, besides the upload folder, that an upload may name.
    std::vector<std::string> uploadFolders;
    // The failure box of a handler that threw tells what it threw.
    bool showErrors = false;
    // Seconds an instance lives without a heartbeat from its page.
    int expireSec = 600;
    // The upload folder below the program folder, ending in "/".
    std::string uploadDir = "upload/";
    // What pages are written with: the resource base, the locale, the disconnect notice and
    // the shunt flag of the command line (written into every hint as well).
    pagegen::PageSettings page;
    // What a client may make the server spend.
    Limits limits;
    // The page for an app that does not exist.
    std::string errorHtml = "<html><body><br/><p style=\"text-align:center\">kivra web not exist !</p></body></html>";
};

// What the host lends to request processing and to the instances it creates.
class HostServices {
public:
    virtual ~HostServices() = default;
    // Starts the restart helper of the program folder without waiting; false when it is missing.
    virtual bool startRestartHelper() { return false; }
    // Starts the server again in its own process, keeping its listening socket, once the
    // answers of the current round have left; why goes to the log.
    virtual void restartAfterAnswers(const std::string& /*why*/) {}
    // Window id of the hidden panel that parents every instance form.
    virtual std::intptr_t instancePanelWindow() { return 0; }
    // Native handle of one open database connection, chosen at random without waiting on the
    // database; null without a database. Each one lent is given back once.
    virtual void* randomConnection() { return nullptr; }
    // The instance that was lent connection is gone (or was never made).
    virtual void connectionReturned(void* connection) { (void)connection; }
    // Address of the host's HTML height measurement, handed to instances; 0 when not offered.
    virtual std::uintptr_t htmlHeightFunction() { return 0; }
    // The settings requests are answered by; every default until the host gives its own.
    virtual const RequestSettings& requestSettings()
    {
        static const RequestSettings defaults;
        return defaults;
    }
};

// The services of the running host; a do-nothing set until the host installs its own.
HostServices& hostServices();
// Installs the host's services; nullptr restores the do-nothing set. The caller keeps ownership.
void setHostServices(HostServices* services);

}  // namespace kivra::processing
