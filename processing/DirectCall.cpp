/*
 * Resolves an app library named by a message or a request path, loads it for a single call to its
 * kyDirectInteraction export, and releases it afterwards. Each route builds the library's argument
 * (query, body or a small JSON object) and passes it to kyCallDirect. The POST routes hand the
 * answer to the listener's callback and then log it. A fault in hosted code comes back as
 * HostedCrash through callHosted.
 */
#include "processing/DirectCall.h"

#include <stdexcept>

#include "hosting/Contracts.h"
#include "hosting/LibraryLoader.h"
#include "pagegen/Log.h"
#include "pagegen/TextCoding.h"
#include "processing/CrashGuard.h"
#include "processing/Paths.h"
#include "processing/RunningNow.h"

namespace kivra::processing {

using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;

namespace {

// The library for a name taken from a request, or nothing when it leads out of the apps
// folder or no such file exists.
std::optional<std::string> existingLibrary(std::string_view name)
{
    std::optional<std::string> file = appLibraryFile(name);
    if (file && !isFile(*file))
        file.reset();
    return file;
}

// Releases one load when the call is over, however it ended.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& file)
        : m_handle(kivra::hosting::LibraryLoader::instance().load(file))
    {
        // A zero handle means the load failed; throwing here means the destructor never releases a
        // handle that was never taken.
        if (!m_handle)
            throw std::runtime_error("cannot load " + file + ": "
                                     + kivra::hosting::LibraryLoader::instance().lastError());
    }
    ~LoadedLibrary() { kivra::hosting::LibraryLoader::instance().release(m_handle); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    void* symbol(const char* name) const { return kivra::hosting::LibraryLoader::instance().symbol(m_handle, name); }

private:
    std::uintptr_t m_handle;
};

}  // namespace

std::string kyCallDirect(const std::string& libraryFile, const std::string& argument)
{
    const LoadedLibrary library(libraryFile);
    // If the export is missing, the throw still runs LoadedLibrary's destructor, so the library is
    // released.
    const auto call = reinterpret_cast<TKyDirectInteraction>(library.symbol(kivra::hosting::kAppExportDirect));
    if (!call)
        throw std::runtime_error(libraryFile + " has no kyDirectInteraction");
    // A crash in the call unwinds to here like an exception, so the library is released.
    const char* result = nullptr;
    {
        // The running record names only the file: "apps/shop.dll" gives "shop.dll", and a name
        // without '/' is kept whole, since rfind's npos plus one is 0. The block ends the record
        // as soon as the hosted call returns.
        const RunningScope running(libraryFile.substr(libraryFile.rfind('/') + 1), {}, {}, "direct call");
        callHosted([&] { result = call(argument.c_str()); });
    }
    // The text belongs to the library, so it is copied into the returned string before
    // LoadedLibrary's destructor releases it. A null result gives an empty answer.
    return result ? std::string(result) : std::string();
}

std::string directByMessage(const Json& message)
{
    // The message names the library without an extension: "n" of "shop" looks for "shop.dll".
    const auto library = existingLibrary(message["n"].toText() + ".dll");
    if (!library)
        return kNoLibrary;
    return kyCallDirect(*library, message["data"].toText());
}

std::string directByPath(const Request& request, const std::string& path)
{
    const auto library = existingLibrary(path);
    if (!library)
        return kNoLibrary;
    AddMsg("-> get direct api dll");
    return kyCallDirect(*library, request.query);
}

std::string directByWx(const Request& request, const std::string& path)
{
    const auto library = existingLibrary(kyChangeFileExt(path, ".dll"));
    if (!library)
        return kNoLibrary;
    // A body is only logged on this route.
    const std::string_view body = request.contentLength > 0 ? request.body : std::string_view();
    AddMsg("-> get direct api dll,postdata = " + std::string(body));
    Json argument = Json::object();
    argument.set("data", request.query);
    return kyCallDirect(*library, argument.write());
}

void directPostDll(const Request& request, const std::string& path, const SendAnswer& send)
{
    const auto library = existingLibrary(path);
    if (!library) {
        // The missing-library answer is URL-encoded in the same way as a real one, so the page
        // decodes both alike.
        send(kivra::pagegen::kyUrlEncodeKeepPlus(kNoLibrary));
        return;
    }
    const std::string answer = kivra::pagegen::kyUrlEncodeKeepPlus(kyCallDirect(*library, std::string(request.body)));
    send(answer);
    // The sent answer is decoded again only so that the log shows readable text.
    AddMsg(" SendResp = " + kivra::pagegen::kyUrlDecodeKeepPlus(answer));
    AddMsg(" DllPath = " + path);
    AddMsg(" Params = " + request.query);
}

void directPostWx(const Request& request, const std::string& path, const SendAnswer& send)
{
    AddMsg(" wechat Application in main");
    const auto library = existingLibrary(kyChangeFileExt(path, ".dll"));
    if (!library) {
        send(kivra::pagegen::kyUrlEncodeKeepPlus(kNoLibrary));
        return;
    }
    const std::string body(request.body);
    AddMsg(" wechat post data = " + body);
    Json argument = Json::object();
    argument.set("path", request.path);
    argument.set("params", request.query);
    // The raw body is escaped before it goes into "data". Unlike the .dll route, this answer is
    // sent without URL-encoding.
    argument.set("data", kivra::pagegen::kyEscape(body));
    const std::string answer = kyCallDirect(*library, argument.write());
    send(answer);
    AddMsg(" wxPath = " + path);
    AddMsg(" wxResp = " + answer);
}

}  // namespace kivra::processing
