#include "pagegen/ProcessAfter.h"

#include <vector>

#include "client/PageBlocks.h"
#include "hosting/ClassFacts.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Components.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Json.h"
#include "pagegen/Log.h"
#include "pagegen/ScriptString.h"

namespace kivra::pagegen {

using namespace kivra::hosting;
namespace text = kivra::client::text;

namespace {

// The text between the first start marker and the first end marker; empty when either is
// missing or they stand the wrong way round.
std::string piece(std::string_view page, std::string_view start, std::string_view end)
{
    const std::size_t from = page.find(start);
    const std::size_t to = page.find(end);
    if (from == std::string_view::npos || to == std::string_view::npos || to < from + start.size())
        return {};
    return std::string(page.substr(from + start.size(), to - from - start.size()));
}

// {"m":"update","o":script} as Json writes it, without a copy of the script in a tree.
std::string updateAnswer(const std::string& script)
{
    std::string answer;
    answer.reserve(script.size() + 24);
    answer += R"({"m":"update","o":")";
    appendJsonEscaped(answer, script);
    answer += "\"}";
    return answer;
}

// The app area rebuilt from the page of the target form, as a Vue component that replaces
// the running one.
std::string componentScript(TForm& target, const PageSettings& settings)
{
    const std::string page = kyFormToPage(target, settings, PageUse::component);
    std::string script = kivra::client::blockText(text::ComponentWrapper, {
        {"STYLE", kyStyleToScript(piece(page, "<!--[style_start]-->", "<!--[style_end]-->"))},
        {"APP", piece(page, "<!--[app_start]-->", "<!--[app_end]-->")},
        {"DATA", piece(page, "/*[data_start]*/", "/*[data_end]*/")},
        {"MOUNTED", piece(page, "/*[mounted_start]*/", "/*[mounted_end]*/")},
        {"METHODS", piece(page, "/*[methods_start]*/", "/*[methods_end]*/")},
    });
    TScreen& screen = *Screen();
    for (int i = 0; i < screen.FormCount(); ++i) {
        TForm& form = *screen.Forms(i);
        if (form.Owner() == &target && form.OnMouseDown)
            script += kivra::client::blockText(text::ComponentMountedPost, {{"HANDLE", std::to_string(form.Handle())}});
    }
    return script;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return lines;
}

// The double-quoted value that follows the first attr in line; nothing when there is none.
std::optional<std::string> quotedAttribute(const std::string& line, std::string_view attr)
{
    const std::size_t at = line.find(attr);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t open = line.find('"', at + attr.size());
    if (open == std::string::npos)
        return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

std::string styleStatements(const std::string& line, const std::string& n)
{
    const std::string lower = kyLower(line);
    if (lower.starts_with("<script ")) {
        const auto address = quotedAttribute(line, "src=");
        if (!address)
            return {};
        return "var oScript" + n + " = document.createElement(\"script\");" + "oScript" + n +
               ".type = \"text/javascript\";" + "oScript" + n + ".src = \"" + kyScriptString(*address) + "\";" +
               "document.getElementsByTagName(\"head\")[0].appendChild(oScript" + n + ");";
    }
    if (lower.starts_with("<style>")) {
        const std::size_t open = lower.find("<style>") + 7;
        const std::size_t close = lower.find("</style>", open);
        const std::string css = line.substr(open, close == std::string::npos ? std::string::npos : close - open);
        // A quote in the CSS must not end the string it is placed in.
        return "var styleNode" + n + " = document.createElement(\"style\");" + "styleNode" + n + ".innerHTML=\"" +
               kyScriptString(css) + "\";" + "document.head.appendChild(styleNode" + n + ");";
    }
    if (lower.starts_with("<link ")) {
        const auto address = quotedAttribute(line, "href=");
        if (!address)
            return {};
        return "var oScript" + n + " = document.createElement(\"link\");" + "oScript" + n + ".type = \"text/css\";" +
               "oScript" + n + ".rel  = \"stylesheet\";" + "oScript" + n + ".href = \"" + kyScriptString(*address) +
               "\";" + "document.getElementsByTagName(\"head\")[0].appendChild(oScript" + n + ");";
    }
    return {};
}

}  // namespace

TControl& kyBeforeStateSource(TForm& form)
{
    // A dialog's handlers change its page as well (its closing runs the page's handler).
    if (form.Modal()) {
        if (TForm* page = PageFormOf(form))
            return *page;
    }
    TComponent* source = &form;
    if (form.Parent())
        source = kyIsFormClass(form) ? form.Owner() : form.Parent()->Owner();
    auto* control = kivra::hosting::classCast<TControl>(source);
    return control ? *control : form;
}

std::optional<std::string> ProcessAfter(TForm& form, std::string_view jaBefore, const PageSettings& settings)
{
    return ProcessAfter(form, Snapshot::fromJson(jaBefore), settings);
}

std::optional<std::string> ProcessAfter(TForm& form, const Snapshot& before, const PageSettings& settings)
{
    const Snapshot after = kyCollectSnapshot(kyBeforeStateSource(form));
    if (!(form.HelpKeyword.empty() || form.HelpKeyword == "normal" || form.HelpKeyword == "embed"))
        return std::nullopt;

    auto* ownerForm = kivra::hosting::classCast<TForm>(form.Owner());
    auto* ownerControl = kivra::hosting::classCast<TWinControl>(form.Owner());
    const bool ownerRebuild = form.Parent() && ownerControl && ownerControl->DockSite;
    if (form.ParentFont || form.DockSite || ownerRebuild) {
        form.DockSite = false;
        if (ownerRebuild)
            ownerControl->DockSite = false;
        // A form of another class rebuilds the page of the form that owns it.
        TForm& target = form.ClassName() == "TForm1" || !ownerForm ? form : *ownerForm;
        const std::string answer = updateAnswer(componentScript(target, settings));
        target.HelpFile.clear();
        return answer;
    }
    // A form was placed in the page, taken out, freed, or shown as a dialog for the first
    // time: the page is built anew, and the script the event queued runs after it.
    if (TForm* page = PageFormOf(form); page && page->PageStale()) {
        // The dialogs of the page replaced let go of the page's modal cover first.
        std::string script = "kivraCloseDialogs(this);" + componentScript(*page, settings);
        script += form.HelpFile;
        if (page != &form)
            script += page->HelpFile;
        form.HelpFile.clear();
        page->HelpFile.clear();
        return updateAnswer(script);
    }

    std::string script = kyDiffSnapshots(before, after);
    script += form.HelpFile;
    if (ownerForm && kyLower(ownerForm->ClassName()) == "tform1") {
        script += ownerForm->HelpFile;
        ownerForm->HelpFile.clear();
    } else if (TForm* page = form.Modal() ? PageFormOf(form) : nullptr; page && page != &form) {
        // What a dialog's closing queued on its page.
        script += page->HelpFile;
        page->HelpFile.clear();
    }
    form.HelpFile.clear();
    return updateAnswer(script);
}

std::string kyStyleToScript(std::string_view style)
{
    try {
        std::string script;
        const std::vector<std::string> lines = splitLines(style);
        for (std::size_t i = 0; i < lines.size(); ++i)
            script += styleStatements(kyTrim(lines[i]), std::to_string(i));
        return script;
    } catch (...) {
        logCaught("page-failure", " -> style lines not converted: " + caughtReason());
        return {};
    }
}

}  // namespace kivra::pagegen
