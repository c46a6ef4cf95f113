/*
 * Keeps per-line flags (Checked, ItemEnabled) lined up with a list box's lines. TItemFlags stores
 * them by position in a vector that may be shorter than the list, and positions past its end read
 * as the default. Whenever Items changes, TCheckListBox::PropertyChanged compares the new lines
 * with its last copy. If exactly one line was added or removed, the flags shift to match; any
 * other change of length resets them; an equal length keeps every flag at its position.
 */
#include "hosting/CheckListBox.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kivra::hosting {

bool TItemFlags::get(int index) const
{
    // The range is the list's line count, not the vector's, so a line beyond the stored flags
    // still answers with the default.
    if (index < 0 || index >= m_list->Items.Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    const auto at = static_cast<std::size_t>(index);
    return at < m_flags.size() ? static_cast<bool>(m_flags[at]) : m_default;
}

void TItemFlags::set(int index, bool value)
{
    // Writing the value already there neither grows the vector nor calls Changed; get also checks
    // the range first.
    if (get(index) == value)
        return;
    const auto at = static_cast<std::size_t>(index);
    // With default false and two stored flags, set(5, true) resizes to six (false) and then sets
    // position 5.
    if (at >= m_flags.size())
        m_flags.resize(at + 1, m_default);
    m_flags[at] = value;
    m_list->Changed();
}

void TItemFlags::inserted(int at)
{
    // A line inserted at or past the vector's end already reads the default, so nothing moves.
    if (static_cast<std::size_t>(at) < m_flags.size())
        m_flags.insert(m_flags.begin() + at, m_default);
}

void TItemFlags::erased(int at)
{
    if (static_cast<std::size_t>(at) < m_flags.size())
        m_flags.erase(m_flags.begin() + at);
}

void TItemFlags::reset()
{
    m_flags.clear();
}

namespace {

// The position at which longer holds one line more than shorter, -1 when it differs otherwise.
int oneMore(const std::vector<std::string>& longer, const std::vector<std::string>& shorter)
{
    if (longer.size() != shorter.size() + 1)
        return -1;
    std::size_t at = 0;
    // Example: longer {a,b,c} and shorter {a,c}; the loop stops at 1, {c} matches longer from 2,
    // and 1 is returned.
    while (at < shorter.size() && longer[at] == shorter[at])
        ++at;
    return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(at), shorter.end(),
                      longer.begin() + static_cast<std::ptrdiff_t>(at) + 1)
               ? static_cast<int>(at)
               : -1;
}

}  // namespace

TCheckListBox::TCheckListBox(TComponent* AOwner)
    : TListBox(AOwner)
{
}

void TCheckListBox::ClickCheck()
{
    if (OnClickCheck)
        OnClickCheck(this);
}

void TCheckListBox::AddPublished(std::vector<std::string_view>& out) const
{
    TListBox::AddPublished(out);
    out.insert(out.end(), {"Checked", "ItemEnabled", "OnClickCheck"});
}

void TCheckListBox::PropertyChanged(const void* property)
{
    TListBox::PropertyChanged(property);
    if (property != &Items)
        return;
    const std::vector<std::string>& lines = Items.Lines();
    if (lines.size() != m_lines.size()) {
        // The sizes differ by exactly one in at most one direction, so at most one of these is
        // zero or more.
        const int added = oneMore(lines, m_lines);
        const int deleted = oneMore(m_lines, lines);
        for (TItemFlags* flags : {&Checked, &ItemEnabled}) {
            if (added >= 0)
                flags->inserted(added);
            else if (deleted >= 0)
                flags->erased(deleted);
            else
                flags->reset();
        }
    }
    // The copy is taken even when the length is unchanged, so the next comparison starts from
    // these lines.
    m_lines = lines;
}

}  // namespace kivra::hosting

