#pragma once
// A list box whose lines each carry a check box (kytchecklistbox.dll).

#include <string>
#include <vector>

#include "hosting/Controls.h"

namespace kivra::hosting {

class TCheckListBox;

// A flag per line of a check list box: Checked[i], ItemEnabled[i]. A flag goes with its line
// as lines are added, inserted, rewritten or deleted one at a time; lines cleared, or a list
// of another length assigned, start over with the default.
class KY_VCL_API TItemFlags {
public:
    class Flag {
    public:
        Flag(TItemFlags& flags, int index)
            : m_flags(flags)
            , m_index(index)
        {
        }
        // Raises std::out_of_range outside the lines.
        Flag& operator=(bool value)
        {
            m_flags.set(m_index, value);
            return *this;
        }
        Flag& operator=(const Flag& other) { return *this = static_cast<bool>(other); }
        operator bool() const { return m_flags.get(m_index); }

    private:
        TItemFlags& m_flags;
        int m_index;
    };

    TItemFlags(TCheckListBox* list, bool fallback)
        : m_list(list)
        , m_default(fallback)
    {
    }
    TItemFlags(const TItemFlags&) = delete;
    TItemFlags& operator=(const TItemFlags&) = delete;

    Flag operator[](int index) { return Flag(*this, index); }
    bool operator[](int index) const { return get(index); }
    // Raises std::out_of_range outside the lines.
    bool get(int index) const;
    void set(int index, bool value);

private:
    friend class TCheckListBox;
    // A line came at position at, or went from it; every line was replaced.
    void inserted(int at);
    void erased(int at);
    void reset();

    TCheckListBox* m_list;
    bool m_default;
    std::vector<bool> m_flags;  // by position; shorter than the lines while the rest keep the default
};

class KY_VCL_API TCheckListBox : public TListBox {
public:
    explicit TCheckListBox(TComponent* AOwner);
    // Whether line i is checked; false for a new line.
    TItemFlags Checked{this, false};
    // Whether the user may check or clear line i; true for a new line.
    TItemFlags ItemEnabled{this, true};
    // The user checked or cleared a line; ItemIndex is that line. Runs before OnClick.
    PublishedEvent<TNotifyEvent> OnClickCheck{this};
    void ClickCheck();

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;

private:
    // The lines as the flags last followed them.
    std::vector<std::string> m_lines;
};

}  // namespace kivra::hosting
