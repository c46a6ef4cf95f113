/*
 * Works out a component class's facts once per dynamic type and caches them in a PerClass table
 * keyed by typeid. Each fact comes from published names, class-chain names or dynamic_cast. The
 * plug-in pointer is looked up lazily and looked up again whenever the table generation reported
 * by vclTableGeneration changes.
 */
#include "hosting/ClassFacts.h"

#include <exception>
#include <typeinfo>

#include "hosting/PerClass.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

namespace {

// A published name that cannot be read counts as absent, as the plug-in key falls back to
// the plain class key when reading properties raises.
bool publishes(const TComponent& c, std::string_view name)
{
    try {
        return c.HasProperty(name);
    } catch (const std::exception&) {
        return false;
    }
}

bool containerChain(const TComponent& c)
{
    // The first chain entry is skipped; the first of TWinControl, TControl or TGraphicControl
    // after it decides.
    const auto chain = c.ClassChain();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (chain[i] == "TWinControl")
            return true;
        if (chain[i] == "TControl" || chain[i] == "TGraphicControl")
            return false;
    }
    return false;
}

ClassFacts factsOf(const TComponent& c)
{
    ClassFacts facts;
    facts.className = c.ClassName();
    const std::string& name = facts.className;
    facts.formStyle = publishes(c, "FormStyle");
    // Every class that publishes FormStyle shares one key; otherwise, for example, TEdit gives
    // "kytedit.dll".
    facts.dllKey = facts.formStyle ? std::string("kytform.dll") : asciiLower("ky" + name + ".dll");
    // A form never reports HelpKeyword, even when it publishes it.
    facts.helpKeyword = !facts.formStyle && publishes(c, "HelpKeyword");
    facts.windowMenu = publishes(c, "WindowMenu");
    // A name shorter than five characters compares whole, so it never matches.
    facts.formClass = asciiLower(std::string_view(name).substr(0, 5)) == "tform";
    facts.container = containerChain(c);
    facts.control = dynamic_cast<const TControl*>(&c) != nullptr;
    facts.winControl = dynamic_cast<const TWinControl*>(&c) != nullptr;
    facts.form = dynamic_cast<const TForm*>(&c) != nullptr;
    facts.pageControl = dynamic_cast<const TPageControl*>(&c) != nullptr;
    facts.tabSheet = dynamic_cast<const TTabSheet*>(&c) != nullptr;
    facts.timer = dynamic_cast<const TTimer*>(&c) != nullptr;
    facts.label = dynamic_cast<const TLabel*>(&c) != nullptr;
    facts.button = dynamic_cast<const TButton*>(&c) != nullptr;
    facts.mainMenu = dynamic_cast<const TMainMenu*>(&c) != nullptr;
    facts.popupMenu = dynamic_cast<const TPopupMenu*>(&c) != nullptr;
    return facts;
}

}  // namespace

const kivra::hosting::TKYVclDLL* ClassFacts::plugin() const
{
    const std::uint64_t generation = kivra::hosting::vclTableGeneration();
    // The generation starts as all ones, so the first call looks up unless the table reports that
    // value.
    if (m_pluginGeneration != generation) {
        m_plugin = kivra::hosting::findVclDll(dllKey);
        m_pluginGeneration = generation;
    }
    return m_plugin;
}

const ClassFacts& classFacts(const TComponent& c)
{
    static kivra::hosting::PerClass<ClassFacts> known;
    // factsOf runs only for a class not yet in the table; later calls reuse its stored facts.
    return known.get(typeid(c), [&c] { return factsOf(c); });
}

}  // namespace kivra::hosting
