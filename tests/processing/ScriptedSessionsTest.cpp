// Scripted sessions of the demo and of every fixture app of the standard controls, played on
// two instances: the fast update collector must answer each message with the same bytes as
// the straightforward one.
#include <string>
#include <variant>
#include <vector>

#include "TwinInstances.h"

namespace kivra::processing {
namespace {

using page::event;
using page::resize;
using page::startup;

using Step = std::variant<std::string, std::function<void(TwinInstancesTest&)>>;

std::string click(const std::string& c, const std::string& handle = "{i}")
{
    return event(c, "onclick", "0", handle);
}

std::string tick(const std::string& c, const std::string& handle = "{i}")
{
    return R"({"m":"event","i":)" + handle + R"(,"c":")" + c + R"("})";
}

std::string mounted(const std::string& handle = "{i}")
{
    return R"({"m":"mounted","i":)" + handle + "}";
}

std::string dialog(int number, int answer)
{
    return R"({"m":"event","i":{i},"c":"_dialog","v":)" + std::to_string(number) + R"(,"e":)" + std::to_string(answer)
           + "}";
}

const std::string kHeart = R"({"m":"heart","i":{i}})";
const std::string kUnload = R"({"m":"onbeforeunload","i":{i}})";
const std::string kCookie = R"({"m":"event","i":{i},"c":"_cookie","name":"k","v":"v1"})";
const std::string kScroll = R"({"m":"event","i":{i},"c":"_scroll","v":"12.5"})";

Step uploadStep(const std::string& formName, const std::string& fileName)
{
    return [formName, fileName](TwinInstancesTest& twins) { twins.upload(formName, fileName, "file data"); };
}

using ScriptedSessionsTest = TwinInstancesTest;

TEST_F(ScriptedSessionsTest, EveryFixtureAppAnswersTheSameUnderBothCollectors)
{
    const struct {
        const char* app;
        std::vector<Step> steps;
    } sessions[] = {
        {.app = "demo",
         .steps = {startup(), mounted(), click("button1"), click("button1"), event("edit1", "onchange", "hello \"you\""),
                   click("button2"), tick("Timer1"), tick("Timer1"), resize(1280, 720), startup(800, 600),
                   click("button3"), uploadStep("", "report.txt"), event("pagecontrol1", "onchange", "1"),
                   event("listbox1", "onchange", "2"), event("stringgrid1", "onselectcell", "1,0"),
                   event("radiogroup1", "onchange", "2"), event("datetimepicker1", "onchange", "2026-02-03"),
                   event("spinedit1", "onchange", "7"), click("buttonask"), dialog(1, 7), click("buttonask"),
                   dialog(2, 6), event("itemsgrid", "onselectcell", "0,1"), kCookie, kScroll, kHeart,
                   event("pagecontrol1", "onchange", "0"), click("button1"), kUnload, click("button1")}},
        {.app = "gallery",
         .steps = {startup(), mounted(), click("button1"), click("button2"), event("checkbox1", "onclick", "true"),
                   event("checkbox1", "onclick", "false"), event("combobox1", "onchange", "1"),
                   event("memo1", "onchange", "one\ntwo"), click("image1"), event("mainmenu1", "onclick", "0-0"),
                   event("mainmenu1", "onclick", "1"), click("buttontoggle"), tick("Timer1"), click("buttontoggle"),
                   click("buttontimer"), tick("Timer1"), click("buttontimer"), tick("Timer1"),
                   click("form2__button1", "{i:Form2}"), click("panel1"), click("label1"), resize(1024, 768), kHeart}},
        {.app = "showcase",
         .steps = {startup(), event("listbox1", "onchange", "1"), event("listbox1", "ondblclick", "1"),
                   click("radiobutton2"), click("radiobutton1"), event("radiogroup1", "onchange", "0"),
                   event("edit1", "onenter", "0"), event("edit1", "onchange", "typed"), event("edit1", "onexit", "0"),
                   event("stringgrid1", "onselectcell", "1,2"), event("stringgrid1", "onselectcell", "2,0"),
                   event("stringgrid1", "ondblclick", "0,0"), event("datetimepicker1", "onchange", "2026-03-04"),
                   event("checkbox1", "onclick", "true"), event("labeldouble", "ondblclick", "0"),
                   event("pagecontrol1", "onchange", "1"), event("spinedit1", "onchange", "9"), click("tabsheet2"),
                   click("buttonchange"), click("buttonmessage"), click("buttonask"), dialog(1, 6),
                   resize(1400, 900), startup(1000, 700), event("groupbox1", "onclick", "0"), kHeart}},
        {.app = "rebuild",
         .steps = {startup(), mounted("{i:Form2}"), click("button1"), tick("Timer1"), tick("form2__timer1", "{i:Form2}"),
                   click("button1"), resize(900, 600), kHeart}},
        {.app = "inst",
         .steps = {startup(), mounted(), click("button1"), click("buttonthrow"), click("button1"),
                   R"({"m":"interaction","i":{i},"s":"inputquery","t":"ask","v":"Ann"})", kScroll, kCookie,
                   click("form2__button2", "{i:Form2}"), tick("form2__timer1", "{i:Form2}"),
                   tick("Timer1", "{i:Form2}"), uploadStep("Form2", "photo.png"), uploadStep("", "notes.txt"),
                   event("form1", "onclick", "0"), resize(640, 480), kHeart}},
    };
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.app);
        open(session.app);
        for (std::size_t i = 0; i < session.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            if (const auto* message = std::get_if<std::string>(&session.steps[i]))
                send(*message);
            else
                std::get<1>(session.steps[i])(*this);
        }
    }
}

TEST_F(ScriptedSessionsTest, APlugInThatDeclaresNothingIsAskedAgainAfterEveryEvent)
{
    open("gallery");
    change([](kivra::hosting::TForm& form) {
        auto* mirror = new TMirror(&form);
        mirror->SetName("Mirror1");
        mirror->SetParent(&form);
        kivra::pagegen::kySetProp(*mirror, "mirror", "LabelLog");
    });
    send(startup());
    // Only the mirrored label changes, and the mirror's statement follows it.
    const struct {
        std::string message;
        const char* shown;
    } cases[] = {
        {click("button2"), R"(this.mirror1__cap=\"flat\";)"},
        {event("checkbox1", "onclick", "true"), R"(this.mirror1__cap=\"checked true\";)"},
        {click("form2__button1", "{i:Form2}"), R"(this.mirror1__cap=\"inner\";)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string answer = send(c.message);
        EXPECT_NE(answer.find(c.shown), std::string::npos) << answer;
    }
}

}  // namespace
}  // namespace kivra::processing
