#pragma once
// Two instances of one app side by side, loaded with the standard control plug-ins: every
// message goes to both through the dispatcher the listener calls, the first answered by the
// straightforward update collector, the second by the fast one, and the answers must be the
// same bytes. Window handles differ between the two, so each answer has its instance's
// handles replaced by the names of their controls before the two are compared.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Globals.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "processing/GetResponse.h"
#include "processing/InstanceRegistry.h"
#include "processing/Uploads.h"
#include "ProgramFolder.h"

namespace kivra::processing {

// Messages as the page posts them; "{i}" stands for the instance's handle.
namespace page {

inline std::string startup(int width = 1920, int height = 1080)
{
    return R"({"m":"onmouseup","i":{i},"os":3,"canvasid":"c1","fullurl":"http://h/app.ky?x=1","screenwidth":)"
           + std::to_string(width) + R"(,"screenheight":)" + std::to_string(height)
           + R"(,"innerwidth":1900,"innerheight":1000,"clientwidth":)" + std::to_string(width - 40)
           + R"(,"clientheight":)" + std::to_string(height - 90)
           + R"(,"availwidth":1920,"availheight":1040,"bodywidth":1880,"bodyheight":900,"orientation":"0","devicepixelratio":1.5})";
}

inline std::string resize(int width, int height)
{
    return R"({"m":"event","i":{i},"c":"_screen","os":2,"width":)" + std::to_string(width) + R"(,"height":)"
           + std::to_string(height) + R"(,"orientation":"0","innerwidth":)" + std::to_string(width - 20)
           + R"(,"innerheight":)" + std::to_string(height - 20) + R"(,"clientwidth":)" + std::to_string(width - 30)
           + R"(,"clientheight":)" + std::to_string(height - 30)
           + R"(,"bodywidth":1190,"bodyheight":650,"devicepixelratio":1})";
}

// A value as the page posts it: escaped by kyevent, and its "%" escaped once more with the
// whole message (ASCII values only).
inline std::string posted(const std::string& value)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalnum(byte) || std::string_view("@*_+-./").find(ch) != std::string_view::npos)
            out += ch;
        else
            out += std::string("%25") + hex[byte >> 4] + hex[byte & 15];
    }
    return out;
}

// An event of the control c of the form whose handle stands as handle; v as the user gave it.
inline std::string event(const std::string& c, const std::string& e, const std::string& v, const std::string& handle = "{i}")
{
    return R"({"m":"event","i":)" + handle + R"(,"c":")" + c + R"(","v":")" + posted(v) + R"(","e":")" + e + R"("})";
}

}  // namespace page

// A control whose plug-in declares nothing about its statements: it shows the caption of the
// control of its form that its hint property "mirror" names.
class TMirror : public kivra::hosting::TLabel {
public:
    using TLabel::TLabel;
};

class TwinInstancesTest : public ::testing::Test {
protected:
    using Collector = kivra::pagegen::Collector;
    static constexpr Collector kCollectors[2] = {Collector::straightforward, Collector::fast};
    static constexpr std::uint64_t kFirstHandle = 1'000'000'000'000'000;

    static void SetUpTestSuite()
    {
        kivra::hosting::loadVclFolder(KIVRA_CONTROL_VCLS);
        kivra::hosting::loadVclFolder(KIVRA_MIRROR_VCLS);
    }
    static void TearDownTestSuite()
    {
        kivra::pagegen::kySetCollector(Collector::straightforward);
        kivra::hosting::releaseVclDlls();
    }

    TwinInstancesTest()
    {
        folder.library("apps/demo.dll", KIVRA_DEMO_APP);
        folder.library("apps/gallery.dll", KIVRA_FIXTURE_GALLERY);
        folder.library("apps/showcase.dll", KIVRA_FIXTURE_SHOWCASE);
        folder.library("apps/trees.dll", KIVRA_FIXTURE_TREES);
        folder.library("apps/rebuild.dll", KIVRA_FIXTURE_REBUILD);
        folder.library("apps/inst.dll", KIVRA_FIXTURE_INSTANCE);
        setHostServices(&host);
        setElapsedClock([] { return 100.0; });
        // Handles of one length, so that none is part of another in an answer.
        kivra::hosting::SetHandleSource([next = kFirstHandle]() mutable { return next++; });
    }
    ~TwinInstancesTest() override
    {
        kivra::pagegen::kySetCollector(Collector::straightforward);
        setElapsedClock([] { return 1e12; });
        sweepInstances();
        setElapsedClock({});
        kivra::hosting::SetHandleSource({});
        setHostServices(nullptr);
    }

    // Pages carry a shunt flag of their own.
    struct Host : HostServices {
        Host() { settings.page.shuntFlag = 3; }
        const RequestSettings& requestSettings() override { return settings; }
        RequestSettings settings;
    } host;

public:
    // Opens the app's page twice, once under each collector; the pages must match too. The
    // instances opened before are freed first, so that the new ones may live where they lived.
    void open(const std::string& app)
    {
        for (kivra::hosting::TForm*& form : forms)
            if (form)
                releaseInstance(std::exchange(form, nullptr));
        std::string pages[2];
        for (int twin = 0; twin < 2; ++twin) {
            kivra::pagegen::kySetCollector(kCollectors[twin]);
            const int before = kivra::hosting::Screen()->FormCount();
            pages[twin] = call(app);
            forms[twin] = newestInstance(before);
            ASSERT_NE(forms[twin], nullptr) << "no instance of " << app << ": " << pages[twin].substr(0, 300);
            pages[twin] = normalized(twin, pages[twin]);
        }
        expectSame(pages[0], pages[1], "the page of " + app);
    }

    // Sends message to both instances: "{i}" stands for an instance's handle, "{i:Form2}" for
    // that of its form (or control) named Form2. Answers the first instance's answer with
    // handles replaced; a difference between the two fails the test at the caller's step.
    std::string send(const std::string& message)
    {
        std::string answers[2];
        for (int twin = 0; twin < 2; ++twin) {
            kivra::pagegen::kySetCollector(kCollectors[twin]);
            answers[twin] = normalized(twin, call(withHandles(twin, message)));
        }
        expectSame(answers[0], answers[1], message);
        return answers[0];
    }

    // A file uploaded from the page of the form named formName (the instance's own when empty):
    // the start, the body with its "clientid", the end, as the page posts them.
    void upload(const std::string& formName, const std::string& fileName, const std::string& data)
    {
        const std::string handle = formName.empty() ? "{i}" : "{i:" + formName + "}";
        const std::string c = formName.empty() ? "{name}" : kivra::pagegen::asciiLower(formName);
        send(R"({"m":"event","i":")" + handle + R"(","c":")" + c + R"(","e":"onstartdock","v":"__start__"})");
        const std::string body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
                                 + "\"\r\n\r\n" + data + "\r\n--B--\r\n";
        std::string answers[2];
        for (int twin = 0; twin < 2; ++twin) {
            Request request;
            request.method = "POST";
            request.path = "/upload";
            request.headers = {{"Content-Type", "multipart/form-data; boundary=B"},
                               {"clientid", withHandles(twin, handle)}};
            request.peerAddress = "10.0.0.7";
            request.body = body;
            request.contentLength = static_cast<std::int64_t>(body.size());
            answers[twin] = ProcessPostedData_FileUpload(request).body;
        }
        expectSame(answers[0], answers[1], "the upload's body");
        send(R"({"m":"event","i":")" + handle + R"(","c":")" + c + R"(","e":"onenddock","v":"__success__"})");
    }

    // Runs change on both instances' forms, as server bookkeeping or a test changes them
    // between two messages.
    void change(const std::function<void(kivra::hosting::TForm&)>& change)
    {
        for (kivra::hosting::TForm* form : forms)
            change(*form);
    }

    // The controls of a form in a fixed order: its owned components depth first, the
    // components of owned forms after their form.
    static void ownedComponents(kivra::hosting::TComponent& owner, std::vector<kivra::hosting::TComponent*>& out)
    {
        for (int i = 0; i < owner.ComponentCount(); ++i) {
            kivra::hosting::TComponent* c = owner.Components(i);
            out.push_back(c);
            if (dynamic_cast<kivra::hosting::TForm*>(c))
                ownedComponents(*c, out);
        }
    }

    kivra::hosting::TForm* forms[2] = {nullptr, nullptr};

protected:
    kivra::tests::ProgramFolder folder{host.settings};

private:
    // Answers are long: a difference is shown where it starts, with some text around it.
    static void expectSame(const std::string& straightforward, const std::string& fast, const std::string& what)
    {
        if (straightforward == fast)
            return;
        std::size_t at = 0;
        while (at < straightforward.size() && at < fast.size() && straightforward[at] == fast[at])
            ++at;
        const std::size_t from = at > 120 ? at - 120 : 0;
        ADD_FAILURE() << "the answers to " << what << " differ from byte " << at << " on (of " << straightforward.size()
                      << " and " << fast.size() << " bytes)\n  straightforward: ..." << straightforward.substr(from, 360)
                      << "\n  fast:           ..." << fast.substr(from, 360);
    }

    static std::string call(const std::string& text)
    {
        Request request;
        request.method = "POST";
        request.peerAddress = "10.0.0.7";
        return GetResponse(request, text);
    }

    static kivra::hosting::TForm* newestInstance(int formsBefore)
    {
        auto* screen = kivra::hosting::Screen();
        for (int i = screen->FormCount() - 1; i >= formsBefore; --i)
            if (screen->Forms(i)->ScreenSnap)
                return screen->Forms(i);
        return nullptr;
    }

    // Every windowed control of the twin's instance with the text that stands for its handle.
    std::vector<std::pair<kivra::hosting::TWinControl*, std::string>> handleNames(int twin) const
    {
        std::vector<std::pair<kivra::hosting::TWinControl*, std::string>> names{{forms[twin], "{i}"}};
        std::vector<kivra::hosting::TComponent*> parts;
        ownedComponents(*forms[twin], parts);
        for (kivra::hosting::TComponent* c : parts)
            if (auto* control = dynamic_cast<kivra::hosting::TWinControl*>(c))
                names.emplace_back(control, "{i:" + control->Name() + "}");
        return names;
    }

    std::string withHandles(int twin, std::string text) const
    {
        replaceAll(text, "{name}", kivra::pagegen::asciiLower(forms[twin]->Name()));
        for (const auto& [control, name] : handleNames(twin))
            if (text.find(name) != std::string::npos)
                replaceAll(text, name, std::to_string(control->Handle()));
        return text;
    }

    std::string normalized(int twin, std::string text) const
    {
        for (const auto& [control, name] : handleNames(twin))
            if (control->HandleAllocated())
                replaceAll(text, std::to_string(control->Handle()), name);
        return text;
    }

    static void replaceAll(std::string& text, const std::string& from, const std::string& to)
    {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
};

}  // namespace kivra::processing
