#pragma once
// TStrings: a list of text lines, as the Lines of a memo or the Items of a combo box, list
// box or radio group. A change to the lines counts as a change of the component that holds
// them. Written the way desktop code writes it: Memo1->Lines->Add("x"),
// ComboBox1->Items->Strings[0], Memo1->Lines->Text = "a\nb".

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/Published.h"

namespace kivra::hosting {

class TStrings;

// The lines as one text: joined with "\n"; assigning splits at "\r\n", "\r" or "\n", and an
// empty text gives no lines.
class KY_VCL_API TStringsText {
public:
    explicit TStringsText(TStrings* strings)
        : m_strings(strings)
    {
    }
    TStringsText(const TStringsText&) = delete;
    TStringsText& operator=(std::string_view text);
    TStringsText& operator=(const TStringsText& other) { return *this = std::string(other); }
    TStringsText& operator+=(std::string_view text);
    operator std::string() const;
    friend bool operator==(const TStringsText& a, std::string_view b) { return std::string(a) == b; }
    friend std::string operator+(const TStringsText& a, std::string_view b) { return std::string(a) + std::string(b); }
    friend std::string operator+(std::string_view a, const TStringsText& b) { return std::string(a) + std::string(b); }

private:
    TStrings* m_strings;
};

class KY_VCL_API TStrings {
public:
    // One line, read and written in place: Strings[i] = "x".
    class KY_VCL_API Line {
    public:
        Line(TStrings& strings, int index)
            : m_strings(strings)
            , m_index(index)
        {
        }
        Line& operator=(const std::string& text);
        Line& operator=(const Line& other) { return *this = static_cast<const std::string&>(other); }
        operator const std::string&() const;
        friend bool operator==(const Line& a, std::string_view b) { return static_cast<const std::string&>(a) == b; }

    private:
        TStrings& m_strings;
        int m_index;
    };

    // Strings[i], the lines by position.
    class Indexer {
    public:
        explicit Indexer(TStrings* strings)
            : m_strings(strings)
        {
        }
        Indexer(const Indexer&) = delete;
        Indexer& operator=(const Indexer&) = delete;
        Line operator[](int index) { return Line(*m_strings, index); }
        const std::string& operator[](int index) const { return m_strings->at(index); }

    private:
        TStrings* m_strings;
    };

    // owner: the component whose change counter the lines count on; nullptr for a free list.
    explicit TStrings(TComponent* owner = nullptr);
    // A copy holds the same lines and belongs to no component.
    TStrings(const TStrings& other);
    TStrings& operator=(const TStrings& other);
    TStrings& operator=(std::initializer_list<std::string> lines);
    TStrings& operator=(const std::vector<std::string>& lines);

    // Items->Add("x") reads as desktop code does, with Items a member rather than a pointer.
    TStrings* operator->() { return this; }
    const TStrings* operator->() const { return this; }
    TStrings& operator*() { return *this; }
    const TStrings& operator*() const { return *this; }

    // Appends a line and answers its position.
    int Add(const std::string& line);
    // Raise std::out_of_range for a position outside the list (Insert: 0 to Count()).
    void Insert(int index, const std::string& line);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(m_lines.size()); }
    // The position of the first line equal to text, ignoring the letter case of ASCII
    // letters; -1 when none is.
    int IndexOf(std::string_view text) const;
    Line operator[](int index) { return Line(*this, index); }
    const std::string& operator[](int index) const { return at(index); }
    const std::vector<std::string>& Lines() const { return m_lines; }

    Indexer Strings{this};
    TStringsText Text{this};

private:
    friend class TStringsText;
    friend class Line;
    const std::string& at(int index) const;
    void set(int index, const std::string& line);
    void assign(std::vector<std::string> lines);
    void changed();

    TComponent* m_owner;
    std::vector<std::string> m_lines;
};

}  // namespace kivra::hosting
