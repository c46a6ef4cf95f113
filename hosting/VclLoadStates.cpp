#include "hosting/VclLoadStates.h"

#include <set>
#include <utility>

namespace kivra::hosting {

namespace {

// Keys are class names and the variants apps choose, a short list in practice; the bound
// keeps the list and its lines in the metrics small should an app make up variants from data.
constexpr std::size_t kMostMissingKeys = 1000;

struct States {
    std::vector<VclLoadState> libraries;
    std::vector<std::string> missing;
    std::set<std::string, std::less<>> missingSeen;
    std::function<void(const std::string&)> tell;
};

States& states()
{
    static States s;
    return s;
}

}  // namespace

const std::vector<VclLoadState>& vclLoadStates()
{
    return states().libraries;
}

const std::vector<std::string>& missingVclKeys()
{
    return states().missing;
}

void onVclKeyMissing(std::function<void(const std::string& key)> tell)
{
    states().tell = std::move(tell);
}

void beginVclLoadStates()
{
    States& s = states();
    s.libraries.clear();
    s.missing.clear();
    s.missingSeen.clear();
}

void noteVclLoadState(VclLoadState state)
{
    states().libraries.push_back(std::move(state));
}

void noteVclKeyMissing(const std::string& key)
{
    States& s = states();
    if (s.missing.size() >= kMostMissingKeys || !s.missingSeen.insert(key).second)
        return;
    s.missing.push_back(key);
    if (s.tell)
        s.tell(key);
}

}  // namespace kivra::hosting
