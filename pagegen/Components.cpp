/*
 * Gets the lines a plug-in gives for one slot of a component and hands them to a PluginLineTaker,
 * either through the plug-in's GetLines callback or by reading its JSON export. The taker's mark
 * and dropAfter let a call's partial output be rolled back when the plug-in declines or raises.
 * Small text helpers and the form-class test via class facts sit beside it.
 */
#include "pagegen/Components.h"

#include <cctype>

#include "pagegen/ClassFacts.h"

namespace kivra::pagegen {

std::string kyLineOf(const Json& element)
{
    if (element.isString())
        return element.str();
    if (element.isNull())
        return {};
    // Numbers, booleans, arrays and objects come out as compact JSON text.
    return element.write();
}

namespace {

// A list of lines as a taker.
class ListTaker final : public PluginLineTaker {
public:
    explicit ListTaker(std::vector<std::string>& lines)
        : m_lines(lines)
    {
    }
    void take(std::string_view line) override { m_lines.emplace_back(line); }
    std::size_t mark() const override { return m_lines.size(); }
    // The mark is the list size, so dropping after it truncates back to that length.
    void dropAfter(std::size_t mark) override { m_lines.resize(mark); }

private:
    std::vector<std::string>& m_lines;
};

// Passed to the plug-in as a plain function; the taker comes back as the opaque pointer.
void takeLine(void* taker, const char* line, std::size_t length)
{
    static_cast<PluginLineTaker*>(taker)->take(std::string_view(line, length));
}

void takeJsonLines(TKyGetSlot slot, kivra::hosting::TComponent& c, PluginLineTaker& taker)
{
    if (!slot)
        return;
    const char* answer = slot(&c);
    // A null answer is read as empty text, which is no container and gives no lines.
    const Json list = Json::parseOrNull(answer ? answer : "");
    if (!list.isContainer())
        return;
    for (std::size_t i = 0; i < list.count(); ++i) {
        // An object gives its values in order, without their keys.
        const Json& element = list.isArray() ? list[i] : list.valueAt(i);
        if (element.isString())
            taker.take(element.str());
        else if (!element.isNull())
            taker.take(element.write());
    }
}

}  // namespace

void kyTakePluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                       kivra::hosting::TComponent& c, PluginLineTaker& taker)
{
    if (dll.GetLines) {
        // Taken before the call so that lines handed before a decline or an exception can be
        // removed.
        const std::size_t mark = taker.mark();
        int handled = 0;
        try {
            handled = dll.GetLines(static_cast<int>(slot), &c, takeLine, &taker);
        } catch (...) {
            taker.dropAfter(mark);
            throw;
        }
        if (handled)
            return;
        taker.dropAfter(mark);
    }
    takeJsonLines(kivra::hosting::jsonExport(dll, slot), c, taker);
}

std::vector<std::string> kyPluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                                       kivra::hosting::TComponent& c)
{
    std::vector<std::string> lines;
    ListTaker taker(lines);
    kyTakePluginLines(dll, slot, c, taker);
    return lines;
}

std::vector<std::string> kyPluginLines(TKyGetSlot slot, kivra::hosting::TComponent& c)
{
    std::vector<std::string> lines;
    ListTaker taker(lines);
    takeJsonLines(slot, c, taker);
    return lines;
}

std::string kyLower(std::string text)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values.
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string kyTrim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // For example, " \tab\n" becomes "ab".
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool kyIsFormClass(const kivra::hosting::TComponent& c)
{
    return classFacts(c).formClass;
}

}  // namespace kivra::pagegen
