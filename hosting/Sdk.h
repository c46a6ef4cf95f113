#pragma once
// What an app library or a control plug-in includes: the form model, the export
// contracts, the query API and one-line definitions of the exports.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hosting/CheckListBox.h"
#include "hosting/Contracts.h"
#include "hosting/Controls.h"
#include "hosting/Database.h"
#include "hosting/Dialogs.h"
#include "hosting/Inputs.h"
#include "hosting/Json.h"
#include "hosting/SdkVersion.h"
#include "hosting/TreeView.h"
#include "hosting/Web.h"
#include "hosting/Writer.h"

// App and plug-in authors write the model's names unqualified, as in any form designer.
using namespace kivra::hosting;

namespace kivra::sdk {

// What kyLoad received, for forms whose constructor wants it.
struct LoadArgs {
    std::string params;
    // The native handle of the database connection lent to this instance (may be null).
    void* connection = nullptr;
    // The same connection for the query API.
    Database database() const { return Database(connection); }
};

// Writes a list of lines as a JSON array of strings, as a JSON export answers them.
KY_VCL_API std::string toJsonArray(const std::vector<std::string>& lines);

// What a control plug-in needs to write page text for a component:
// the owner's name and "__" when the owner is a form of another class than TForm1, else empty;
KY_VCL_API std::string namePrefix(const TComponent& c);
// the name its element and its Vue data items carry in the page: prefix and name, lower case
// (Button1 on TForm1 -> "button1", on a form named Orders of class TOrders -> "orders__button1");
KY_VCL_API std::string pageName(const TComponent& c);
// a script call that posts event for the component to the server, with the value of
// valueScript, for an element's handler: @click="..." (its kyGetEvent gets the message);
KY_VCL_API std::string eventCall(const TComponent& c, std::string_view event, std::string_view valueScript);
// text as a quoted script string literal that any text survives in.
KY_VCL_API std::string scriptText(std::string_view text);
// The same three appended to out, for plug-ins that write a line in one buffer.
KY_VCL_API void appendPageName(std::string& out, const TComponent& c);
KY_VCL_API void appendEventCall(std::string& out, const TComponent& c, std::string_view event, std::string_view valueScript);
KY_VCL_API void appendScriptText(std::string& out, std::string_view text);
// The handle an event call of the component posts with, appended: that of the form that owns
// it, or the page's own ("clientid") when no form does.
KY_VCL_API void appendEventHandle(std::string& out, const TComponent& c);

// Hint properties: the JSON object a control's Hint holds, whose keys are found whatever
// their case. The server keeps facts of the page among them too (the page's address, its
// cookies, an upload's source), written into the form's Hint; a component that is no control
// has none.
// All of them, an empty object when the Hint holds no JSON;
KY_VCL_API Json hintProperties(const TComponent& c);
// one of them as text, empty when it is absent;
KY_VCL_API std::string hintProperty(const TComponent& c, std::string_view key);
// one of them set to text, the others kept.
KY_VCL_API void setHintProperty(TComponent& c, std::string_view key, std::string_view value);

// The attributes of a form's element that let Enter click its Default button and Esc its
// Cancel button (the first of each among the form's components); empty when it has neither.
// Enter in a memo, a list or on another button keeps its own meaning there.
KY_VCL_API std::string defaultKeyAttributes(const TForm& form);

// A colour as CSS writes it ("#RRGGBB"), system colours resolved.
KY_VCL_API std::string cssColor(TColor color);
// A value as the page posts it: kyevent escapes it as a browser's escape() does, and this
// undoes that (kivra::controls::readEvent does it for a whole event message).
KY_VCL_API std::string unescapeValue(std::string_view text);
// ASCII letters lower-cased, other bytes kept, as page names and plug-in keys are compared.
KY_VCL_API std::string lowerAscii(std::string_view text);
// Whether c is a form in the page's sense: its class publishes FormStyle. Controls whose
// ParentFont is on take their font from their parents up to such a component.
KY_VCL_API bool isForm(const TComponent& c);
// The name a screen reader gives c: its AccessibleName, else the shown caption of a label of
// its owner whose FocusControl it is; empty when it has neither.
KY_VCL_API std::string accessibleName(const TControl& c);

// One control plug-in; KIVRA_CONTROL turns it into the eight exports and kyGetLines. Each slot
// writes its lines for the component c through w (hosting/Writer.h), and writes each once:
// the server takes them as they end, and the slot's JSON export answers the same lines. The
// slots, as the table of slots in hosting/Contracts.h declares them:
//
//     virtual void extra(TComponent& c, Writer& w) {}    head lines (scripts, styles)
//     virtual void head(TComponent& c, Writer& w) = 0;   opening markup, the one to write
//     virtual void tail(TComponent& c, Writer& w) {}     closing markup, after the children
//     virtual void data(TComponent& c, Writer& w) {}     Vue data items
//     virtual void mounted(TComponent& c, Writer& w) {}  mounted code
//     virtual void methods(TComponent& c, Writer& w) {}  Vue methods
//     virtual void action(TComponent& c, Writer& w) {}   update statements after an event
//
// w.item(...) ... w.endItem() writes a data item in data and an assignment in action.
class ControlPlugin {
public:
    // So that a plug-in names it plainly.
    using Writer = kivra::sdk::Writer;

    virtual ~ControlPlugin() = default;
#define KIVRA_SLOT_METHOD_noLines {}
#define KIVRA_SLOT_METHOD_required = 0;
#define KIVRA_SLOT_METHOD_(slot, exportName, entry, byDefault) \
    virtual void slot(TComponent&, Writer&) KIVRA_SLOT_METHOD_##byDefault
    KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_METHOD_)
#undef KIVRA_SLOT_METHOD_
#undef KIVRA_SLOT_METHOD_noLines
#undef KIVRA_SLOT_METHOD_required
    // Runs the event whose message text is data on the control.
    virtual void event(TComponent&, const std::string& /*data*/) {}
    // What the host may rely on (kyFlag... bits of hosting/Contracts.h); none by default, so
    // that the host asks for the statements every time.
    virtual std::uint32_t flags() const { return 0; }
};

// kyGetLines of a plug-in: writes plugin's slot (a TKySlot) for c through a Writer into sink;
// 0 for a slot that is none of them.
KY_VCL_API int handLines(ControlPlugin& plugin, int slot, TComponent& c, TKyLineSink sink, void* context);
// A JSON export of a plug-in: the lines of plugin's slot for c as a JSON array of strings, in
// answer.
KY_VCL_API void writeSlotJson(std::string& answer, ControlPlugin& plugin, TKySlot slot, TComponent& c);

template <class Form>
TForm* createForm(const char* params, void* connection, TApplication* application)
{
    if constexpr (std::is_constructible_v<Form, TComponent*, const LoadArgs&>)
        return new Form(application, LoadArgs{params ? params : "", connection});
    else
        return new Form(application);
}

}  // namespace kivra::sdk

#define KIVRA_EXPORT extern "C" __attribute__((visibility("default")))

// Defines kySdkVersion, the version of the headers the library is built with. KIVRA_APP and
// KIVRA_CONTROL define it; a library that writes its exports by hand adds this line once.
#define KIVRA_SDK_VERSION_EXPORT                                                               \
    KIVRA_EXPORT const char* kySdkVersion() { return KIVRA_SDK_VERSION; }

// Defines kyLoad for an app whose instance form is FormClass. FormClass is constructed with
// the application as owner and, when it accepts one, a kivra::sdk::LoadArgs.
#define KIVRA_APP(FormClass)                                                                   \
    KIVRA_SDK_VERSION_EXPORT                                                                   \
    KIVRA_EXPORT TForm* kyLoad(const char* AParams, void* AConnection, TApplication* AApplication, \
                               TScreen* /*AScreen*/)                                             \
    {                                                                                          \
        return kivra::sdk::createForm<FormClass>(AParams, AConnection, AApplication);          \
    }

// Defines kyDirectInteraction from a function std::string(const std::string&).
#define KIVRA_DIRECT(Function)                                        \
    KIVRA_EXPORT const char* kyDirectInteraction(const char* AText)   \
    {                                                                 \
        static thread_local std::string result;                       \
        result = Function(std::string(AText ? AText : ""));           \
        return result.c_str();                                        \
    }

#define KIVRA_SLOT_JSON_EXPORT_(slot, exportName, entry, byDefault)                                \
    KIVRA_EXPORT const char* exportName(TComponent* ACtrl)                                          \
    {                                                                                               \
        static thread_local std::string result;                                                     \
        kivra::sdk::writeSlotJson(result, kyPluginInstance_(), kivra::hosting::TKySlot::slot, *ACtrl); \
        return result.c_str();                                                                      \
    }

// Defines the eight plug-in exports from a kivra::sdk::ControlPlugin subclass, and the two
// binary ones: kyGetLines (every slot's lines without JSON) and kyPluginFlags (its flags()).
#define KIVRA_CONTROL(PluginClass)                                               \
    KIVRA_SDK_VERSION_EXPORT                                                     \
    static kivra::sdk::ControlPlugin& kyPluginInstance_()                        \
    {                                                                            \
        static PluginClass plugin;                                               \
        return plugin;                                                           \
    }                                                                            \
    KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_JSON_EXPORT_)                                 \
    KIVRA_EXPORT const char* kyGetEvent(TComponent* ACtrl, const char* AData)    \
    {                                                                            \
        kyPluginInstance_().event(*ACtrl, std::string(AData ? AData : ""));      \
        return "";                                                               \
    }                                                                            \
    KIVRA_EXPORT int kyGetLines(int ASlot, TComponent* ACtrl, TKyLineSink ASink, \
                                void* AContext)                                  \
    {                                                                            \
        return kivra::sdk::handLines(kyPluginInstance_(), ASlot, *ACtrl, ASink,  \
                                     AContext);                                  \
    }                                                                            \
    KIVRA_EXPORT std::uint32_t kyPluginFlags() { return kyPluginInstance_().flags(); }
