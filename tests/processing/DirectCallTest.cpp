/*
 * Checks calls straight into an app library. directPostDll and directPostWx answer a POST through
 * a callback, and kyCallDirect calls a library by path. Both echo.dll and pay.dll are copies of
 * the direct fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "processing/DirectCall.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

using kivra::tests::ProgramFolder;

class DirectCallTest : public ::testing::Test {
protected:
    DirectCallTest()
    {
        folder.library("apps/echo.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/pay.dll", KIVRA_FIXTURE_DIRECT);
    }

    // Runs a POST route and answers what it sent.
    template <class Route>
    std::vector<std::string> sent(Route route, const std::string& path, const std::string& query, std::string_view body)
    {
        // contentLength mirrors the body's size. The route gets the path without its leading slash
        // and a sender that collects each answer.
        Request request;
        request.path = "/" + path;
        request.query = query;
        request.body = body;
        request.contentLength = static_cast<std::int64_t>(body.size());
        std::vector<std::string> answers;
        route(request, path, [&](const std::string& answer) { answers.push_back(answer); });
        return answers;
    }

    ProgramFolder folder;
};

TEST_F(DirectCallTest, PostRoutesBuildTheirArgumentAndEncoding)
{
    // The .dll route passes the body alone, with braces and quotation marks percent-encoded. The
    // .wx route passes JSON of the path, query and body, with the body's "=" encoded. A missing or
    // parent-step name answers "no library".
    const struct {
        bool wx;
        const char* path;
        const char* query;
        const char* body;
        const char* answer;
    } cases[] = {
        // Blanks and "+" stay, braces and quotation marks are percent-encoded.
        {false, "echo.dll", "", R"(a b+c{"})", "a b+c%7B%22%7D"},
        {false, "echo.dll", "q=1", "", ""},
        {false, "missing.dll", "", "x", "no library"},
        {false, "../apps/echo.dll", "", "x", "no library"},
        {true, "pay.wx", "q=1", "a=1", R"({"path":"/pay.wx","params":"q=1","data":"a%3D1"})"},
        {true, "missing.wx", "", "a=1", "no library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answers = c.wx ? sent(directPostWx, c.path, c.query, c.body)
                                  : sent(directPostDll, c.path, c.query, c.body);
        // Each request gives exactly one answer.
        EXPECT_EQ(answers, std::vector<std::string>{c.answer});
    }
}

TEST_F(DirectCallTest, LibraryIsReleasedAfterEveryCall)
{
    auto& loader = kivra::hosting::LibraryLoader::instance();
    const std::string library = folder.path("apps/echo.dll");
    // loadCount is 0 after a normal call, after a throwing call and after a throwing route, so the
    // library is released each time while the exception still reaches the caller.
    EXPECT_EQ(kyCallDirect(library, "ping"), "ping");
    EXPECT_THROW(kyCallDirect(library, "throw"), std::exception);
    EXPECT_EQ(loader.loadCount(library), 0);
    EXPECT_THROW(sent(directPostDll, "echo.dll", "", "throw"), std::exception);
    EXPECT_EQ(loader.loadCount(library), 0);
}

}  // namespace
}  // namespace kivra::processing
