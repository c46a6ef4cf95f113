// The web functions: each queues script for the page whose event runs, and keeps what the
// server must answer later (a download) or what the page reports back (an input box).
#include "hosting/Web.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include "hosting/Downloads.h"
#include "hosting/Naming.h"
#include "hosting/ScriptString.h"
#include "hosting/Sdk.h"

namespace kivra::hosting {

namespace {

// A single host for the process, created on first use; SetWebHost replaces it whole, and notice
// and TOpenDialog::Uploaded read its callbacks from here.
WebHost& webHost()
{
    static WebHost host;
    return host;
}

// Each refusal and notice line goes to the host's notice callback when one is set, otherwise to
// stderr.
void notice(const std::string& line)
{
    if (webHost().notice)
        webHost().notice(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Wraps the escaped text in double quotes so it can be spliced into the queued script as a string
// literal; user text reaches the script through this function.
std::string scriptQuoted(std::string_view text)
{
    return "\"" + kyScriptString(std::string(text)) + "\"";
}

// The form whose answer carries the script, and the page's own form, which keeps the facts
// the server learnt of the client.
TForm* activeForm()
{
    return Screen()->ActiveForm();
}

TForm* activePage()
{
    // Null when no form is active, so callers can test the page alone.
    TForm* form = activeForm();
    return form ? PageFormOf(*form) : nullptr;
}

// The one reading of what the server learnt of a page's client; every fact ClientInfo gives
// passes here.
std::string pageFact(const TForm& page, std::string_view key)
{
    return kyGetProp(page, key);
}

// Cookies the page reported, or ones set during this run, are kept under "_cookies"; anything that
// is not an object reads as empty, so callers can iterate without checks.
Json pageCookies(const TForm& page)
{
    const Json props = kyGetProps(page);
    const Json& cookies = props["_cookies"];
    return cookies.isObject() ? cookies : Json::object();
}

// Records the cookie in the page's kept props, so a ClientInfo later in the same event already
// sees it; when there are no kept props, nothing is remembered and only the script sets it.
void rememberCookie(TForm& page, const std::string& name, const std::string& value)
{
    HintProps hint(page);
    Json* kept = hint.kept();
    if (!kept)
        return;
    // The "_cookies" object is created with the first cookie.
    if (!kept->has("_cookies"))
        kept->add("_cookies", Json::object());
    kept->member("_cookies").set(name, value);
    hint.changed();
}

// Parses with stod and truncates, so "1280.5" gives 1280; an empty or non-numeric fact gives 0
// rather than throwing.
int factNumber(const TForm& page, std::string_view key)
{
    const std::string text = pageFact(page, key);
    try {
        return text.empty() ? 0 : static_cast<int>(std::stod(text));
    } catch (const std::exception&) {
        return 0;
    }
}

// Answers -1 for a character that is not a hex digit, which decodeComponent uses to leave a
// malformed escape as it stands.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A query component with its percent escapes and plus signs undone.
std::string decodeComponent(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes everything after the first '?' and before any '#', split on '&'; emplace keeps the first
// value of a repeated name, so "x?a=1&b&a=2#f" gives a="1", b="".
std::map<std::string, std::string> queryParams(std::string_view url)
{
    std::map<std::string, std::string> params;
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos)
        return params;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Empty pairs, as from "&&" or a trailing '&', are skipped.
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            params.emplace(decodeComponent(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

// Bytes below 0x20 and DEL count as control; bytes of 0x80 and above pass, because the test is on
// unsigned char.
bool hasControl(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A name must be 1 to 256 characters, each a letter, a digit or one of the listed punctuation
// marks.
bool isCookieName(std::string_view name)
{
    if (name.empty() || name.size() > 256)
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!plain)
            return false;
    }
    return true;
}

// Downloads the pages were told of, by token, oldest first; each with the page that offered
// it and that page's client, whose shares it counts in.
struct KeptDownload {
    std::string token;
    PendingDownload download;
    // Expiry instant, set kDownloadLife after the offer.
    std::chrono::steady_clock::time_point until;
    // Handle of the page that offered it; makeRoom counts per page by this.
    std::int64_t page = 0;
    // The page's "ip" fact; the per-client byte bound sums over this.
    std::string client;
};
constexpr auto kDownloadLife = std::chrono::minutes(10);

// bytes is the sum of heldBytes over kept; every push adds and every removal subtracts, so the two
// stay equal.
struct Downloads {
    std::deque<KeptDownload> kept;
    DownloadBounds bounds;
    std::int64_t bytes = 0;
};

Downloads& downloads()
{
    static Downloads all;
    return all;
}

// Counts only bytes held in memory; a file download carries a path and empty bytes, so it counts
// as 0.
std::int64_t heldBytes(const KeptDownload& download)
{
    return static_cast<std::int64_t>(download.download.bytes.size());
}

// Downloads are pushed in time order with one fixed life, so expiry times rise along the deque and
// the loop can stop at the first live one.
void dropExpired()
{
    const auto now = std::chrono::steady_clock::now();
    Downloads& all = downloads();
    // Oldest first: the first that lives ends the look.
    while (!all.kept.empty() && all.kept.front().until < now) {
        all.bytes -= heldBytes(all.kept.front());
        all.kept.pop_front();
    }
}

// Makes room for one more download of page, of bytes for client: its own oldest go beyond
// its count. Answers why it cannot be kept, taking nothing away, or nothing when it can.
const char* makeRoom(std::int64_t page, const std::string& client, std::int64_t bytes)
{
    Downloads& all = downloads();
    std::size_t ofPage = 0;
    for (const KeptDownload& download : all.kept)
        ofPage += download.page == page ? 1 : 0;
    // How many of the page's oldest must go so the new one fits under perPage, with a perPage of 0
    // taken as 1; with 3 kept and perPage 2, going = 4 - min(4, 2) = 2.
    std::size_t going = ofPage + 1 - std::min(ofPage + 1, std::max<std::size_t>(all.bounds.perPage, 1));
    // What stays held once the page's oldest have gone.
    std::int64_t staying = all.bytes;
    std::int64_t ofClient = 0;
    std::size_t counted = 0;
    for (const KeptDownload& download : all.kept) {
        const bool goes = download.page == page && counted < going;
        counted += download.page == page ? 1 : 0;
        staying -= goes ? heldBytes(download) : 0;
        ofClient += !goes && download.client == client ? heldBytes(download) : 0;
    }
    // The returned name identifies the exceeded bound in the refusal line.
    if (staying + bytes > all.bounds.allBytes)
        return "downloads_mb";
    if (ofClient + bytes > all.bounds.perClientBytes)
        return "downloads_per_client_mb";
    // Removes the first `going` downloads of this page, the same ones the count above left out.
    for (auto it = all.kept.begin(); going > 0 && it != all.kept.end();) {
        if (it->page != page) {
            ++it;
            continue;
        }
        all.bytes -= heldBytes(*it);
        it = all.kept.erase(it);
        --going;
    }
    return nullptr;
}

// Fills 16 bytes from getrandom, looping over short reads and throwing on failure, then spells
// them as 32 lower-case hex digits.
std::string freshToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            throw std::runtime_error("no random bytes for a download's token");
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

bool offerDownload(PendingDownload download)
{
    // Both forms are needed: the script goes to the active form, the accounting to the page.
    TForm* form = activeForm();
    TForm* page = activePage();
    if (!form || !page)
        return false;
    // Expired downloads are dropped first, so they do not count against the bounds.
    dropExpired();
    const std::int64_t bytes = static_cast<std::int64_t>(download.bytes.size());
    std::string client = pageFact(*page, "ip");
    if (const char* beyond = makeRoom(page->Handle(), client, bytes)) {
        const std::string line = "download of " + std::to_string(bytes) + " bytes for instance "
                                 + std::to_string(page->Handle()) + " of " + client + " refused: beyond " + beyond;
        if (downloads().bounds.refused)
            downloads().bounds.refused(line);
        else
            notice(line);
        return false;
    }
    const std::string token = freshToken();
    // The download is kept before the script is queued; the page then fetches
    // /kivra/download/<token>, and TakeDownload or PeekDownload find the download by that token.
    downloads().kept.push_back({token, std::move(download), std::chrono::steady_clock::now() + kDownloadLife,
                                page->Handle(), std::move(client)});
    downloads().bytes += bytes;
    form->HelpFile += "kivraDownload(\"/kivra/download/" + token + "\");";
    return true;
}

// The page's form and the form whose event an input box's answer comes back to.
std::string answerScript(TForm& form, int dialog, const char* value, TModalResult result)
{
    return "kivraPage(this).kyevent(" + std::string(value) + ",\"_input\",\"val\",\"" + std::to_string(dialog) + ":"
           + std::to_string(result) + "\"," + std::to_string(form.Handle()) + ");";
}

// The page form of a component: that of the form owning it.
TForm* pageOfComponent(TComponent& c)
{
    // Walks up the owner chain to the first TForm and answers its page form; a component with no
    // form owner gives null.
    for (TComponent* owner = &c; owner; owner = owner->Owner())
        if (auto* form = dynamic_cast<TForm*>(owner))
            return PageFormOf(*form);
    return nullptr;
}

}  // namespace

void WebNotice(const std::string& line)
{
    notice(line);
}

void SetWebHost(WebHost host)
{
    webHost() = std::move(host);
}

// Throws on control characters or on a scheme other than http or https; without an active form, a
// valid address queues nothing.
void Navigate(const std::string& url)
{
    if (hasControl(url))
        throw std::invalid_argument("Navigate: the address holds control characters");
    // A scheme is what comes before a colon that stands ahead of any slash, query or fragment.
    const std::size_t colon = url.find(':');
    const std::size_t plain = url.find_first_of("/?#");
    if (colon != std::string::npos && (plain == std::string::npos || colon < plain)) {
        const std::string scheme = kivra::sdk::lowerAscii(url.substr(0, colon));
        if (scheme != "http" && scheme != "https")
            throw std::invalid_argument("Navigate: only http and https addresses and the server's own paths are allowed");
    }
    if (TForm* form = activeForm())
        form->HelpFile += "kivraNavigate(this," + scriptQuoted(url) + ");";
}

TClientInfo ClientInfo()
{
    TClientInfo info;
    TForm* page = activePage();
    // Without an active page, every field keeps its default.
    if (!page)
        return info;
    info.Address = pageFact(*page, "ip");
    info.UserAgent = pageFact(*page, "ua");
    info.Url = pageFact(*page, "fullurl");
    info.ScreenWidth = factNumber(*page, "screenwidth");
    info.ScreenHeight = factNumber(*page, "screenheight");
    info.WindowWidth = factNumber(*page, "innerwidth");
    info.WindowHeight = factNumber(*page, "innerheight");
    // The page's own address once it reported it, else the query its request carried.
    info.Params = queryParams(info.Url.empty() ? "?" + pageFact(*page, "params") : info.Url);
    const Json cookies = pageCookies(*page);
    // Non-string cookie values are skipped.
    for (std::size_t i = 0; i < cookies.count(); ++i)
        if (cookies.valueAt(i).isString())
            info.Cookies.insert_or_assign(cookies.keyAt(i), cookies.valueAt(i).str());
    return info;
}

bool SetCookie(const std::string& name, const std::string& value, int days)
{
    TForm* form = activeForm();
    TForm* page = activePage();
    if (!form || !page)
        return false;
    // Values holding a quote, semicolon, backslash or control character, or longer than 4096, are
    // refused along with bad names.
    if (!isCookieName(name) || hasControl(value) || value.find_first_of("\";\\") != std::string::npos
        || value.size() > 4096) {
        // An invalid name is shown as "?" rather than echoed.
        notice("cookie \"" + (isCookieName(name) ? name : std::string("?")) + "\" of instance "
               + std::to_string(page->Handle()) + " refused: its name or value holds characters a cookie cannot carry");
        return false;
    }
    // Remembered before queuing; a negative days is sent as 0.
    rememberCookie(*page, name, value);
    form->HelpFile += "kivraSetCookie(" + scriptQuoted(name) + "," + scriptQuoted(value) + "," + std::to_string(std::max(days, 0)) + ");";
    return true;
}

bool SendBytes(std::string bytes, const std::string& name, const std::string& type)
{
    // An empty type becomes application/octet-stream; the bytes are held in memory and count
    // against the bounds.
    return offerDownload({std::move(bytes), {}, name, type.empty() ? "application/octet-stream" : type});
}

bool SendFile(const std::string& path, const std::string& name)
{
    std::error_code ec;
    // The path is resolved to an absolute one at offer time and only checked to be a regular file;
    // since its bytes are not held, it adds 0 to the byte bounds.
    const std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        TForm* page = activePage();
        notice("download of " + path + (page ? " for instance " + std::to_string(page->Handle()) : std::string())
               + " refused: no such file");
        return false;
    }
    return offerDownload({{}, file.string(), name, "application/octet-stream"});
}

// Each token is taken once: a taken download is removed and its bytes released, and an expired one
// is not found.
std::optional<PendingDownload> TakeDownload(std::string_view token)
{
    dropExpired();
    Downloads& all = downloads();
    for (auto it = all.kept.begin(); it != all.kept.end(); ++it) {
        if (it->token == token) {
            PendingDownload download = std::move(it->download);
            all.bytes -= static_cast<std::int64_t>(download.bytes.size());
            all.kept.erase(it);
            return download;
        }
    }
    return std::nullopt;
}

// Looks without removing; size is the held bytes, so 0 for a file download.
std::optional<DownloadHead> PeekDownload(std::string_view token)
{
    dropExpired();
    for (const KeptDownload& kept : downloads().kept)
        if (kept.token == token)
            return DownloadHead{kept.download.name, kept.download.type, kept.download.path, heldBytes(kept)};
    return std::nullopt;
}

void SetDownloadBounds(DownloadBounds bounds)
{
    downloads().bounds = std::move(bounds);
}

// Drops every download of one page whatever its age, keeping the byte total in step.
void ForgetDownloads(std::int64_t pageHandle)
{
    Downloads& all = downloads();
    std::erase_if(all.kept, [&](const KeptDownload& download) {
        if (download.page != pageHandle)
            return false;
        all.bytes -= heldBytes(download);
        return true;
    });
}

std::int64_t DownloadBytesHeld()
{
    dropExpired();
    return downloads().bytes;
}

void InputQuery(const std::string& caption, const std::string& prompt, const std::string& value,
                TInputQueryEvent OnResult)
{
    // With no active form, no prompt is shown and OnResult never runs.
    TForm* form = activeForm();
    if (!form)
        return;
    // ExpectAnswer registers the callback for mrOk or mrCancel and answers the dialog number that
    // answerScript embeds; the answer text is read from the form when the result arrives.
    const int dialog = form->ExpectAnswer(
        [form, OnResult = std::move(OnResult)](TModalResult result) {
            if (OnResult)
                OnResult(result == mrOk, form->AnswerText());
        },
        {mrOk, mrCancel});
    // The prompt's resolve sends mrOk with the typed value, and its reject sends mrCancel with an
    // empty string.
    form->HelpFile += "kivraPage(this).$prompt(" + scriptQuoted(prompt) + "," + scriptQuoted(caption) + ",{inputValue:" + scriptQuoted(value)
                      + ",confirmButtonText:\"OK\",cancelButtonText:\"Cancel\",closeOnClickModal:false}).then((r)=>{"
                      + answerScript(*form, dialog, "r.value", mrOk) + "},()=>{"
                      + answerScript(*form, dialog, "\"\"", mrCancel) + "});";
}

void InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultText,
              std::function<void(const std::string& text)> OnResult)
{
    // On cancel, OnResult receives defaultText instead of the text.
    InputQuery(caption, prompt, defaultText, [defaultText, OnResult = std::move(OnResult)](bool ok, const std::string& text) {
        if (OnResult)
            OnResult(ok ? text : defaultText);
    });
}

void TOpenDialog::Execute()
{
    TForm* form = activeForm();
    TForm* page = pageOfComponent(*this);
    if (!form || !page)
        return;
    std::string handle;
    // The handle and page number let the upload's answer reach this component; a negative MaxSize
    // is sent as 0.
    kivra::sdk::appendEventHandle(handle, *this);
    form->HelpFile += "kivraUpload(this,{handle:" + handle + ",page:" + std::to_string(page->Handle()) + ",name:"
                      + scriptQuoted(kivra::sdk::pageName(*this)) + ",accept:" + scriptQuoted(Filter)
                      + ",max:" + std::to_string(std::max<std::int64_t>(MaxSize, 0)) + "});";
}

void TOpenDialog::Uploaded()
{
    TForm* page = pageOfComponent(*this);
    if (!page)
        return;
    // The page reports the stored name under "__upload" and the client's own file name under
    // "__uploadsource".
    const std::string stored = pageFact(*page, "__upload");
    const std::string source = pageFact(*page, "__uploadsource");
    // An empty name or one holding a slash is refused, so only a plain name is joined to the
    // folder.
    if (stored.empty() || stored.find('/') != std::string::npos) {
        if (OnRefused)
            OnRefused.get()(this, source, "no file was stored");
        return;
    }
    // Without a host callback, the folder is "upload/".
    const std::string folder = webHost().uploadFolder ? webHost().uploadFolder() : std::string("upload/");
    const std::string path = folder + stored;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        if (OnRefused)
            OnRefused.get()(this, source, "the stored file is gone");
        return;
    }
    // A MaxSize of 0 or less sets no limit; an oversized file is deleted before OnRefused runs.
    if (MaxSize > 0 && size > static_cast<std::uintmax_t>(MaxSize)) {
        std::filesystem::remove(path, ec);
        notice("upload " + path + " (" + std::to_string(size) + " bytes) of instance " + std::to_string(page->Handle())
               + " removed: larger than its dialog's limit of " + std::to_string(MaxSize) + " bytes");
        if (OnRefused)
            OnRefused.get()(this, source, "the file is larger than " + std::to_string(MaxSize) + " bytes");
        return;
    }
    if (OnUpload)
        OnUpload.get()(this, path, source);
}

// Reports a file the page turned down by size before it was sent.
void TOpenDialog::RefusedInPage(const std::string& fileName, std::int64_t size)
{
    if (OnRefused)
        OnRefused.get()(this, fileName, "the file is larger than " + std::to_string(MaxSize) + " bytes ("
                                            + std::to_string(size) + ")");
}

void TOpenDialog::AddPublished(std::vector<std::string_view>& out) const
{
    // Adds the two event names after the base class's published names.
    TComponent::AddPublished(out);
    out.insert(out.end(), {"OnUpload", "OnRefused"});
}

}  // namespace kivra::hosting
