#include "processing/InstanceCreation.h"

#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "processing/Paths.h"

namespace kivra::processing {

using kivra::pagegen::AddMsg;
using kivra::pagegen::Json;

// Creating live instances (library versions, kyLoad, registration, the generated page) is
// the live-instances work, which fills these bodies. Until then the routes give the answers
// the server gives when no instance can be created.

std::string createByInit(const Json& /*message*/, const Request& /*request*/)
{
    return {};
}

std::string createBySeoPage(const std::string& appName, const Request& /*request*/)
{
    AddMsg(" -> Enter Create SEO HTML");
    // An app name that leads out of the apps folder is treated as a missing app.
    const auto library = appLibraryFile(appName + ".dll");
    if (!library || !isFile(*library))
        return kivra::pagegen::gsErrorHtml;
    return {};
}

std::string createByRecreate(const Json& /*message*/, const Request& /*request*/)
{
    return {};
}

}  // namespace kivra::processing
