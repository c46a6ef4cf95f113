/*
 * Reads the page's side of the wire for tests. jsEscape encodes text as the page's escape() does,
 * one UTF-16 unit at a time. scriptValue reads one literal out of update-answer script, decoding
 * quoted strings and taking bare expressions up to the end of their argument. boxesOf finds each
 * alert, confirm or prompt call in a script and chains scriptValue reads over its arguments and
 * callbacks, stepping over the separating commas itself.
 */
#include "testing/PageWire.h"

#include <cctype>
#include <cstdlib>

#include "hosting/Utf16.h"

namespace kivra::testing {

// Each UTF-16 unit is written on its own: ASCII letters, digits and @*_+-./ as they are, other
// units below 256 as %XX, and the rest as %uXXXX in upper-case hex. So "a b" gives "a%20b", U+00E9
// gives %E9, U+20AC gives %u20AC, and a character beyond the BMP gives two %u groups, one per
// surrogate.
std::string jsEscape(std::string_view text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char16_t unit : kivra::hosting::utf8ToUtf16(text)) {
        if (unit < 128
            && (std::isalnum(unit)
                || std::string_view("@*_+-./").find(static_cast<char>(unit)) != std::string_view::npos)) {
            out += static_cast<char>(unit);
        } else if (unit < 256) {
            out += '%';
            out += hex[unit >> 4];
            out += hex[unit & 15];
        } else {
            out += "%u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(unit >> shift) & 15];
        }
    }
    return out;
}

std::string scriptValue(std::string_view text, std::size_t& at)
{
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        std::u16string units;
        std::string out;
        while (at < text.size() && text[at] != quote) {
            char ch = text[at++];
            // A backslash that is the last character of the text is kept as it is.
            if (ch != '\\' || at >= text.size()) {
                out += ch;
                continue;
            }
            ch = text[at++];
            switch (ch) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x':
                if (at + 2 <= text.size()) {
                    const char32_t cp =
                        static_cast<char32_t>(std::strtoul(std::string(text.substr(at, 2)).c_str(), nullptr, 16));
                    at += 2;
                    kivra::hosting::appendUtf8(out, cp);
                }
                break;
            case 'u':
                if (at + 4 <= text.size()) {
                    const char16_t unit =
                        static_cast<char16_t>(std::strtoul(std::string(text.substr(at, 4)).c_str(), nullptr, 16));
                    at += 4;
                    // A pair of surrogates makes one character.
                    if (unit >= 0xD800 && unit < 0xDC00 && at + 6 <= text.size() && text.substr(at, 2) == "\\u") {
                        const char16_t low = static_cast<char16_t>(
                            std::strtoul(std::string(text.substr(at + 2, 4)).c_str(), nullptr, 16));
                        at += 6;
                        out += kivra::hosting::utf16ToUtf8(std::u16string {unit, low});
                    } else {
                        out += kivra::hosting::utf16ToUtf8(std::u16string(1, unit));
                    }
                }
                break;
            // Any other escaped character stands for itself, so an escaped quote or backslash
            // gives that character.
            default: out += ch;
            }
        }
        // Steps past the closing quote, so at points at whatever follows the literal.
        ++at;
        return out;
    }
    // Unquoted: the value runs to the first ';' or ',' outside brackets, or to a closing bracket
    // with no opener of its own, which is left unread. For example, "f(a,b),c" gives "f(a,b)" with
    // at on the comma, and "h)" gives "h" with at on ')'.
    const std::size_t from = at;
    int depth = 0;
    while (at < text.size() && !(depth == 0 && (text[at] == ';' || text[at] == ','))) {
        if (text[at] == '[' || text[at] == '{' || text[at] == '(')
            ++depth;
        else if ((text[at] == ']' || text[at] == '}' || text[at] == ')') && --depth < 0)
            break;
        else if (text[at] == '"') {
            // A double-quoted string inside is read whole so that its commas and brackets do not
            // count; skip ends just past its closing quote, and the ++ below restores that
            // position.
            std::size_t skip = at;
            scriptValue(text, skip);
            at = skip - 1;
        }
        ++at;
    }
    return std::string(text.substr(from, at - from));
}

// The message boxes a script opens: "this.$alert(text,title,...)" for ShowMessage,
// "this.$confirm(text,title,...).then(()=>{kyevent(0,"_dialog",n,yes,h)},()=>{... no ...})"
// for MessageDlg, "$prompt(prompt,caption,{inputValue:value,...}).then((r)=>{kyevent(r.value,
// "_input","val","n:1",h)},()=>{... "n:2" ...})" for an input box.
std::vector<MessageBox> boxesOf(std::string_view script)
{
    enum Kind { alert, confirm, prompt };
    static constexpr std::string_view kOpeners[] = {"this.$alert(", "this.$confirm(", ".$prompt("};
    static constexpr std::string_view kAnswer = "this.kyevent(0,\"_dialog\",";
    static constexpr std::string_view kInput = "\"_input\",\"val\",";
    static constexpr std::string_view kValue = "inputValue:";
    std::vector<MessageBox> boxes;
    // Each round takes the earliest of the three openers at or after at, so boxes come out in
    // script order.
    for (std::size_t at = 0; at < script.size();) {
        Kind kind = alert;
        std::size_t first = std::string_view::npos;
        for (const Kind k : {alert, confirm, prompt}) {
            const std::size_t found = script.find(kOpeners[k], at);
            if (found < first) {
                first = found;
                kind = k;
            }
        }
        if (first == std::string_view::npos)
            break;
        at = first + kOpeners[kind].size();
        MessageBox box;
        box.text = scriptValue(script, at);
        // Steps over the comma between the text and the title.
        ++at;
        box.title = scriptValue(script, at);
        if (kind == alert) {
            box.answers = {mrOk};
            boxes.push_back(std::move(box));
            continue;
        }
        if (kind == prompt) {
            box.input = true;
            if (const std::size_t value = script.find(kValue, at); value != std::string_view::npos) {
                at = value + kValue.size();
                box.value = scriptValue(script, at);
            }
        }
        const std::string_view answer = kind == prompt ? kInput : kAnswer;
        // Both callbacks post a dialog number and a handle, and the second read of each is the one
        // kept. A script lacking either marker ends the scan and drops this box.
        for (int button = 0; button < 2; ++button) {
            at = script.find(answer, at);
            if (at == std::string_view::npos)
                return boxes;
            at += answer.size();
            if (kind == prompt) {
                // "n:result"
                const std::string both = scriptValue(script, at);
                const std::size_t colon = both.find(':');
                // atoi stops at the colon, so "7:1" gives dialog 7 and answer 1; with no colon the
                // answer is 0.
                box.dialog = std::atoi(both.c_str());
                box.answers.push_back(colon == std::string::npos ? 0 : std::atoi(both.c_str() + colon + 1));
            } else {
                box.dialog = std::atoi(scriptValue(script, at).c_str());
                ++at;
                box.answers.push_back(std::atoi(scriptValue(script, at).c_str()));
            }
            // Steps over the comma before the handle, which scriptValue reads up to the kyevent
            // call's closing parenthesis.
            ++at;
            box.handle = std::atoll(scriptValue(script, at).c_str());
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

}  // namespace kivra::testing
