#include "pagegen/Components.h"

#include <cctype>

namespace kivra::pagegen {

std::string kyLineOf(const Json& element)
{
    if (element.isString())
        return element.str();
    if (element.isNull())
        return {};
    return element.write();
}

std::vector<std::string> kyPluginLines(TKyGetSlot slot, kivra::hosting::TComponent& c)
{
    std::vector<std::string> lines;
    if (!slot)
        return lines;
    const char* answer = slot(&c);
    const Json list = Json::parseOrNull(answer ? answer : "");
    if (!list.isContainer())
        return lines;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Json& element = list.isArray() ? list[i] : list.valueAt(i);
        if (!element.isNull())
            lines.push_back(kyLineOf(element));
    }
    return lines;
}

std::string kyLower(std::string text)
{
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string kyTrim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool kyIsFormClass(const kivra::hosting::TComponent& c)
{
    return kyLower(c.ClassName().substr(0, 5)) == "tform";
}

}  // namespace kivra::pagegen
