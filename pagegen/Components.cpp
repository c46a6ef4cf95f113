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

namespace {

TKyGetSlot jsonExport(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot)
{
    using kivra::hosting::TKySlot;
    switch (slot) {
    case TKySlot::extra: return dll.GetExtra;
    case TKySlot::head: return dll.GetHead;
    case TKySlot::tail: return dll.GetTail;
    case TKySlot::data: return dll.GetData;
    case TKySlot::mounted: return dll.GetMount;
    case TKySlot::methods: return dll.GetMethods;
    case TKySlot::action: return dll.GetAction;
    }
    return nullptr;
}

void appendLine(void* context, const char* line, std::size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
}

}  // namespace

std::vector<std::string> kyPluginLines(const kivra::hosting::TKYVclDLL& dll, kivra::hosting::TKySlot slot,
                                       kivra::hosting::TComponent& c)
{
    if (dll.GetLines) {
        std::vector<std::string> lines;
        if (dll.GetLines(static_cast<int>(slot), &c, appendLine, &lines))
            return lines;
    }
    return kyPluginLines(jsonExport(dll, slot), c);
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
    return classFacts(c).formClass;
}

}  // namespace kivra::pagegen
