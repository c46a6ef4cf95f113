#include "hosting/Writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "hosting/ClassFacts.h"
#include "hosting/Naming.h"
#include "hosting/ScriptString.h"
#include "hosting/Sdk.h"
#include "hosting/TextCoding.h"

namespace kivra::sdk {

using namespace kivra::hosting;

// The buffers of one Writer: kept from slot to slot, so that their room is made once.
struct WriterBuffers {
    std::string line;
    std::string name;
    std::string scratch;
    std::string value;
};

namespace {

// One set of buffers per Writer alive on the thread: a slot that writes through a Writer of
// its own while it is being written (a plug-in that asks another for lines) gets the next set.
struct WriterPool {
    WriterBuffers first;
    std::vector<std::unique_ptr<WriterBuffers>> more;
    std::size_t inUse = 0;
};

// Every slot of every control makes a Writer: the pool is reached through a plain pointer in
// the thread's static block (the model is loaded with the program, never later), without
// the call and the first-use test that a thread_local object would cost. It lives as long
// as the thread's last Writer may.
thread_local WriterPool* tWriterPool __attribute__((tls_model("initial-exec"))) = nullptr;

WriterBuffers& takeBuffers()
{
    if (!tWriterPool)
        tWriterPool = new WriterPool;
    WriterPool& pool = *tWriterPool;
    const std::size_t at = pool.inUse++;
    if (at == 0)
        return pool.first;
    if (at > pool.more.size())
        pool.more.push_back(std::make_unique<WriterBuffers>());
    return *pool.more[at - 1];
}

// CSS put together in a buffer on the stack and appended to its string in one piece by done():
// a box style is some twenty pieces, and an append to a string checks its room anew.
class CssText {
public:
    explicit CssText(std::string& out)
        : m_out(out)
    {
    }
    CssText(const CssText&) = delete;
    CssText& operator=(const CssText&) = delete;

    CssText& operator<<(std::string_view text)
    {
        if (text.size() > sizeof m_text - m_used) {
            m_out.append(m_text, m_used);
            m_used = 0;
            if (text.size() > sizeof m_text) {
                m_out.append(text);
                return *this;
            }
        }
        std::memcpy(m_text + m_used, text.data(), text.size());
        m_used += text.size();
        return *this;
    }
    CssText& number(long long value)
    {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }
    void done()
    {
        m_out.append(m_text, m_used);
        m_used = 0;
    }

private:
    std::string& m_out;
    char m_text[256];
    std::size_t m_used = 0;
};

void appendColor(CssText& css, TColor color)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    char text[7] = {'#'};
    std::size_t at = 1;
    for (const int shift : {4, 0, 12, 8, 20, 16})
        text[at++] = hex[(rgb >> shift) & 0xF];
    css << std::string_view(text, sizeof text);
}

// A font name cannot end the declaration or the quoted name it stands in; a name with
// nothing to drop, as most are, is copied at once.
void appendCssFontName(CssText& css, std::string_view name)
{
    const auto dropped = [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == '\'' || ch == '"' || ch == ';' || ch == '{' || ch == '}'
               || ch == '<' || ch == '>' || ch == '\\';
    };
    if (std::none_of(name.begin(), name.end(), dropped)) {
        css << name;
        return;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!dropped(name[i]))
            css << name.substr(i, 1);
    }
}

void appendFontFace(CssText& css, const TFont& font)
{
    css << "font-family:'";
    appendCssFontName(css, font.Name.get());
    css << "',sans-serif;font-size:";
    css.number(font.Size) << "pt;";
}

void appendPx(CssText& css, std::string_view property, int value)
{
    css << property;
    css.number(value) << "px;";
}

void appendBoxStyle(std::string& out, const TControl& c, TColor defaultColor)
{
    const TFont& font = shownFont(c);
    CssText css(out);
    appendPx(css, "position:absolute;left:", c.Left);
    // Top counts from the parent's client area, below a form's menu bar.
    appendPx(css, "top:", c.Parent() ? c.Top + c.Parent()->ClientTop() : c.Top.get());
    appendPx(css, "width:", c.Width);
    appendPx(css, "height:", c.Height);
    css << "box-sizing:border-box;";
    appendFontFace(css, font);
    css << "color:";
    appendColor(css, font.Color);
    css << ";";
    if (font.Bold)
        css << "font-weight:bold;";
    if (font.Italic)
        css << "font-style:italic;";
    if (c.Color != defaultColor && c.Color != clNone && c.Color != clDefault) {
        css << "background-color:";
        appendColor(css, c.Color);
        css << ";";
    }
    css.done();
}

// A caption as shown: "&&" gives "&", a single "&" (the accelerator mark) is dropped.
void appendShownCaption(std::string& out, std::string_view caption)
{
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            out += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
}

}  // namespace

std::string accessibleName(const TControl& c)
{
    if (!c.AccessibleName.empty())
        return c.AccessibleName;
    const TComponent* owner = c.Owner();
    if (!owner)
        return {};
    // Only the label's pointer is compared: a label may still point at a control freed since.
    // The class facts answer which components are labels: a cast would search the bases of
    // every component of the owner for every named control of a page.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        const auto* label = classCast<const TLabel>(owner->Components(i));
        if (label && label->FocusControl == &c) {
            std::string shown;
            appendShownCaption(shown, label->Caption);
            return shown;
        }
    }
    return {};
}

const TFont& shownFont(const TControl& c)
{
    // A control asks it of every parent up to the form whose font it shows: the form test is
    // answered once per class.
    const TControl* from = &c;
    while (from->ParentFont && from->Parent() && !classFacts(*from).formStyle)
        from = from->Parent();
    return from->Font;
}

Writer::Writer(const TComponent& c, TKyLineSink sink, void* context, ItemForm form)
    : m_component(c)
    , m_sink(sink)
    , m_context(context)
    , m_form(form)
    , m_buffers(takeBuffers())
    , m_line(m_buffers.line)
    , m_name(m_buffers.name)
{
    m_line.clear();
    m_name.clear();
}

Writer::~Writer()
{
    --tWriterPool->inUse;
}

void Writer::appendName()
{
    appendPageName(m_name, m_component);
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
    std::string& shown = m_buffers.value;
    shown.clear();
    appendShownCaption(shown, caption);
    return text(shown);
}

Writer& Writer::fontFace(const TControl& c)
{
    CssText css(m_line);
    appendFontFace(css, shownFont(c));
    css.done();
    return *this;
}

Writer& Writer::boxAttributes()
{
    m_line.append("id=\"").append(pageName()).append("\" :style=\"");
    name("sty").m_line.append("\" v-show=\"");
    name("vis").m_line += '"';
    // A tooltip, a tab order of its own or none: only a control that asks says so, so that
    // other pages stay as they were.
    const auto* shown = classCast<const TControl>(&m_component);
    if (shown && shown->ShowHint) {
        m_line.append(" :title=\"");
        name("hnt").m_line += '"';
    }
    if (const auto* control = classCast<const TWinControl>(&m_component)) {
        if (!control->TabStop)
            m_line.append(" tabindex=\"-1\"");
        else if (control->TabOrder >= 0)
            m_line.append(" tabindex=\"").append(std::to_string(control->TabOrder + 1)).append("\"");
    }
    return *this;
}

Writer& Writer::tabStop(const TControl& c)
{
    const auto* control = classCast<const TWinControl>(&c);
    if (!control || (control->TabStop && control->TabOrder < 0))
        m_line.append(" tabindex=\"0\"");
    return *this;
}

Writer& Writer::pressKeys(const TControl& c)
{
    if (!c.OnClick && !c.OnDblClick)
        return *this;
    tabStop(c);
    // Stopped, so that Enter does not also press the form's Default button.
    m_line.append(" role=\"button\" @keydown.enter.space.self.prevent.stop=\"");
    eventCall(c.OnClick ? "onclick" : "ondblclick", "0").m_line += '"';
    return *this;
}

Writer& Writer::accelerator(std::string_view caption)
{
    // "&&" is a shown "&"; the first single "&" marks the letter after it.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        const unsigned char key = static_cast<unsigned char>(caption[i + 1]);
        if (key == '&') {
            ++i;
            continue;
        }
        if (!std::isalnum(key))
            break;
        m_line.append(" aria-keyshortcuts=\"Alt+").append(1, static_cast<char>(std::toupper(key))).append("\"");
        // The page underlines the marked letter by finding it in the shown text; where the same
        // letter comes earlier ("Ad&d"), it is told which of them it is.
        int earlier = 0;
        for (std::size_t j = 0; j < i; ++j)
            earlier += std::toupper(static_cast<unsigned char>(caption[j])) == std::toupper(key);
        if (earlier > 0)
            m_line.append(" data-kivra-accel=\"").append(std::to_string(earlier)).append("\"");
        break;
    }
    return *this;
}

Writer& Writer::labelLine(const TControl& c)
{
    const std::string name = accessibleName(c);
    if (name.empty())
        return *this;
    // v-pre: the name is text, whatever braces it holds.
    m_line.append("<label v-pre class=\"kivra-sr-only\" for=\"").append(pageName()).append("\">");
    appendHtmlText(m_line, name);
    m_line.append("</label>");
    end();
    return *this;
}

Writer& Writer::ariaLabel(const TControl& c, std::string_view attribute)
{
    const std::string name = accessibleName(c);
    if (name.empty())
        return *this;
    m_line.append(" ").append(attribute).append("=\"");
    appendHtmlText(m_line, name);
    m_line += '"';
    return *this;
}

Writer& Writer::eventCall(std::string_view event, std::string_view valueScript)
{
    // appendEventCall's text, with the page name this writer already has.
    m_line.append("kyevent($event,'").append(pageName()).append("','").append(valueScript).append("','");
    m_line.append(event).append("',");
    appendEventHandle(m_line, m_component);
    m_line += ')';
    return *this;
}

Writer& Writer::eventOnItem(std::string_view event, std::string_view suffix)
{
    std::string& value = m_buffers.value;
    value.assign("this.").append(pageName()).append("__").append(suffix);
    return eventCall(event, value);
}

Writer& Writer::eventWith(std::string_view eventScript, std::string_view valueScript)
{
    m_line.append("kyevent($event,'").append(pageName()).append("',").append(valueScript) += ',';
    m_line.append(eventScript) += ',';
    appendEventHandle(m_line, m_component);
    m_line += ')';
    return *this;
}

Writer& Writer::handler(bool assigned, std::string_view domEvent, std::string_view event)
{
    if (assigned) {
        m_line.append(" @").append(domEvent).append("=\"");
        eventCall(event, "0").m_line += '"';
    }
    return *this;
}

void Writer::boxItems(const TControl& c, TColor defaultColor)
{
    boxItems(c, boxStyle(c, defaultColor));
}

void Writer::boxItems(const TControl& c, std::string_view style)
{
    item("sty").text(style).endItem();
    item("vis").boolean(c.Visible).endItem();
    // The author's text: the Hint of a form also holds what the server knows of its page.
    if (c.ShowHint)
        item("hnt").text(kivra::hosting::kyAuthorHint(c)).endItem();
}

std::string& Writer::boxStyle(const TControl& c, TColor defaultColor)
{
    std::string& style = scratch();
    appendBoxStyle(style, c, defaultColor);
    return style;
}

std::string& Writer::scratch()
{
    m_buffers.scratch.clear();
    return m_buffers.scratch;
}

}  // namespace kivra::sdk
