#pragma once
// Edits whose value the server checks before taking it: a text edit with an input mask and a
// decimal number edit. A value the page posts that does not fit is refused, and the page is
// shown the server's value again.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/Vcl.h"

namespace kivra::hosting {

// An input mask as desktop code writes it: "mask;save;blank". In the mask, 0 is a digit and
// 9 an optional one, L a letter and l an optional one, A a letter or digit and a an optional
// one, C any character and c an optional one; > upper-cases the letters after it, < lower-cases
// them, <> stops either; \ takes the next character as it is; ! is accepted and changes
// nothing; every other character is a literal, shown as it is. save 0 keeps the literals out
// of the value (Text); blank is the character shown in a slot nothing was typed in ("_").
class KY_VCL_API TEditMask {
public:
    enum class Kind : char { literal, digit, letter, alnum, any };
    struct Element {
        Kind kind = Kind::literal;
        bool required = false;
        // +1 upper-case, -1 lower-case, 0 as typed.
        int letterCase = 0;
        // A literal's character (a code point).
        char32_t literal = 0;
    };

    TEditMask() = default;
    explicit TEditMask(std::string_view mask);

    const std::vector<Element>& Elements() const { return m_elements; }
    bool SaveLiterals() const { return m_saveLiterals; }
    char32_t Blank() const { return m_blank; }
    bool Empty() const { return m_elements.empty(); }

    // The value of a shown text (literals in place, the blank character or a space in a slot
    // nothing was typed in, possibly cut short after the last typed character), with letters
    // cased as the mask asks; nullopt when it does not fit: a character of the wrong kind, a
    // literal out of place, text past the mask's end, or a required slot left empty while
    // something was typed. Nothing typed at all gives "".
    std::optional<std::string> Read(std::string_view shown) const;
    // The text shown for a value: literals in place and the blank character in each slot
    // nothing was typed in. The value is taken as Read gives it (with or without literals as
    // the mask saves them); characters past the mask are dropped. Cut short, the text ends
    // after the last character typed, as the page shows it while the user types.
    std::string Show(std::string_view value, bool cutShort = false) const;

private:
    std::vector<Element> m_elements;
    bool m_saveLiterals = true;
    char32_t m_blank = U'_';
};

// A one-line edit that takes only text fitting its EditMask. The page lets the user type
// only characters of each slot's kind and fills the literals in; the server checks the text
// when the page posts it and refuses a text that does not fit (OnChange does not run). Text
// is the value (literals in it unless the mask's save field is 0), EditText the text as shown.
class KY_VCL_API TMaskEdit : public TCustomEdit {
public:
    explicit TMaskEdit(TComponent* AOwner);
    Published<std::string> EditMask{this};
    Published<std::string> Text{this};
    std::string EditText() const;
    // Takes a text the page shows: Text becomes its value and true, or false and Text is kept.
    bool SetEditText(std::string_view shown);
    // The mask EditMask holds, read once per change of it.
    const TEditMask& Mask() const;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
    void PropertyChanged(const void* property) override;

private:
    mutable std::optional<TEditMask> m_mask;
};

// A number with decimals and up and down buttons, kept to Decimals places. MaxValue not above
// MinValue means no bounds. The server refuses a posted value that is no number or lies
// outside the bounds (OnChange does not run).
class KY_VCL_API TFloatSpinEdit : public TWinControl {
public:
    explicit TFloatSpinEdit(TComponent* AOwner);
    Published<double> Value{this, 0.0};
    Published<double> MinValue{this, 0.0};
    Published<double> MaxValue{this, 0.0};
    Published<double> Increment{this, 1.0};
    Published<int> Decimals{this, 2};
    // The user changed the number.
    PublishedEvent<TNotifyEvent> OnChange{this};
    void Change();
    bool Bounded() const { return MaxValue > MinValue; }
    // The number a posted text holds, rounded to Decimals places, when it is one and lies
    // within the bounds; nullopt otherwise (why says what is wrong with it).
    std::optional<double> Check(std::string_view text, std::string* why = nullptr) const;

protected:
    void AddPublished(std::vector<std::string_view>& out) const override;
};

}  // namespace kivra::hosting
