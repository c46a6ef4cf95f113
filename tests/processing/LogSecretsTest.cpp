// What the log may show of messages and answers: values posted for a password edit, a
// control marked Secret or a field its form names secret are masked, in the message as in the
// answer; everything else is written as it came. The app is tests/fixtures/GuardedApp.cpp.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hosting/Controls.h"
#include "processing/LogSecrets.h"
#include "LiveInstances.h"
#include "tests/fixtures/PageEscape.h"

namespace kivra::processing {
namespace {

using kivra::hosting::TForm;

class LogSecretsTest : public LiveInstanceTest {
protected:
    static void SetUpTestSuite() { ASSERT_GT(kivra::hosting::loadVclFolder(KIVRA_STANDARD_VCLS), 0); }
    static void TearDownTestSuite() { kivra::hosting::releaseVclDlls(); }

    LogSecretsTest() { folder.library("apps/guarded.dll", KIVRA_FIXTURE_GUARDED); }
};

TEST_F(LogSecretsTest, SecretValuesAreMaskedInMessagesAndTheirAnswers)
{
    const struct {
        const char* name;
        const char* message;  // "@" stands for the form's handle
        bool masked;
        const char* marked = nullptr;  // a control of the form marked Secret first
        const char* field = nullptr;   // a message field the form names secret first
    } cases[] = {
        {.name = "text typed into a password edit", .message = R"({"m":"event","i":@,"c":"pin","v":"Hunter2Zebra9","e":"onchange"})", .masked = true},
        {.name = "the same with long keys", .message = R"({"mode":"event","cid":@,"component":"pin","value":"Hunter2Zebra9"})", .masked = true},
        {.name = "text for an edit marked Secret", .message = R"({"m":"event","i":@,"c":"edit1","v":"Hunter2Zebra9","e":"onchange"})",
         .masked = true, .marked = "Edit1"},
        {.name = "a field the form names secret", .message = R"({"m":"interaction","i":@,"t":"ask","v":"Hunter2Zebra9"})",
         .masked = true, .field = "V"},
        {.name = "text for a plain edit", .message = R"({"m":"event","i":@,"c":"edit1","v":"Hunter2Zebra9","e":"onchange"})", .masked = false},
        {.name = "an interaction of a form that names nothing", .message = R"({"m":"interaction","i":@,"t":"ask","v":"Hunter2Zebra9"})",
         .masked = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm& form = open("guarded");
        if (c.marked) {
            auto& edit = dynamic_cast<kivra::hosting::TEdit&>(*form.FindComponent(c.marked));
            edit.Secret = true;
            // Its handler would copy the text into Record, which no mark can keep from the log.
            edit.OnChange = nullptr;
        }
        if (c.field)
            form.SecretFields = {c.field};
        const std::string message = withHandle(c.message, form.Handle());
        for (const std::string& text : {message, kivra::tests::pageEscaped(message)}) {
            const std::string logged = loggedMessage(text);
            EXPECT_EQ(logged.find("Hunter2Zebra9") == std::string::npos, c.masked) << logged;
            if (c.masked) {
                EXPECT_NE(logged.find(R"("v":"***")"), std::string::npos) << logged;
            } else {
                EXPECT_EQ(logged, text);
            }
        }
        // The answer sends the edit's new text back; the log's copy of it is masked.
        const std::string answer = call(message);
        if (std::string(c.message).find("\"event\"") != std::string::npos) {
            ASSERT_NE(answer.find("Hunter2Zebra9"), std::string::npos) << answer;
        }
        const std::string loggedAnswerText = loggedAnswer(message, answer);
        if (c.masked && !c.field) {
            EXPECT_EQ(loggedAnswerText.find("Hunter2Zebra9"), std::string::npos) << loggedAnswerText;
            EXPECT_NE(loggedAnswerText.find("__txt=***;"), std::string::npos) << loggedAnswerText;
        } else if (!c.masked) {
            EXPECT_EQ(loggedAnswerText, answer);
        }
    }
}

TEST_F(LogSecretsTest, AnAnswerKeepsEverythingButTheSecretValues)
{
    TForm& form = open("guarded");
    const std::string message = withHandle(R"({"m":"event","i":@,"c":"pin","v":"a;b,c\"d","e":"onchange"})", form.Handle());
    const std::string answer = call(message);
    const std::string logged = loggedAnswer(message, answer);
    // Only the value is replaced: the statement that follows it and the record survive.
    EXPECT_NE(logged.find(R"(record__cap=\"pin change;\")"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("a;b"), std::string::npos) << logged;
    EXPECT_TRUE(kivra::pagegen::Json::parseOrNull(logged).isObject()) << logged;
    // Messages to no instance, and text that is no message, are written as they came.
    for (const std::string& text : {std::string(R"({"m":"event","i":1,"c":"pin","v":"x"})"), std::string("demo"),
                                    std::string("{\"m\":")})
        EXPECT_EQ(loggedMessage(text), text);
}

}  // namespace
}  // namespace kivra::processing
