#include "pagegen/FormToHtml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/PageBlocks.h"
#include "hosting/Sdk.h"
#include "hosting/VclDlls.h"
#include "pagegen/ClassFacts.h"
#include "pagegen/Components.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/ScriptString.h"
#include "pagegen/TextCoding.h"

namespace kivra::pagegen {

using namespace kivra::hosting;
namespace text = kivra::client::text;
using kivra::client::blockItems;
using kivra::client::blockText;
using kivra::client::appendFilled;
using kivra::client::TokenValues;

namespace {

using Lines = std::vector<std::string>;

std::string htmlTextOf(std::string_view text)
{
    std::string out;
    appendHtmlText(out, text);
    return out;
}

// The values of the page placeholders, read once per page.
class Placeholders {
public:
    Placeholders(TForm& form, const PageSettings& settings)
        : m_values{{
              // Text of the title element: a caption holding "</title>" or "&lt;" must stay text.
              {"[!caption!]", htmlTextOf(form.Caption)},
              {"[!classname!]", form.ClassName()},
              {"[!handle!]", std::to_string(form.Handle())},
              {"[!shuntflag!]", std::to_string(settings.shuntFlag)},
              {"[!resource!]", settings.resourceBase},
          }}
    {
    }

    // Appends text with its placeholders replaced. One pass, so that a caption holding a
    // placeholder is not filled in turn; a placeholder never spans two entries of a page, so
    // its parts may be filled one by one.
    void appendFilled(std::string& to, std::string_view text) const
    {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t open = text.find("[!", pos);
            if (open == std::string_view::npos) {
                to.append(text.substr(pos));
                break;
            }
            to.append(text.substr(pos, open - pos));
            pos = open + 2;
            const auto* match = std::find_if(m_values.begin(), m_values.end(), [&](const auto& value) {
                return text.substr(open, value.first.size()) == value.first;
            });
            if (match == m_values.end()) {
                to.append("[!");
            } else {
                to.append(match->second);
                pos = open + match->first.size();
            }
        }
    }

private:
    std::array<std::pair<std::string_view, std::string>, 5> m_values;
};

// Part of a page as it is sent: each entry trimmed at both ends, every line break inside it
// (a bare CR or LF included) made CR LF, and ended by CR LF. Written as the generator goes,
// so that the page is not kept twice, once as lines and once as text. Its placeholders are
// filled as the parts are joined: one scan of the page's few "[" costs less than a look
// into every line as it is written.
class PagePart final : public PluginLineTaker {
public:
    void add(std::string_view entry) { appendEntry(m_text, entry); }
    void add(const Lines& lines)
    {
        for (const std::string& line : lines)
            add(line);
    }
    // The entries of a page block with its tokens replaced; the values are borrowed for the call.
    void addBlock(std::string_view block, std::initializer_list<std::pair<std::string_view, std::string_view>> values = {})
    {
        for (const BlockItem& item : blockItemsAsSent(block)) {
            if (item.hasToken) {
                const TokenValues tokens(values.begin(), values.size());
                if (!item.filled || !item.filledWith(tokens))
                    item.fill(tokens, m_filling);
                m_text.append(item.filledText);
            } else {
                m_text.append(item.text);
            }
        }
    }
    // The lines of dll's slot for c, handed straight into the part (kyTakePluginLines).
    void addSlot(const TKYVclDLL& dll, TKySlot slot, TComponent& c) { kyTakePluginLines(dll, slot, c, *this); }
    void take(std::string_view line) override { add(line); }
    std::size_t mark() const override { return m_text.size(); }
    void dropAfter(std::size_t mark) override { m_text.resize(mark); }
    std::size_t size() const { return m_text.size(); }
    void clear(std::size_t keptRoom)
    {
        if (m_text.capacity() > keptRoom)
            std::string().swap(m_text);
        m_text.clear();
    }
    const std::string& text() const { return m_text; }

private:
    // An entry of a page block: as it is sent when it holds no token, else as written.
    struct BlockItem {
        std::string text;
        bool hasToken = false;

        // An entry with tokens, as sent when last filled, and the values it was filled with:
        // most are the same page after page (an app's names, colours and sizes, the locale's
        // texts), and the entry is then copied as it was instead of filled again.
        mutable bool filled = false;
        mutable std::vector<std::pair<std::string, std::string>> filledValues;
        mutable std::string filledText;

        bool filledWith(TokenValues values) const
        {
            return std::equal(filledValues.begin(), filledValues.end(), values.begin(), values.end(),
                              [](const auto& kept, const auto& given) {
                                  return kept.first == given.first && kept.second == given.second;
                              });
        }
        void fill(TokenValues values, std::string& scratch) const
        {
            scratch.clear();
            appendFilled(scratch, text, values);
            filledText.clear();
            appendEntry(filledText, scratch);
            filledValues.assign(values.begin(), values.end());
            filled = true;
        }
    };

    static void appendEntry(std::string& to, std::string_view entry)
    {
        entry = trimmed(entry);
        while (!entry.empty()) {
            const std::size_t brk = lineBreak(entry);
            if (brk == std::string_view::npos) {
                to.append(entry);
                break;
            }
            to.append(entry.substr(0, brk)).append("\r\n");
            const bool crLf = entry[brk] == '\r' && brk + 1 < entry.size() && entry[brk + 1] == '\n';
            entry.remove_prefix(brk + (crLf ? 2 : 1));
        }
        to.append("\r\n");
    }
    // The first CR or LF; two memchr scans are far quicker than find_first_of, which tests
    // every character against the set.
    static std::size_t lineBreak(std::string_view text)
    {
        const auto* cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
        const std::size_t upTo = cr ? static_cast<std::size_t>(cr - text.data()) : text.size();
        const auto* lf = static_cast<const char*>(std::memchr(text.data(), '\n', upTo));
        if (lf)
            return static_cast<std::size_t>(lf - text.data());
        return cr ? upTo : std::string_view::npos;
    }
    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
            text.remove_prefix(1);
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
            text.remove_suffix(1);
        return text;
    }
    // Most of a page is fixed text: its entries are made ready to send once per block.
    static const std::vector<BlockItem>& blockItemsAsSent(std::string_view block)
    {
        static std::map<const char*, std::vector<BlockItem>> ready;
        auto [it, added] = ready.try_emplace(block.data());
        if (added) {
            for (const std::string& item : blockItems(block)) {
                BlockItem sent;
                sent.hasToken = item.find("@@") != std::string::npos;
                if (sent.hasToken)
                    sent.text = item;
                else
                    appendEntry(sent.text, item);
                it->second.push_back(std::move(sent));
            }
        }
        return it->second;
    }

    std::string m_text;
    // An entry of a block as its tokens are filled, kept for the next one.
    std::string m_filling;
};

// The five working parts; data, mounted and methods are appended to the page at the end,
// the extra lines go in right after the entry that follows the resource tags (the style
// start marker, or the first head extra).
struct PageLists {
    PagePart page;
    PagePart data;
    PagePart extra;
    // The extra lines, each once whatever its letter case.
    class Extras final : public PluginLineTaker {
    public:
        explicit Extras(PagePart& part)
            : m_part(part)
        {
        }
        void take(std::string_view line) override
        {
            // Mostly the line of a class met before, written the same way.
            for (const Seen& known : m_seen) {
                if (known.line == line || asciiEqualNoCase(known.line, line))
                    return;
            }
            m_seen.push_back({std::string(line), m_part.size()});
            m_part.add(line);
        }
        std::size_t mark() const override { return m_seen.size(); }
        void dropAfter(std::size_t mark) override
        {
            if (mark >= m_seen.size())
                return;
            m_part.dropAfter(m_seen[mark].at);
            m_seen.resize(mark);
        }
        void clear() { m_seen.clear(); }

    private:
        struct Seen {
            std::string line;
            std::size_t at;  // where its text starts in the part
        };
        PagePart& m_part;
        std::vector<Seen> m_seen;
    };
    Extras extras{extra};
    PagePart mounted;
    PagePart methods;

    PageLists() = default;
    PageLists(const PageLists&) = delete;
    PageLists& operator=(const PageLists&) = delete;
    // Empties every part for the next page, keeping its room unless a very large page made it.
    void clear()
    {
        for (PagePart PageLists::*part : kParts)
            (this->*part).clear(kKeptRoom);
        extras.clear();
    }

private:
    static constexpr std::size_t kKeptRoom = 1 << 20;
    static constexpr PagePart PageLists::*kParts[] = {&PageLists::page, &PageLists::data, &PageLists::extra,
                                                      &PageLists::mounted, &PageLists::methods};
};

// The working parts of a page, kept from one page to the next with the room they grew to:
// parts taken afresh cost an allocation each, and a copy each time one outgrows its room.
// A page built while another is takes a set of its own.
class HeldPageLists {
public:
    HeldPageLists()
    {
        Pool& pool = pageListsPool();
        if (pool.inUse == pool.lists.size())
            pool.lists.push_back(std::make_unique<PageLists>());
        m_lists = pool.lists[pool.inUse++].get();
    }
    ~HeldPageLists()
    {
        m_lists->clear();
        --pageListsPool().inUse;
    }
    HeldPageLists(const HeldPageLists&) = delete;
    HeldPageLists& operator=(const HeldPageLists&) = delete;
    PageLists& operator*() const { return *m_lists; }

private:
    // Sets of parts, the first inUse of them held by the pages being built, the innermost last.
    struct Pool {
        std::vector<std::unique_ptr<PageLists>> lists;
        std::size_t inUse = 0;
    };
    static Pool& pageListsPool()
    {
        thread_local Pool pool;
        return pool;
    }
    PageLists* m_lists;
};

// A running timer moves to the browser; DesignInfo 1 marks it as running there.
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
    lists.mounted.addBlock(text::TimerBlock, {
        {"STOP", interval},
        {"START", interval},
        {"HANDLE", embeddedForm ? std::to_string(embeddedForm->Handle()) : std::string("[!handle!]")},
        {"TIMER", embeddedForm ? fullName : timer.Name()},
        {"INTERVAL", std::to_string(timer.Interval)},
    });
    // It runs, in the page: Enabled reads so until the app stops it.
    timer.DesignInfo = 1;
    timer.Enabled = true;
}

void addMainMenu(TComponent& menu, PageLists& lists)
{
    const TKYVclDLL* dll = kyFindPlugin(menu);
    if (!dll)
        return;
    lists.page.addSlot(*dll, TKySlot::head, menu);
    lists.page.addSlot(*dll, TKySlot::tail, menu);
    lists.data.addSlot(*dll, TKySlot::data, menu);
}

// Main menus, popup menus and timers that a form owns; embeddedForm is null for the page's own form.
void addOwnedComponents(TComponent& owner, PageLists& lists, TWinControl* embeddedForm)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        TComponent& c = *owner.Components(i);
        const std::string& className = classFacts(c).className;
        // A popup menu is written as a main menu is: its list waits hidden in the page.
        if (className == "TMainMenu" || className == "TPopupMenu") {
            addMainMenu(c, lists);
        } else if (className == "TTimer") {
            if (auto* timer = classCast<TTimer>(&c))
                addTimer(*timer, lists, embeddedForm);
        }
    }
}

void walkControl(TControl& control, PageLists& lists)
{
    const ClassFacts& facts = classFacts(control);
    const TKYVclDLL* dll = facts.formClass ? findVclDll("kytform.dll") : kyFindPlugin(control);
    if (!dll)
        return;
    kyTakePluginLines(*dll, TKySlot::extra, control, lists.extras);
    lists.page.addSlot(*dll, TKySlot::head, control);
    if (facts.container) {
        // A failing child or owned component ends this container's inner part only.
        try {
            if (auto* container = classCast<TWinControl>(&control)) {
                for (int i = 0; i < container->ControlCount(); ++i)
                    walkControl(*container->Controls(i), lists);
                if (facts.windowMenu)
                    addOwnedComponents(control, lists, container);
            }
        } catch (...) {
            logCaught("page-failure", " -> inner part of " + control.Name() + " left out: " + caughtReason());
        }
    }
    lists.page.addSlot(*dll, TKySlot::tail, control);
    lists.data.addSlot(*dll, TKySlot::data, control);
    lists.mounted.addSlot(*dll, TKySlot::mounted, control);
    lists.methods.addSlot(*dll, TKySlot::methods, control);
}

// True when text holds quoted, in any letter case (hint keys ignore case).
bool holdsQuotedNoCase(std::string_view text, std::string_view quoted)
{
    const auto same = [](char a, char b) { return asciiLowerChar(a) == asciiLowerChar(b); };
    return std::search(text.begin(), text.end(), quoted.begin(), quoted.end(), same) != text.end();
}

// The form's hint properties as far as the page shell reads them ("head" and "height"). The
// author's hint is parsed only when its text can hold one of these keys (spelt out in quotes
// in any letter case, or written with an escape) or the server keeps one of them.
Json shellHint(const TForm& form)
{
    const std::string_view text = kyAuthorHint(form);
    if (text.find('\\') == std::string_view::npos && !holdsQuotedNoCase(text, "\"head\"")
        && !holdsQuotedNoCase(text, "\"height\"") && !kyKeepsProp(form, "head") && !kyKeepsProp(form, "height"))
        return Json::object();
    return kyGetProps(form);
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

// Puts the page of form together; when a shunt flag is given, its placeholders are filled as
// its parts are joined.
// The page; its placeholders are filled when filled is set.
std::string buildPage(TForm& form, PageUse use, const PageSettings& settings, bool filled)
{
    // The forms it holds now are those of its page.
    form.PageBuilt();
    const HeldPageLists held;
    PageLists& lists = *held;
    std::optional<Placeholders> placeholders;
    if (filled)
        placeholders.emplace(form, settings);
    const bool coloured = form.TransparentColor;
    // A form aligned to its page needs the page's size, which the start-up post and the
    // resize listener report, as they do for a form with OnMouseUp.
    const bool hasMouseUp = static_cast<bool>(form.OnMouseUp) || form.Align != kivra::hosting::alNone;
    const bool hasMouseDown = static_cast<bool>(form.OnMouseDown);
    const std::string name = form.Name();
    const std::string formColor = kyColor(form.Color);
    const std::string coverColor = kyColor(form.TransparentColorValue);

    const bool english = settings.locale == PageLocale::en;
    lists.page.addBlock(text::PageHead, {{"LANG", english ? "en" : "zh-CN"}});
    const Json hint = shellHint(form);
    lists.page.addBlock(text::BodyOpening, {{"COLOR", coloured ? coverColor : formColor}});
    lists.page.addBlock(text::LoadingCover, {
        {"COLOR", coloured ? coverColor : std::string("#fff")},
        {"HIDDEN", form.DockSite || !hasMouseUp ? "display:none;" : ""},
    });
    lists.page.addBlock(text::ResourceTags);
    // Element-UI speaks Chinese unless told otherwise.
    if (english) {
        lists.page.addBlock(text::LocaleScript, {
            {"LOCALE_SCRIPT", englishElementTexts()}, {"LOCALE", "en"},
        });
    }
    // The plug-ins' extra lines go in after the first entry that follows the resource tags.
    Lines afterHead;
    const Json& head = hint["head"];
    if (head.isArray()) {
        for (std::size_t i = 0; i < head.count(); ++i)
            afterHead.push_back(kyLineOf(head[i]));
    }
    for (const std::string& item : blockItems(text::StyleMarkers))
        afterHead.push_back(item);
    lists.page.add(afterHead.front());
    const std::size_t extraAt = lists.page.size();
    for (std::size_t i = 1; i < afterHead.size(); ++i)
        lists.page.add(afterHead[i]);
    // The heading shows the caption as text: a "<" or "&" in it is no markup.
    std::string heading;
    appendHtmlText(heading, form.Caption);
    lists.page.addBlock(coloured ? text::AppOpeningColoured : text::AppOpeningWhite, {
        {"OVERFLOW", form.VertScrollBar.Visible ? "overflow-x:hidden;overflow-y:auto;" : "overflow:hidden;"},
        {"COLOR", formColor},
        {"NAME", name},
        {"KEYS", kivra::sdk::defaultKeyAttributes(form)},
        {"CAPTION", heading},
    });
    lists.page.addBlock(text::AppFixtures);

    const std::string top = std::to_string(form.Top);
    std::string height = hint["height"].isNull() ? std::string() : hint["height"].toText();
    if (height.empty())
        height = std::to_string(form.Height);
    lists.data.addBlock(text::InputDialog);
    lists.data.addBlock(text::ScriptOpening, {
        {"PROFILE_PROMPT", english ? "Get your nickname, avatar, region and gender" : "获取你的昵称、头像、地区及性别"},
    });
    lists.data.addBlock(text::FormSizeData, {
        {"NAME", name}, {"TOP", top}, {"WIDTH", std::to_string(form.Width)}, {"HEIGHT", height},
    });

    lists.methods.addBlock(text::MethodsOpening, {{"NAME", name}});

    lists.mounted.addBlock(text::MountedOpening);
    // A rebuilt app area is no new page: reporting its start again would have a form that is
    // rebuilt after every event rebuild itself for ever.
    if (hasMouseUp && use == PageUse::page) {
        lists.mounted.addBlock(text::StartupPost, {
            {"LATE_MOUNTED", hasMouseDown ? blockText(text::LateMountedPost) : std::string()},
        });
    }
    lists.mounted.addBlock(text::UnloadListener);
    if (!form.HelpFile.empty())
        lists.mounted.add(form.HelpFile);

    for (int i = 0; i < form.ControlCount(); ++i)
        walkControl(*form.Controls(i), lists);
    addOwnedComponents(form, lists, nullptr);

    lists.data.addBlock(text::DataTail, {{"TOP", top}});

    if (form.OnHelp)
        lists.mounted.addBlock(text::ScrollListener);
    if (hasMouseUp)
        lists.mounted.addBlock(text::ResizeListener);
    if (!form.AlphaBlend) {
        lists.mounted.addBlock(text::Heartbeat, {
            {"NAME", name}, {"DISCONNECT", kyScriptString(settings.disconnect)},
        });
    }
    // What the page shows when the server stays away past the reconnect window, with or
    // without a heartbeat.
    lists.mounted.addBlock(text::DisconnectNotice, {
        {"DISCONNECT", kyScriptString(settings.disconnect)}, {"AFTER_MS", std::to_string(settings.disconnectAfterMs)},
    });
    if (hasMouseDown && !hasMouseUp)
        lists.mounted.addBlock(text::LateMountedPost);
    lists.mounted.addBlock(text::MountedClosing);

    lists.methods.addBlock(text::MethodsTail);
    lists.methods.addBlock(text::PageEnd);

    const std::string_view opening = lists.page.text();
    const std::string_view parts[] = {
        opening.substr(0, extraAt), lists.extra.text(), opening.substr(extraAt),
        lists.data.text(), lists.mounted.text(), lists.methods.text(),
    };
    const std::size_t joined =
        opening.size() + lists.extra.size() + lists.data.size() + lists.mounted.size() + lists.methods.size();
    std::string page;
    // With room for values longer than their placeholders (a resource address, a caption), so
    // that filling them does not move the page to a larger buffer while it is joined.
    page.reserve(placeholders ? joined + joined / 16 : joined);
    if (placeholders) {
        for (const std::string_view part : parts)
            placeholders->appendFilled(page, part);
    } else {
        for (const std::string_view part : parts)
            page.append(part);
    }
    return page;
}

}  // namespace

std::string kyFormToHtml(TForm& form, PageUse use, const PageSettings& settings)
{
    return buildPage(form, use, settings, false);
}

std::string kyFormToPage(TForm& form, const PageSettings& settings, PageUse use)
{
    return buildPage(form, use, settings, true);
}

std::string kyFillPlaceholders(std::string_view page, TForm& form, const PageSettings& settings)
{
    std::string filled;
    filled.reserve(page.size());
    Placeholders(form, settings).appendFilled(filled, page);
    return filled;
}

}  // namespace kivra::pagegen
