#pragma once
// What an app does with the browser beyond its form: moving the page elsewhere, files sent
// to the user and taken from the user, who the client is, its cookies, and input boxes.
// Each acts on the page whose event runs (Screen()->ActiveForm()) and takes effect when the
// answer to that event arrives.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"

namespace kivra::hosting {

// Moves the page to url: another app of the server ("orders", "/orders?id=4") or an http or
// https address. Raises std::invalid_argument for any other scheme (a script address among
// them) and for control characters; does nothing outside an event.
KY_VCL_API void Navigate(const std::string& url);

// What the page reported of its client: the address the server sees (the one a trusted proxy
// names), the browser's user agent, its screen and window size, the page's address with its
// parameters, and the cookies the browser sent with the page and those set since.
struct TClientInfo {
    std::string Address;
    std::string UserAgent;
    std::string Url;
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    int WindowWidth = 0;
    int WindowHeight = 0;
    std::map<std::string, std::string> Params;
    std::map<std::string, std::string> Cookies;
};
// The client of the page whose event runs; all empty outside an event.
KY_VCL_API TClientInfo ClientInfo();
// Sets a cookie in the browser (for days days, 0: until the browser closes) and among the
// page's cookies that ClientInfo() answers. A name that is not a plain token, or a value
// with control characters, a quote, a semicolon or a backslash, is refused: false, nothing set.
KY_VCL_API bool SetCookie(const std::string& name, const std::string& value, int days = 0);

// The browser downloads bytes as a file called name, of the MIME type given. False outside
// an event.
KY_VCL_API bool SendBytes(std::string bytes, const std::string& name,
                          const std::string& type = "application/octet-stream");
// The browser downloads the file at path (relative to the program folder or absolute) as
// name. False when it is no regular file that can be read, or outside an event.
KY_VCL_API bool SendFile(const std::string& path, const std::string& name);

// Asks for a line of text in a box titled caption, the field labelled prompt and filled with
// value; OnResult(ok, text) runs in the event that carries the answer (ok false: cancelled).
using TInputQueryEvent = std::function<void(bool ok, const std::string& text)>;
KY_VCL_API void InputQuery(const std::string& caption, const std::string& prompt, const std::string& value,
                           TInputQueryEvent OnResult);
// The same, and OnResult(text) gets defaultText when the user cancels.
KY_VCL_API void InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultText,
                         std::function<void(const std::string& text)> OnResult);

// A file the user picks in the browser and uploads: Execute opens the browser's file chooser,
// and once the file is stored in the upload folder OnUpload(Sender, path, fileName) runs with
// the stored file's path (relative to the program folder) and the name the client gave it.
// Filter lists what the chooser offers, as an input's accept attribute (".csv,.txt",
// "image/*"); MaxSize (bytes, 0: the server's max_upload_size) is checked in the page before
// the upload and again by the server, which removes a larger file and runs OnRefused
// instead. The page shows the progress of files over 256 KB.
using TUploadEvent = std::function<void(TObject* Sender, const std::string& path, const std::string& fileName)>;
using TUploadRefusedEvent = std::function<void(TObject* Sender, const std::string& fileName, const std::string& why)>;
class KY_VCL_API TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Filter;
    std::int64_t MaxSize = 0;
    PublishedEvent<TUploadEvent> OnUpload{this};
    PublishedEvent<TUploadRefusedEvent> OnRefused{this};
    // Opens the chooser in the page whose event runs; does nothing outside an event.
    void Execute();
    // The page's report that a file was stored: checks it and runs OnUpload, or OnRefused
    // for a file over MaxSize (removed) or none stored. The plug-in calls it.
    void Uploaded();
    // The page's report that it refused a file over MaxSize itself.
    void RefusedInPage(const std::string& fileName, std::int64_t size);

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

// A download the page was told to fetch, kept for the server until then.
struct PendingDownload {
    std::string bytes;
    std::string path;
    std::string name;
    std::string type;
};
// The download a page's token names, once: it is forgotten when taken, and after ten minutes.
KY_VCL_API std::optional<PendingDownload> TakeDownload(std::string_view token);
// What the server lends the web functions: where they tell the operator what they refused
// (the server's log; the standard error until set), and the upload folder relative to the
// program folder ("upload/" until set).
struct WebHost {
    std::function<void(const std::string& line)> notice;
    std::function<std::string()> uploadFolder;
};
KY_VCL_API void SetWebHost(WebHost host);
// Tells the operator, where the web functions do, what was refused.
KY_VCL_API void WebNotice(const std::string& line);

}  // namespace kivra::hosting
