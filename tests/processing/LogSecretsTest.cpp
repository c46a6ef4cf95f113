// What the log may show of messages and answers: values posted for a password edit, a
// control marked Secret or a field its form names secret are masked, in the message as in the
// answer; everything else is written as it came. The app is tests/fixtures/GuardedApp.cpp.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "hosting/Controls.h"
#include "pagegen/Log.h"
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
    // Text that is no message, and a message that addresses no instance, are written as they came.
    for (const std::string& text : {std::string("demo"), std::string("{\"m\":"), std::string(R"({"m":"reload"})")})
        EXPECT_EQ(loggedMessage(text), text);
}

// Where the server cannot tell which value was secret (the instance or the control is gone),
// and on a crash's line, every value that names nothing is masked.
TEST_F(LogSecretsTest, ValuesThatCannotBeToldApartAreMasked)
{
    TForm& form = open("guarded");
    const struct {
        const char* name;
        const char* message;  // "@" stands for the live form's handle
        std::string (*log)(std::string_view);
        const char* logged;  // "@" as above
    } cases[] = {
        {.name = "a password sent again to an instance that is gone",
         .message = R"({"m":"event","i":1,"c":"pin","v":"Hunter2Zebra9","e":"onchange","q":3})",
         .log = loggedMessage,
         .logged = R"({"m":"event","i":1,"c":"pin","v":"***","e":"onchange","q":3})"},
        {.name = "an interaction and a field of any case for an instance that is gone",
         .message = R"({"m":"interaction","i":"1","t":"ask","v":"Hunter2Zebra9","PW":"Hunter2Zebra9"})",
         .log = loggedMessage,
         .logged = R"({"m":"interaction","i":"1","t":"ask","v":"***","PW":"***"})"},
        {.name = "an event without a handle",
         .message = R"({"m":"event","c":"pin","v":"Hunter2Zebra9"})",
         .log = loggedMessage,
         .logged = R"({"m":"event","c":"pin","v":"***"})"},
        {.name = "a value for a control the live form does not hold",
         .message = R"({"m":"event","i":@,"c":"OldPin","v":"Hunter2Zebra9"})",
         .log = loggedMessage,
         .logged = R"({"m":"event","i":@,"c":"OldPin","v":"***"})"},
        {.name = "a crash's line, whatever the control",
         .message = R"({"m":"event","i":@,"c":"edit1","v":"Hunter2Zebra9","name":"Hunter2Zebra9","e":"onchange"})",
         .log = loggedMessageWithoutValue,
         .logged = R"({"m":"event","i":@,"c":"edit1","v":"***","name":"***","e":"onchange"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = withHandle(c.message, form.Handle());
        for (const std::string& text : {message, kivra::tests::pageEscaped(message)})
            EXPECT_EQ(c.log(text), withHandle(c.logged, form.Handle()));
    }
    // A form's own event carries no control's value.
    const std::string scroll = withHandle(R"({"m":"event","i":@,"c":"_scroll","v":"120"})", form.Handle());
    EXPECT_EQ(loggedMessage(scroll), scroll);
}

// What app code threw may quote what was typed: the texts of secret controls are masked, cut
// short or whole; with the log off, every typed text is.
TEST_F(LogSecretsTest, AReasonThrownByAppCodeHoldsNoTypedSecret)
{
    TForm& form = open("guarded");
    auto& pin = dynamic_cast<kivra::hosting::TEdit&>(*form.FindComponent("Pin"));
    auto& edit = dynamic_cast<kivra::hosting::TEdit&>(*form.FindComponent("Edit1"));
    const std::string longPin(70, 'k');
    const struct {
        const char* name;
        std::string pin;
        std::string reason;
        bool log;
        std::string logged;
    } cases[] = {
        {.name = "the password quoted", .pin = "Hunter2Zebra9", .reason = "'Hunter2Zebra9' is not a valid integer value",
         .log = true, .logged = "'***' is not a valid integer value"},
        {.name = "the password cut short", .pin = longPin, .reason = "'" + longPin.substr(0, 64) + "' is not",
         .log = true, .logged = "'***' is not"},
        {.name = "a plain edit's text with the log on", .pin = "Hunter2Zebra9", .reason = "'plain text' is wrong",
         .log = true, .logged = "'plain text' is wrong"},
        {.name = "a plain edit's text with the log off", .pin = "Hunter2Zebra9", .reason = "'plain text' is wrong",
         .log = false, .logged = "'***' is wrong"},
        {.name = "a short start of the password is no quote of it", .pin = "Hunter2Zebra9", .reason = "Hunter2 failed",
         .log = true, .logged = "Hunter2 failed"},
    };
    edit.Text = "plain text";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pin.Text = c.pin;
        kivra::pagegen::setLogEnabled(c.log);
        EXPECT_EQ(loggedReason(form, c.reason), c.logged);
    }
    kivra::pagegen::setLogEnabled(false);
}

}  // namespace
}  // namespace kivra::processing
