#include "hosting/PluginKit.h"

#include <algorithm>
#include <charconv>

#include "hosting/ClassFacts.h"
#include "hosting/Json.h"
#include "hosting/Naming.h"
#include "hosting/ScriptString.h"
#include "hosting/TextCoding.h"

namespace kivra::controls {

// The buffers of the Writers of this thread: kept, so that their room is made once. One set
// serves every plug-in, as a plug-in's sink never starts another plug-in's writer.
struct WriterBuffers {
    std::string line;
    std::string name;
    std::string scratch;
    std::string value;
};

namespace {

WriterBuffers& writerBuffers()
{
    static thread_local WriterBuffers buffers;
    return buffers;
}

void appendNumber(std::string& out, long long number)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

void appendColor(std::string& out, TColor color)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    out += '#';
    for (const int shift : {4, 0, 12, 8, 20, 16})
        out += hex[(rgb >> shift) & 0xF];
}

// cssFontName, appended: a name with nothing to drop, as most are, is copied at once.
void appendCssFontName(std::string& out, std::string_view name)
{
    const auto dropped = [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == '\'' || ch == '"' || ch == ';' || ch == '{' || ch == '}'
               || ch == '<' || ch == '>' || ch == '\\';
    };
    if (std::none_of(name.begin(), name.end(), dropped)) {
        out.append(name);
        return;
    }
    for (const char ch : name) {
        if (!dropped(ch))
            out += ch;
    }
}

void appendFontFace(std::string& out, const TFont& font)
{
    out.append("font-family:'");
    appendCssFontName(out, font.Name.get());
    out.append("',sans-serif;font-size:");
    appendNumber(out, font.Size);
    out.append("pt;");
}

void appendPx(std::string& out, std::string_view property, int value)
{
    out.append(property);
    appendNumber(out, value);
    out.append("px;");
}

void appendBoxStyle(std::string& out, const TControl& c, TColor defaultColor)
{
    const TFont& font = shownFont(c);
    appendPx(out, "position:absolute;left:", c.Left);
    appendPx(out, "top:", c.Top);
    appendPx(out, "width:", c.Width);
    appendPx(out, "height:", c.Height);
    out.append("box-sizing:border-box;");
    appendFontFace(out, font);
    out.append("color:");
    appendColor(out, font.Color);
    out += ';';
    if (font.Bold)
        out.append("font-weight:bold;");
    if (font.Italic)
        out.append("font-style:italic;");
    if (c.Color != defaultColor && c.Color != clNone && c.Color != clDefault) {
        out.append("background-color:");
        appendColor(out, c.Color);
        out += ';';
    }
}

}  // namespace

Writer::Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form)
    : Writer(c, sink, context, form, writerBuffers())
{
}

Writer::Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form, WriterBuffers& buffers)
    : m_component(c)
    , m_sink(sink)
    , m_context(context)
    , m_form(form)
    , m_line(buffers.line)
    , m_name(buffers.name)
    , m_scratch(buffers.scratch)
    , m_value(buffers.value)
{
    m_line.clear();
    m_name.clear();
}

const std::string& Writer::pageName()
{
    // Most slots (extra, tail, mounted, methods) never ask for it.
    if (m_name.empty())
        kivra::sdk::appendPageName(m_name, m_component);
    return m_name;
}

Writer& Writer::operator<<(int number)
{
    appendNumber(m_line, number);
    return *this;
}

Writer& Writer::id()
{
    m_line.append(pageName());
    return *this;
}

Writer& Writer::name(std::string_view suffix)
{
    m_line.append(pageName()).append("__").append(suffix);
    return *this;
}

Writer& Writer::text(std::string_view text)
{
    m_line += '"';
    kivra::hosting::appendScriptString(m_line, text);
    m_line += '"';
    return *this;
}

Writer& Writer::boolean(bool value)
{
    m_line.append(value ? "true" : "false");
    return *this;
}

Writer& Writer::textList(const std::vector<std::string>& texts)
{
    m_line += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            m_line += ',';
        text(texts[i]);
    }
    m_line += ']';
    return *this;
}

Writer& Writer::caption(std::string_view caption)
{
    // Most captions carry no accelerator mark and are written as they are.
    if (caption.find('&') == std::string_view::npos)
        return text(caption);
    return text(shownCaption(caption));
}

Writer& Writer::fontFace(const TControl& c)
{
    appendFontFace(m_line, shownFont(c));
    return *this;
}

Writer& Writer::boxAttributes()
{
    m_line.append("id=\"").append(pageName()).append("\" :style=\"");
    name("sty").m_line.append("\" v-show=\"");
    name("vis").m_line += '"';
    return *this;
}

Writer& Writer::eventCall(std::string_view event, std::string_view valueScript)
{
    // appendEventCall's text, with the page name this writer already has.
    m_line.append("kyevent($event,'").append(pageName()).append("','").append(valueScript).append("','");
    m_line.append(event).append("',");
    kivra::sdk::appendEventHandle(m_line, m_component);
    m_line += ')';
    return *this;
}

Writer& Writer::eventOnItem(std::string_view event, std::string_view suffix)
{
    m_value.assign("this.").append(pageName()).append("__").append(suffix);
    return eventCall(event, m_value);
}

Writer& Writer::handler(bool assigned, std::string_view domEvent, std::string_view event)
{
    if (assigned) {
        m_line.append(" @").append(domEvent).append("=\"");
        eventCall(event, "0").m_line += '"';
    }
    return *this;
}

void Writer::end()
{
    m_sink(m_context, m_line.data(), m_line.size());
    m_line.clear();
}

void Writer::lines(const Lines& lines)
{
    for (const std::string& line : lines)
        m_sink(m_context, line.data(), line.size());
}

Writer& Writer::item(std::string_view suffix)
{
    if (m_form == ItemForm::action)
        m_line.append("this.");
    name(suffix) << (m_form == ItemForm::action ? '=' : ':');
    return *this;
}

void Writer::endItem()
{
    m_line += m_form == ItemForm::action ? ';' : ',';
    end();
}

void Writer::boxItems(const TControl& c, TColor defaultColor)
{
    boxItems(c, boxStyle(c, defaultColor));
}

void Writer::boxItems(const TControl& c, std::string_view style)
{
    item("sty").text(style).endItem();
    item("vis").boolean(c.Visible).endItem();
}

std::string& Writer::boxStyle(const TControl& c, TColor defaultColor)
{
    std::string& style = scratch();
    appendBoxStyle(style, c, defaultColor);
    return style;
}

std::string& Writer::scratch()
{
    m_scratch.clear();
    return m_scratch;
}

using kivra::hosting::Json;

std::string itemName(const TComponent& c, std::string_view suffix)
{
    return kivra::hosting::kyFullName(c) + "__" + std::string(suffix);
}

std::string jsText(std::string_view text)
{
    return "\"" + kivra::hosting::kyScriptString(text) + "\"";
}

std::string jsBool(bool value)
{
    return value ? "true" : "false";
}

std::string jsTextList(const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            list += ',';
        list += jsText(texts[i]);
    }
    return list + "]";
}

std::string shownCaption(std::string_view caption)
{
    std::string shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            shown += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            shown += '&';
            ++i;
        }
    }
    return shown;
}

const TFont& shownFont(const TControl& c)
{
    // A control asks it of every parent up to the form whose font it shows: the form test is
    // answered once per class.
    const TControl* from = &c;
    while (from->ParentFont && from->Parent() && !kivra::hosting::classFacts(*from).formStyle)
        from = from->Parent();
    return from->Font;
}

namespace {

// A font name cannot end the declaration or the quoted name it stands in.
std::string cssFontName(std::string_view name)
{
    std::string clean;
    for (const char ch : name) {
        if (static_cast<unsigned char>(ch) >= 0x20 && std::string_view("'\";{}<>\\").find(ch) == std::string_view::npos)
            clean += ch;
    }
    return clean;
}

std::string px(int value)
{
    return std::to_string(value) + "px;";
}

}  // namespace

std::string fontFace(const TFont& font)
{
    return "font-family:'" + cssFontName(font.Name) + "',sans-serif;font-size:" + std::to_string(font.Size) + "pt;";
}

std::string boxStyle(const TControl& c, TColor defaultColor)
{
    const TFont& font = shownFont(c);
    std::string style = "position:absolute;left:" + px(c.Left) + "top:" + px(c.Top) + "width:" + px(c.Width)
                        + "height:" + px(c.Height) + "box-sizing:border-box;";
    style += fontFace(font);
    style += "color:" + kivra::hosting::kyColor(font.Color) + ";";
    if (font.Bold)
        style += "font-weight:bold;";
    if (font.Italic)
        style += "font-style:italic;";
    if (c.Color != defaultColor && c.Color != clNone && c.Color != clDefault)
        style += "background-color:" + kivra::hosting::kyColor(c.Color) + ";";
    return style;
}

std::string eventCall(const TComponent& c, std::string_view event, std::string_view valueScript)
{
    return kivra::sdk::eventCall(c, event, valueScript);
}

std::string clickAttribute(const TControl& c)
{
    return handlerAttribute(c, static_cast<bool>(c.OnClick), "click", "onclick");
}

std::string handlerAttribute(const TComponent& c, bool assigned, std::string_view domEvent, std::string_view event)
{
    return assigned ? " @" + std::string(domEvent) + "=\"" + eventCall(c, event, "0") + "\"" : std::string();
}

std::string dblClickAttribute(const TControl& c, std::string_view domEvent)
{
    return handlerAttribute(c, static_cast<bool>(c.OnDblClick), domEvent, "ondblclick");
}

bool readNumber(std::string_view text, int& number)
{
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && next == end && !text.empty();
}

bool readIndex(std::string_view text, int count, int& index)
{
    int value = -1;
    if (!readNumber(text, value) || value < 0 || value >= count)
        return false;
    index = value;
    return true;
}

void clickOrDblClick(TControl& c, const Event& event)
{
    if (event.name == "ondblclick")
        c.DblClick();
    else
        c.Click();
}

Items boxItems(const TControl& c, TColor defaultColor)
{
    return {{"sty", jsText(boxStyle(c, defaultColor))}, {"vis", jsBool(c.Visible)}};
}

std::string boxAttributes(const TComponent& c)
{
    return "id=\"" + kivra::hosting::kyFullName(c) + "\" :style=\"" + itemName(c, "sty") + "\" v-show=\""
           + itemName(c, "vis") + "\"";
}

Event readEvent(const std::string& message)
{
    Event event;
    const Json parsed = Json::parseOrNull(message);
    const Json& name = parsed["e"];
    if (name.isString())
        event.name = name.str();
    const Json& value = parsed["v"];
    if (!value.isNull() && !value.isContainer()) {
        const std::string raw = value.toText();
        event.hasValue = true;
        event.uploadStart = raw == "__start__";
        event.uploadEnd = raw == "__success__";
        event.value = kivra::hosting::kyUnescape(raw);
    }
    return event;
}

}  // namespace kivra::controls
