#pragma once
// The form-to-HTML generator: one live form and its controls' plug-ins make one page.

#include <string>
#include <string_view>

#include "hosting/Vcl.h"
#include "pagegen/Globals.h"

namespace kivra::pagegen {

// What a page is made for: a new page in the browser, or the app area that a rebuild puts
// in place of the running one (it does not report the page's start again).
enum class PageUse { page, component };

// The page of a form, placeholders still in it, every line ending in CR LF. Switches
// running timers over to the browser (Enabled off, DesignInfo 1). Raises what the form or a
// plug-in raises, except inside a container's children, which are dropped silently from
// the failing one on.
std::string kyFormToHtml(kivra::hosting::TForm& form, PageUse use = PageUse::page, const PageSettings& settings = {});

// The page of a form with its placeholders filled, as kyFillPlaceholders(kyFormToHtml(form,
// use, settings), form, settings) gives it, without copying the page a second time.
std::string kyFormToPage(kivra::hosting::TForm& form, const PageSettings& settings, PageUse use = PageUse::page);

// Replaces the page placeholders by the form's caption, class name and window handle, the
// shunt flag and the resource base.
std::string kyFillPlaceholders(std::string_view page, kivra::hosting::TForm& form, const PageSettings& settings);

}  // namespace kivra::pagegen
