#include "pagegen/FormToHtml.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/PageBlocks.h"
#include "hosting/VclDlls.h"
#include "pagegen/Components.h"
#include "pagegen/Globals.h"
#include "pagegen/Naming.h"
#include "pagegen/ScriptString.h"
#include "pagegen/TextCoding.h"

namespace kivra::pagegen {

using namespace kivra::hosting;
namespace text = kivra::client::text;
using kivra::client::blockEntries;
using kivra::client::blockText;

namespace {

using Lines = std::vector<std::string>;

// The five working lists; data, mounted and methods are appended to the page at the end,
// the extra lines go in right after the line that follows the resource tags (the style
// start marker, or the first head extra).
struct PageLists {
    Lines page;
    Lines data;
    Lines extra;
    Lines mounted;
    Lines methods;
};

void append(Lines& to, Lines lines)
{
    for (std::string& line : lines)
        to.push_back(std::move(line));
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && kyLower(a) == kyLower(b);
}

void addExtra(Lines& extra, const std::string& line)
{
    for (const std::string& known : extra) {
        if (equalsIgnoringCase(known, line))
            return;
    }
    extra.push_back(line);
}

// A running timer moves to the browser; DesignInfo 1 remembers it for later pages.
void addTimer(TTimer& timer, PageLists& lists, TWinControl* embeddedForm)
{
    if (!timer.Enabled && timer.DesignInfo != 1) {
        timer.DesignInfo = 0;
        return;
    }
    // The interval is stopped under the name it was started with, so that a rebuilt page
    // replaces its timers instead of adding to them.
    const std::string fullName = kyFullName(timer);
    const std::string interval = embeddedForm ? fullName : kyLower(timer.Name());
    append(lists.mounted, blockEntries(text::TimerBlock, {
        {"STOP", interval},
        {"START", interval},
        {"HANDLE", embeddedForm ? std::to_string(embeddedForm->Handle()) : std::string("[!handle!]")},
        {"TIMER", embeddedForm ? fullName : timer.Name()},
        {"INTERVAL", std::to_string(timer.Interval)},
    }));
    timer.Enabled = false;
    timer.DesignInfo = 1;
}

void addMainMenu(TComponent& menu, PageLists& lists)
{
    const TKYVclDLL* dll = findVclDll(kyGetDllName(menu));
    if (!dll)
        return;
    append(lists.page, kyPluginLines(dll->GetHead, menu));
    append(lists.page, kyPluginLines(dll->GetTail, menu));
    append(lists.data, kyPluginLines(dll->GetData, menu));
}

// Main menus and timers that a form owns; embeddedForm is null for the page's own form.
void addOwnedComponents(TComponent& owner, PageLists& lists, TWinControl* embeddedForm)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        TComponent& c = *owner.Components(i);
        const std::string className = c.ClassName();
        if (className == "TMainMenu") {
            addMainMenu(c, lists);
        } else if (className == "TTimer") {
            if (auto* timer = dynamic_cast<TTimer*>(&c))
                addTimer(*timer, lists, embeddedForm);
        }
    }
}

void walkControl(TControl& control, PageLists& lists)
{
    const std::string key = kyIsFormClass(control) ? std::string("kytform.dll") : kyGetDllName(control);
    const TKYVclDLL* dll = findVclDll(key);
    if (!dll)
        return;
    for (const std::string& line : kyPluginLines(dll->GetExtra, control))
        addExtra(lists.extra, line);
    append(lists.page, kyPluginLines(dll->GetHead, control));
    if (kyIsContainer(control)) {
        // A failing child or owned component ends this container's inner part only.
        try {
            if (auto* container = dynamic_cast<TWinControl*>(&control)) {
                for (int i = 0; i < container->ControlCount(); ++i)
                    walkControl(*container->Controls(i), lists);
                if (kyHasProp(control, "WindowMenu"))
                    addOwnedComponents(control, lists, container);
            }
        } catch (...) {
        }
    }
    append(lists.page, kyPluginLines(dll->GetTail, control));
    append(lists.data, kyPluginLines(dll->GetData, control));
    append(lists.mounted, kyPluginLines(dll->GetMount, control));
    append(lists.methods, kyPluginLines(dll->GetMethods, control));
}

// Element-UI's English texts as a script of trimmed lines, made once.
const std::string& englishElementTexts()
{
    static const std::string script = [] {
        std::string out;
        std::size_t pos = 0;
        const std::string_view source = text::ElementLocaleEn;
        while (pos < source.size()) {
            std::size_t end = source.find('\n', pos);
            if (end == std::string_view::npos)
                end = source.size();
            const std::string line = kyTrim(std::string(source.substr(pos, end - pos)));
            pos = end + 1;
            if (line.empty())
                continue;
            if (!out.empty())
                out += "\r\n";
            out += line;
        }
        return out;
    }();
    return script;
}

// Appends text with every line break inside it, a bare CR or LF included, made CR LF.
void appendWithCrLf(std::string& page, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            page += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            page += c;
        }
    }
}

}  // namespace

std::string kyFormToHtml(TForm& form, PageUse use)
{
    PageLists lists;
    const bool coloured = form.TransparentColor;
    // A form aligned to its page needs the page's size, which the start-up post and the
    // resize listener report, as they do for a form with OnMouseUp.
    const bool hasMouseUp = static_cast<bool>(form.OnMouseUp) || form.Align != kivra::hosting::alNone;
    const bool hasMouseDown = static_cast<bool>(form.OnMouseDown);
    const std::string name = form.Name();
    const std::string formColor = kyColor(form.Color);
    const std::string coverColor = kyColor(form.TransparentColorValue);

    const bool english = pageLocale() == PageLocale::en;
    append(lists.page, blockEntries(text::PageHead, {{"LANG", english ? "en" : "zh-CN"}}));
    const Json hint = kyGetProps(form);
    append(lists.page, blockEntries(text::BodyOpening, {{"COLOR", coloured ? coverColor : formColor}}));
    append(lists.page, blockEntries(text::LoadingCover, {
        {"COLOR", coloured ? coverColor : std::string("#fff")},
        {"HIDDEN", form.DockSite || !hasMouseUp ? "display:none;" : ""},
    }));
    append(lists.page, blockEntries(text::ResourceTags));
    // Element-UI speaks Chinese unless told otherwise.
    if (english) {
        append(lists.page, blockEntries(text::LocaleScript, {
            {"LOCALE_SCRIPT", englishElementTexts()}, {"LOCALE", "en"},
        }));
    }
    const std::size_t headEnd = lists.page.size();

    const Json& head = hint["head"];
    if (head.isArray()) {
        for (std::size_t i = 0; i < head.count(); ++i)
            lists.page.push_back(kyLineOf(head[i]));
    }
    append(lists.page, blockEntries(text::StyleMarkers));
    append(lists.page, blockEntries(coloured ? text::AppOpeningColoured : text::AppOpeningWhite, {
        {"OVERFLOW", form.VertScrollBar.Visible ? "overflow-x:hidden;overflow-y:auto;" : "overflow:hidden;"},
        {"COLOR", formColor},
        {"NAME", name},
    }));
    append(lists.page, blockEntries(text::AppFixtures));

    const std::string top = std::to_string(form.Top);
    std::string height = kyGetProp(form, "height");
    if (height.empty())
        height = std::to_string(form.Height);
    append(lists.data, blockEntries(text::InputDialog));
    append(lists.data, blockEntries(text::ScriptOpening, {
        {"PROFILE_PROMPT", english ? "Get your nickname, avatar, region and gender" : "获取你的昵称、头像、地区及性别"},
    }));
    append(lists.data, blockEntries(text::FormSizeData, {
        {"NAME", name}, {"TOP", top}, {"WIDTH", std::to_string(form.Width)}, {"HEIGHT", height},
    }));

    append(lists.methods, blockEntries(text::MethodsOpening, {{"NAME", name}}));

    append(lists.mounted, blockEntries(text::MountedOpening));
    // A rebuilt app area is no new page: reporting its start again would have a form that is
    // rebuilt after every event rebuild itself for ever.
    if (hasMouseUp && use == PageUse::page) {
        append(lists.mounted, blockEntries(text::StartupPost, {
            {"LATE_MOUNTED", hasMouseDown ? blockText(text::LateMountedPost) : std::string()},
        }));
    }
    append(lists.mounted, blockEntries(text::UnloadListener));
    if (!form.HelpFile.empty())
        lists.mounted.push_back(form.HelpFile);

    for (int i = 0; i < form.ControlCount(); ++i)
        walkControl(*form.Controls(i), lists);
    addOwnedComponents(form, lists, nullptr);

    append(lists.data, blockEntries(text::DataTail, {{"TOP", top}}));

    lists.page.insert(lists.page.begin() + static_cast<std::ptrdiff_t>(std::min(headEnd + 1, lists.page.size())),
                      lists.extra.begin(), lists.extra.end());
    append(lists.page, std::move(lists.data));

    if (form.OnHelp)
        append(lists.mounted, blockEntries(text::ScrollListener));
    if (hasMouseUp)
        append(lists.mounted, blockEntries(text::ResizeListener));
    if (!form.AlphaBlend) {
        append(lists.mounted, blockEntries(text::Heartbeat, {
            {"NAME", name}, {"DISCONNECT", kyScriptString(disconnectText())},
        }));
    }
    if (hasMouseDown && !hasMouseUp)
        append(lists.mounted, blockEntries(text::LateMountedPost));
    append(lists.mounted, blockEntries(text::MountedClosing));
    append(lists.page, std::move(lists.mounted));

    append(lists.methods, blockEntries(text::MethodsTail));
    append(lists.methods, blockEntries(text::PageEnd));
    append(lists.page, std::move(lists.methods));

    std::string page;
    for (const std::string& line : lists.page) {
        appendWithCrLf(page, kyTrim(line));
        page += "\r\n";
    }
    return page;
}

std::string kyFillPlaceholders(std::string_view page, TForm& form, int shuntFlag)
{
    // One pass, so that a caption holding a placeholder is not filled in turn.
    const std::pair<std::string_view, std::string> values[] = {
        {"[!caption!]", form.Caption},
        {"[!classname!]", form.ClassName()},
        {"[!handle!]", std::to_string(form.Handle())},
        {"[!shuntflag!]", std::to_string(shuntFlag)},
        {"[!resource!]", currentResourceBase()},
    };
    std::string filled;
    filled.reserve(page.size());
    std::size_t pos = 0;
    while (pos < page.size()) {
        const std::size_t open = page.find("[!", pos);
        if (open == std::string_view::npos) {
            filled.append(page.substr(pos));
            break;
        }
        filled.append(page.substr(pos, open - pos));
        pos = open + 2;
        filled.append("[!");
        for (const auto& [placeholder, value] : values) {
            if (page.substr(open, placeholder.size()) == placeholder) {
                filled.resize(filled.size() - 2);
                filled.append(value);
                pos = open + placeholder.size();
                break;
            }
        }
    }
    return filled;
}

}  // namespace kivra::pagegen
