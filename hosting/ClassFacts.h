#pragma once
// What the generator asks of a component's class for every control of every page, worked
// out once per class: its plug-in key, whether it counts as a form class or a container,
// and the published names that choose its plug-in or its page part.

#include <cstdint>
#include <string>
#include <type_traits>

#include "hosting/Controls.h"
#include "hosting/Vcl.h"
#include "hosting/VclDlls.h"

namespace kivra::hosting {

struct KY_VCL_API ClassFacts {
    std::string className;     // as TObject::ClassName gives it
    std::string dllKey;        // "kytform.dll" when it publishes FormStyle, else "ky<class name>.dll" lower-cased
    bool formStyle = false;    // publishes FormStyle, the mark of a form
    bool helpKeyword = false;  // publishes HelpKeyword: a keyword may choose another plug-in
    bool windowMenu = false;   // publishes WindowMenu: its own menus and timers join the page
    bool formClass = false;    // its name starts with "TForm" in any case
    bool container = false;    // a TWinControl before a TControl or TGraphicControl in its chain
    bool control = false;      // derives from TControl
    bool winControl = false;   // derives from TWinControl
    bool form = false;         // derives from TForm
    bool pageControl = false;  // derives from TPageControl
    bool tabSheet = false;     // derives from TTabSheet
    bool timer = false;        // derives from TTimer
    bool label = false;        // derives from TLabel
    bool button = false;       // derives from TButton
    bool mainMenu = false;     // derives from TMainMenu
    bool popupMenu = false;    // derives from TPopupMenu

    // The plug-in loaded for dllKey, as last looked up in the table of that generation.
    const kivra::hosting::TKYVclDLL* plugin() const;

private:
    mutable const kivra::hosting::TKYVclDLL* m_plugin = nullptr;
    mutable std::uint64_t m_pluginGeneration = ~std::uint64_t{0};
};

// The facts of c's class. A class is known by its type's address; the facts of the classes
// of an app or plug-in library are forgotten when its last load is released, since another
// library loaded later may put another class at that address.
KY_VCL_API const ClassFacts& classFacts(const kivra::hosting::TComponent& c);

// c as a T (TControl, TWinControl, TForm, TPageControl, TTabSheet, TTimer, TLabel, TButton,
// TMainMenu or TPopupMenu, const or not) when its class derives from T, as dynamic_cast gives it; nullptr when it does
// not or c is null. Answered from the class's facts: every event asks it of the controls it
// passes, every page of its components, and a cast searches the class's bases each time.
template <class T, class C>
T* classCast(C* c)
{
    using Plain = std::remove_const_t<T>;
    if (!c)
        return nullptr;
    const ClassFacts& facts = classFacts(*c);
    bool derives = false;
    if constexpr (std::is_same_v<Plain, TControl>)
        derives = facts.control;
    else if constexpr (std::is_same_v<Plain, TWinControl>)
        derives = facts.winControl;
    else if constexpr (std::is_same_v<Plain, TForm>)
        derives = facts.form;
    else if constexpr (std::is_same_v<Plain, TPageControl>)
        derives = facts.pageControl;
    else if constexpr (std::is_same_v<Plain, TTabSheet>)
        derives = facts.tabSheet;
    else if constexpr (std::is_same_v<Plain, TTimer>)
        derives = facts.timer;
    else if constexpr (std::is_same_v<Plain, TLabel>)
        derives = facts.label;
    else if constexpr (std::is_same_v<Plain, TButton>)
        derives = facts.button;
    else if constexpr (std::is_same_v<Plain, TMainMenu>)
        derives = facts.mainMenu;
    else if constexpr (std::is_same_v<Plain, TPopupMenu>)
        derives = facts.popupMenu;
    else
        static_assert(std::is_same_v<Plain, TControl>, "no class fact for this class");
    return derives ? static_cast<T*>(c) : nullptr;
}

}  // namespace kivra::hosting
