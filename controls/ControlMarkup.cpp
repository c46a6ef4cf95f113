/*
 * Builds the markup and script text of controls: Vue item names, JavaScript literals, inline CSS
 * for a control's box and font, and event-handler attributes. It also parses the events and
 * numbers that the page posts back. boxAttributes binds an element to the "sty" and "vis" items
 * whose values boxItems supplies, and both derive their names through itemName. readEvent,
 * readNumber and readIndex turn posted messages into values that a plug-in's eventOf can use.
 */
#include "controls/ControlMarkup.h"

#include <charconv>

#include "pagegen/Json.h"
#include "pagegen/Naming.h"
#include "pagegen/ScriptString.h"
#include "pagegen/TextCoding.h"

namespace kivra::controls {

using kivra::pagegen::Json;

std::string itemName(const TComponent& c, std::string_view suffix)
{
    // The suffix "sty" gives the control's full name followed by "__sty", the same name that
    // boxAttributes binds.
    return kivra::pagegen::kyFullName(c) + "__" + std::string(suffix);
}

std::string jsText(std::string_view text)
{
    return "\"" + kivra::pagegen::kyScriptString(text) + "\"";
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

// A single '&' marks an accelerator and is dropped, and "&&" gives a literal '&'. For example,
// "Save && &Exit" is shown as "Save & Exit", and a lone trailing '&' disappears.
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
    const TControl* from = &c;
    // Walks up through parents while ParentFont is set and a parent exists, stopping at a control
    // that has a FormStyle property.
    while (from->ParentFont && from->Parent() && !from->HasProperty("FormStyle"))
        from = from->Parent();
    return from->Font;
}

namespace {

// A font name cannot end the declaration or the quoted name it stands in.
std::string cssFontName(std::string_view name)
{
    std::string clean;
    for (const char ch : name) {
        // Drops control characters and any character that could close the quote, declaration, rule
        // or tag.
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
    // For Left 10 and Top 20, the style begins "position:absolute;left:10px;top:20px;".
    std::string style = "position:absolute;left:" + px(c.Left) + "top:" + px(c.Top) + "width:" + px(c.Width)
                        + "height:" + px(c.Height) + "box-sizing:border-box;";
    style += fontFace(font);
    style += "color:" + kivra::pagegen::kyColor(font.Color) + ";";
    if (font.Bold)
        style += "font-weight:bold;";
    if (font.Italic)
        style += "font-style:italic;";
    // A background is written only when the color differs from the control's default and is
    // neither clNone nor clDefault.
    if (c.Color != defaultColor && c.Color != clNone && c.Color != clDefault)
        style += "background-color:" + kivra::pagegen::kyColor(c.Color) + ";";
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
    // Returns an empty string when no handler is assigned, so the page gets no listener and posts
    // nothing.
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
    // The whole text must be a number, so "12x" and "" are rejected; from_chars accepts a leading
    // '-'.
    return error == std::errc() && next == end && !text.empty();
}

bool readIndex(std::string_view text, int count, int& index)
{
    int value = -1;
    // Accepts only 0 to count-1; with count 8 that is 0 to 7. On failure, index is left unchanged.
    if (!readNumber(text, value) || value < 0 || value >= count)
        return false;
    index = value;
    return true;
}

void clickOrDblClick(TControl& c, const Event& event)
{
    // Any event name other than "ondblclick" counts as a click.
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
    return "id=\"" + kivra::pagegen::kyFullName(c) + "\" :style=\"" + itemName(c, "sty") + "\" v-show=\""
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
    // Only a scalar value sets hasValue; an array or object value is ignored.
    if (!value.isNull() && !value.isContainer()) {
        const std::string raw = value.toText();
        event.hasValue = true;
        // The upload markers are compared against the raw text, before it is unescaped.
        event.uploadStart = raw == "__start__";
        event.uploadEnd = raw == "__success__";
        event.value = kivra::pagegen::kyUnescape(raw);
    }
    return event;
}

}  // namespace kivra::controls
