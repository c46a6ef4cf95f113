#pragma once
// A program folder with the instance test apps, the event test plug-ins loaded, a host that
// lends a panel and a height function, and a server clock the test sets. Every instance
// still alive at the end is swept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "pagegen/Globals.h"
#include "pagegen/Json.h"
#include "processing/GetResponse.h"
#include "processing/InstanceRegistry.h"
#include "ProgramFolder.h"

namespace kivra::processing {

class LiveInstanceTest : public ::testing::Test {
protected:
    struct Host : HostServices {
        std::intptr_t instancePanelWindow() override { return 77; }
        std::uintptr_t htmlHeightFunction() override { return 4242; }
        // Database connections lent to instances when lends is set, each a distinct handle,
        // and those given back; otherwise there is no database.
        void* randomConnection() override
        {
            if (!lends)
                return nullptr;
            lent.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + lent.size())));
            return lent.back();
        }
        void connectionReturned(void* connection) override { returned.push_back(connection); }
        const RequestSettings& requestSettings() override { return settings; }
        RequestSettings settings;
        bool lends = false;
        std::vector<void*> lent;
        std::vector<void*> returned;
    };

    static void SetUpTestSuite() { kivra::hosting::loadVclFolder(KIVRA_DISPATCH_VCLS); }
    static void TearDownTestSuite() { kivra::hosting::releaseVclDlls(); }

    LiveInstanceTest()
    {
        folder.library("apps/inst.dll", KIVRA_FIXTURE_INSTANCE);
        folder.library("apps/moody.dll", KIVRA_FIXTURE_MOODY);
        folder.library("apps/direct.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/foreign.dll", KIVRA_FIXTURE_FOREIGN);
        folder.library("apps/unstamped.dll", KIVRA_FIXTURE_UNSTAMPED);
        folder.library("apps/newer.dll", KIVRA_FIXTURE_NEWER);
        folder.library("apps/nullversion.dll", KIVRA_FIXTURE_NULLVERSION);
        host.settings.errorHtml = "<p>no such app</p>";
        host.settings.page.shuntFlag = 3;
        setHostServices(&host);
        setElapsedClock([this] { return now; });
    }
    ~LiveInstanceTest() override
    {
        setElapsedClock([] { return 1e12; });
        sweepInstances();
        setElapsedClock({});
        setHostServices(nullptr);
    }

    // A message or path as the listener hands it over.
    std::string call(const std::string& text, const std::string& query = {}, const std::string& cookie = {})
    {
        Request request;
        request.query = query;
        request.peerAddress = "10.0.0.7";
        if (!cookie.empty())
            request.headers.emplace_back("Cookie", cookie);
        return GetResponse(request, text);
    }
    // text with every "@" replaced by the handle.
    static std::string withHandle(std::string text, std::int64_t handle)
    {
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, std::to_string(handle));
        return text;
    }
    // The instance made last: the last marked form on the list.
    static kivra::hosting::TForm* newestInstance()
    {
        auto* screen = kivra::hosting::Screen();
        for (int i = screen->FormCount() - 1; i >= 0; --i)
            if (screen->Forms(i)->ScreenSnap)
                return screen->Forms(i);
        return nullptr;
    }
    // Opens the app's page and answers its instance.
    kivra::hosting::TForm& open(const std::string& app = "inst")
    {
        const std::string page = call(app);
        EXPECT_NE(page, host.settings.errorHtml);
        kivra::hosting::TForm* form = newestInstance();
        if (!form)
            throw std::runtime_error("no instance was made");
        return *form;
    }
    // A handle that belonged to a form that is gone.
    static std::int64_t vanishedHandle()
    {
        kivra::hosting::TForm form(nullptr);
        return form.Handle();
    }
    // The caption of a control of form (or of its embedded Form2).
    static std::string captionOf(kivra::hosting::TForm& form, const char* name)
    {
        auto* control = dynamic_cast<kivra::hosting::TControl*>(form.FindComponent(name));
        if (!control)
            throw std::runtime_error(std::string("no control ") + name);
        return control->Caption;
    }
    // The script of an update answer.
    static std::string scriptOf(const std::string& answer)
    {
        const auto json = kivra::pagegen::Json::parse(answer);
        EXPECT_EQ(json["m"].toText(), "update") << answer;
        return json["o"].toText();
    }

    Host host;
    kivra::tests::ProgramFolder folder{host.settings};
    double now = 100;
};

}  // namespace kivra::processing
