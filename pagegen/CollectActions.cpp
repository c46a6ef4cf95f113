#include "pagegen/CollectActions.h"

#include <algorithm>

#include "hosting/VclDlls.h"
#include "pagegen/Components.h"
#include "pagegen/Json.h"
#include "pagegen/Naming.h"
#include "pagegen/ScriptString.h"

namespace kivra::pagegen {

using namespace kivra::hosting;

namespace {

void collect(TControl& form, Json& statements)
{
    if (!form.ParentCustomHint) {
        form.ParentCustomHint = true;
        return;
    }
    const std::string& name = form.Name();
    statements.push("this." + name + "__top=\"" + std::to_string(form.Top) + "px\";");
    statements.push("this." + name + "__wid=\"" + std::to_string(form.ClientWidth()) + "px\";");
    statements.push("this." + name + "__hei=\"" + std::to_string(form.ClientHeight()) + "px\";");
    // A caption with a quote or backslash must not break the statement.
    statements.push("document.title =\"" + kyScriptString(form.Caption) + "\";");

    for (int i = 0; i < form.ComponentCount(); ++i) {
        TComponent& c = *form.Components(i);
        const TKYVclDLL* dll = findVclDll(kyGetDllName(c));
        const std::vector<std::string> lines = dll ? kyPluginLines(*dll, TKySlot::action, c) : std::vector<std::string>{};
        auto* control = dynamic_cast<TControl*>(&c);
        const bool marked = control && kyHasProp(c, "ParentCustomHint") && !control->ParentCustomHint;
        if (marked)
            control->ParentCustomHint = true;
        for (const std::string& line : lines)
            statements.push(marked ? " " + line : line);
        if (control && kyIsFormClass(c)) {
            Json sub = Json::array();
            collect(*control, sub);
            for (std::size_t k = 0; k < sub.count(); ++k)
                statements.push(sub[k]);
        }
    }
}

Json snapshot(std::string_view text)
{
    Json list = Json::parseOrNull(text);
    return list.isArray() ? list : Json::array();
}

Collector currentCollector = Collector::straightforward;

}  // namespace

void kySetCollector(Collector collector)
{
    currentCollector = collector;
}

Collector kyCollector()
{
    return currentCollector;
}

std::string kyCollectActions(TControl& form)
{
    Json statements = Json::array();
    collect(form, statements);
    return statements.write();
}

std::string kyDiffActions(std::string_view before, std::string_view after)
{
    const Json b = snapshot(before);
    const Json a = snapshot(after);
    const std::size_t n = std::min(b.count(), a.count());
    std::string changed;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string was = kyLineOf(b[i]);
        const std::string now = kyLineOf(a[i]);
        if (now != was || now.starts_with("/*real*/ "))
            changed += now;
    }
    return changed;
}

}  // namespace kivra::pagegen
