#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosting/Sdk.h"

namespace {

TEST(Sdk, ScriptTextSurvivesQuotesLineBreaksAndTheEndOfAScriptElement)
{
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {.text = "", .literal = R"("")"},
        {.text = "say \"hi\"", .literal = R"("say \"hi\"")"},
        {.text = "a\\b\r\n\tc", .literal = R"("a\\b\r\n\tc")"},
        {.text = "</script><b>", .literal = R"("\u003c/script>\u003cb>")"},
        {.text = std::string("\x01", 1), .literal = R"("\u0001")"},
        {.text = "grüße 'x'", .literal = "\"grüße 'x'\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kivra::sdk::scriptText(c.text), c.literal) << c.text;
    // Lines for the server stay as they are but for what JSON must escape.
    EXPECT_EQ(kivra::sdk::toJsonArray({"<b id=\"x\">", "</b>"}), R"(["<b id=\"x\">","</b>"])");
}

// The appending forms write after what the buffer holds, the same text as the plain ones,
// so that a plug-in can write a whole line in one buffer.
TEST(Sdk, AppendingHelpersWriteAfterTheBufferAndAsThePlainOnes)
{
    class TOrders : public TForm {
    public:
        using TForm::TForm;
    };
    const auto form = std::make_unique<TOrders>(nullptr);
    form->SetName("Orders");
    auto* button = new TButton(form.get());
    button->SetName("SaveButton");
    const auto loose = std::make_unique<TButton>(nullptr);
    loose->SetName("Loose");
    const std::string handle = std::to_string(form->Handle());

    std::string out = "<b>";
    kivra::sdk::appendPageName(out, *button);
    EXPECT_EQ(out, "<b>orders__savebutton");
    EXPECT_EQ(kivra::sdk::pageName(*button), "orders__savebutton");

    out = "@click=";
    kivra::sdk::appendEventCall(out, *button, "onclick", "this.x");
    EXPECT_EQ(out, "@click=kyevent($event,'orders__savebutton','this.x','onclick'," + handle + ")");
    EXPECT_EQ(kivra::sdk::eventCall(*button, "onclick", "this.x"), out.substr(7));
    EXPECT_EQ(kivra::sdk::eventCall(*loose, "onchange", "0"), "kyevent($event,'loose','0','onchange',clientid)");
    out = "h=";
    kivra::sdk::appendEventHandle(out, *button);
    EXPECT_EQ(out, "h=" + handle);

    out = "=";
    kivra::sdk::appendScriptText(out, "a\"</");
    EXPECT_EQ(out, "=" + kivra::sdk::scriptText("a\"</"));
}

// A plug-in that writes a caption item and, for its head, asks another plug-in for its lines
// while its own line is half written.
class CaptionPlugin : public kivra::sdk::ControlPlugin {
public:
    void head(TComponent& c, Writer& w) override
    {
        w << "<b id=\"";
        w.id() << "\">";
        std::string inner;
        kivra::sdk::writeSlotJson(inner, m_inner, TKySlot::head, c);
        (w << inner << "</b>").end();
    }
    void data(TComponent& c, Writer& w) override
    {
        w.item("cap").caption(static_cast<TControl&>(c).Caption.get()).endItem();
        (w.item("n") << 42).endItem();
    }
    void action(TComponent& c, Writer& w) override { data(c, w); }

private:
    class Inner : public kivra::sdk::ControlPlugin {
    public:
        void head(TComponent&, Writer& w) override
        {
            w << "<i>";
            w.name("in") << "</i>";
            w.end();
        }
    };
    Inner m_inner;
};

void collect(void* lines, const char* line, std::size_t length)
{
    static_cast<std::vector<std::string>*>(lines)->emplace_back(line, length);
}

// Each slot is written once: kyGetLines hands its lines over, the JSON export answers the same
// lines; an item reads as a data item in data and as an assignment in action; a slot the
// plug-in leaves alone writes nothing; a slot that is none is declined.
TEST(Sdk, ASlotIsWrittenOnceForTheLinesAndTheJsonExport)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetName("Button1");
    button->Caption = "&Save \"it\"";
    CaptionPlugin plugin;

    const struct {
        TKySlot slot;
        std::vector<std::string> lines;
    } cases[] = {
        {TKySlot::head, {"<b id=\"form__button1\">[\"<i>form__button1__in</i>\"]</b>"}},
        {TKySlot::data, {"form__button1__cap:\"Save \\\"it\\\"\",", "form__button1__n:42,"}},
        {TKySlot::action, {"this.form__button1__cap=\"Save \\\"it\\\"\";", "this.form__button1__n=42;"}},
        {TKySlot::tail, {}},
        {TKySlot::methods, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        EXPECT_EQ(kivra::sdk::handLines(plugin, static_cast<int>(c.slot), *button, collect, &lines), 1);
        EXPECT_EQ(lines, c.lines) << static_cast<int>(c.slot);
        std::string json;
        kivra::sdk::writeSlotJson(json, plugin, c.slot, *button);
        EXPECT_EQ(json, kivra::sdk::toJsonArray(c.lines)) << static_cast<int>(c.slot);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(kivra::sdk::handLines(plugin, kySlotCount, *button, collect, &lines), 0);
    EXPECT_EQ(kivra::sdk::handLines(plugin, -1, *button, collect, &lines), 0);
    EXPECT_TRUE(lines.empty());
}

// A box style as plain string appends write it, piece by piece.
std::string boxStyleByPieces(const TControl& c, const TFont& font, int parentTop, TColor defaultColor)
{
    std::string name;
    for (const char ch : font.Name.get()) {
        if (static_cast<unsigned char>(ch) >= 0x20 && std::string_view("'\";{}<>\\").find(ch) == std::string_view::npos)
            name += ch;
    }
    std::string style = "position:absolute;left:" + std::to_string(c.Left) + "px;top:" + std::to_string(c.Top + parentTop)
                        + "px;width:" + std::to_string(c.Width) + "px;height:" + std::to_string(c.Height)
                        + "px;box-sizing:border-box;font-family:'" + name + "',sans-serif;font-size:"
                        + std::to_string(font.Size) + "pt;color:" + kivra::sdk::cssColor(font.Color) + ";";
    if (font.Bold)
        style += "font-weight:bold;";
    if (font.Italic)
        style += "font-style:italic;";
    if (c.Color != defaultColor && c.Color != clNone && c.Color != clDefault)
        style += "background-color:" + kivra::sdk::cssColor(c.Color) + ";";
    return style;
}

// The box style is made in pieces on the stack and appended at once: whatever the control's
// numbers, colours and font (a name longer than the pieces' room, one with characters
// dropped), it is the style that appending piece by piece gives.
TEST(Sdk, BoxStyleIsWhatAppendingItPieceByPieceGives)
{
    const std::string names[] = {"Arial", "", "Courier New", "a'b\"c;d{e}f<g>h\\i\x01j", std::string(300, 'F'),
                                 std::string(240, 'G') + "';"};
    const TColor colors[] = {clNone, clDefault, clBtnFace, clWindow, clHighlight, clWhite, static_cast<TColor>(0x123456)};
    const int numbers[] = {0, 7, -12, 1234567, -2147483647};
    std::mt19937 random(8);
    const auto pick = [&random](const auto& values) { return values[random() % std::size(values)]; };
    for (int round = 0; round < 400; ++round) {
        const auto form = std::make_unique<TForm>(nullptr);
        form->SetName("Form1");
        if (round % 3 == 0) {
            auto* menu = new TMainMenu(form.get());
            form->Menu = menu;
        }
        form->Font.Name = pick(names);
        form->Font.Size = pick(numbers);
        auto* label = new TLabel(form.get());
        label->SetParent(form.get());
        label->SetBounds(pick(numbers), pick(numbers), pick(numbers), pick(numbers));
        label->Color = pick(colors);
        label->ParentFont = round % 2 == 0;
        label->Font.Name = pick(names);
        label->Font.Size = pick(numbers);
        label->Font.Color = pick(colors);
        label->Font.Bold = random() % 2 == 0;
        label->Font.Italic = random() % 2 == 0;
        const TColor defaultColor = pick(colors);
        const TFont& font = label->ParentFont ? form->Font : label->Font;

        std::vector<std::string> lines;
        const auto collect = [](void* to, const char* line, std::size_t length) {
            static_cast<std::vector<std::string>*>(to)->emplace_back(line, length);
        };
        kivra::sdk::Writer w(*label, collect, &lines);
        const std::string expected = boxStyleByPieces(*label, font, form->ClientTop(), defaultColor);
        ASSERT_EQ(w.boxStyle(*label, defaultColor), expected) << "round " << round;
        (w << "<").fontFace(*label).end();
        const std::string face = expected.substr(expected.find("font-family:"));
        ASSERT_EQ(lines.at(0), "<" + face.substr(0, face.find("pt;") + 3)) << "round " << round;
    }
}

}  // namespace
