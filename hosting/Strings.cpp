/*
 * Keeps an ordered list of text lines for a component, and reports each real change to that
 * component through kyPropertyChanged with the owner and the list. Every edit funnels into a
 * direct vector edit, set or assign, and each then calls changed(). Writes that change nothing
 * skip the report: an equal line, an equal list, or a Clear of an empty list. TStringsText shows
 * the same vector as one text that is split on assignment, and Line reads and writes one position
 * through at and set.
 */
#include "hosting/Strings.h"

#include <algorithm>
#include <stdexcept>

#include "hosting/TextCoding.h"

namespace kivra::hosting {

namespace {

// Splits at "\r\n", a lone "\r" or "\n": "a\r\nb" gives ["a","b"], "a\n" gives ["a",""], and
// "\r\r\n" gives ["","",""].
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(std::move(line));
        // A moved-from string has unspecified contents, so clearing it makes the next line start
        // empty.
        line.clear();
    }
    // A text that ends with a line break ends with an empty line, as a memo shows it.
    lines.push_back(std::move(line));
    return lines;
}

}  // namespace

TStringsText& TStringsText::operator=(std::string_view text)
{
    // assign compares first, so assigning the text the list already has sends no change report.
    m_strings->assign(splitLines(text));
    return *this;
}

TStringsText& TStringsText::operator+=(std::string_view text)
{
    // Rebuilds the whole text and splits it again, so the addition continues the last line: lines
    // ["a"] += "b\nc" give ["ab","c"].
    return *this = std::string(*this) + std::string(text);
}

TStringsText::operator std::string() const
{
    std::string text;
    for (std::size_t i = 0; i < m_strings->m_lines.size(); ++i) {
        if (i)
            text += '\n';
        text += m_strings->m_lines[i];
    }
    return text;
}

TStrings::Line& TStrings::Line::operator=(const std::string& text)
{
    m_strings.set(m_index, text);
    return *this;
}

TStrings::Line::operator const std::string&() const
{
    return m_strings.at(m_index);
}

TStrings::TStrings(TComponent* owner)
    : m_owner(owner)
{
}

TStrings::TStrings(const TStrings& other)
    : m_owner(nullptr)
    , m_lines(other.m_lines)
{
}

TStrings& TStrings::operator=(const TStrings& other)
{
    // Copies only the lines; this list keeps its own owner, and an equal list sends no report.
    if (this != &other)
        assign(other.m_lines);
    return *this;
}

TStrings& TStrings::operator=(std::initializer_list<std::string> lines)
{
    assign(std::vector<std::string>(lines));
    return *this;
}

TStrings& TStrings::operator=(const std::vector<std::string>& lines)
{
    assign(lines);
    return *this;
}

int TStrings::Add(const std::string& line)
{
    m_lines.push_back(line);
    changed();
    // The new line is last, so its position is the new count minus one.
    return Count() - 1;
}

void TStrings::Insert(int index, const std::string& line)
{
    if (index < 0 || index > Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    m_lines.insert(m_lines.begin() + index, line);
    changed();
}

void TStrings::Delete(int index)
{
    // Called only for its bounds check, so a bad index throws before anything is erased.
    at(index);
    m_lines.erase(m_lines.begin() + index);
    changed();
}

void TStrings::Clear()
{
    // An already empty list returns early, so it sends no change report.
    if (m_lines.empty())
        return;
    m_lines.clear();
    changed();
}

int TStrings::IndexOf(std::string_view text) const
{
    for (int i = 0; i < Count(); ++i)
        if (asciiEqualNoCase(m_lines[static_cast<std::size_t>(i)], text))
            return i;
    return -1;
}

const std::string& TStrings::at(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return m_lines[static_cast<std::size_t>(index)];
}

void TStrings::set(int index, const std::string& line)
{
    // at() does the bounds check, and an equal line returns without a report.
    if (at(index) == line)
        return;
    m_lines[static_cast<std::size_t>(index)] = line;
    changed();
}

void TStrings::assign(std::vector<std::string> lines)
{
    if (lines == m_lines)
        return;
    m_lines = std::move(lines);
    changed();
}

void TStrings::changed()
{
    kyPropertyChanged(m_owner, this);
}

}  // namespace kivra::hosting
