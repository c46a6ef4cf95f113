#pragma once
// Forms and helpers for the generator, collector and update answer tests. The echo
// plug-ins of tests/fixtures (PageEcho.cpp) answer for TPanel, TButton, TLabel, TEdit,
// TMainMenu, embedded forms and THeadOnly; TDecline has one of its own (KytDecline.cpp), TNoPlugin
// has none.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hosting/VclDlls.h"
#include "hosting/Vcl.h"
#include "pagegen/Naming.h"
#include "tests/fixtures/MakeComponent.h"

namespace kivra::pagegen::testing {

using namespace kivra::hosting;

class TForm1 : public TForm {
public:
    using TForm::TForm;
};
class TForm2 : public TForm {
public:
    using TForm::TForm;
};
// A container whose plug-in lacks every optional slot.
class THeadOnly : public TWinControl {
public:
    using TWinControl::TWinControl;
};
// A control whose plug-in declines every slot in kyGetLines after handing a line.
class TDecline : public TWinControl {
public:
    using TWinControl::TWinControl;
};
// A container without any plug-in.
class TNoPlugin : public TWinControl {
public:
    using TWinControl::TWinControl;
};

// Loads the echo plug-ins once for the whole test program.
class PagePlugins : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_GT(loadVclFolder(KIVRA_PAGE_FIXTURE_VCLS), 0) << KIVRA_PAGE_FIXTURE_VCLS; }
    void TearDown() override { releaseVclDlls(); }
};

using kivra::tests::make;

// The page's lines as the generator joined them (CR LF after each).
inline std::vector<std::string> pageLines(std::string_view page)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < page.size()) {
        const std::size_t end = page.find("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(page.substr(pos));
            break;
        }
        lines.emplace_back(page.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// Position of the first line equal to text; -1 when absent.
inline int lineOf(const std::vector<std::string>& lines, std::string_view text)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

// Position of the first line holding text; -1 when absent.
inline int lineWith(const std::vector<std::string>& lines, std::string_view text)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

inline int count(std::string_view text, std::string_view what)
{
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// The lines strictly between the first line holding `from` and the next line holding `to`.
inline std::vector<std::string> between(const std::vector<std::string>& lines, std::string_view from, std::string_view to)
{
    const int start = lineWith(lines, from);
    EXPECT_GE(start, 0) << from;
    std::vector<std::string> out;
    for (std::size_t i = static_cast<std::size_t>(start) + 1; i < lines.size(); ++i) {
        if (lines[i].find(to) != std::string::npos)
            return out;
        out.push_back(lines[i]);
    }
    ADD_FAILURE() << "no line with " << to << " after " << from;
    return out;
}

}  // namespace kivra::pagegen::testing
