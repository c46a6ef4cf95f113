#include "processing/InstanceRegistry.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hosting/Downloads.h"
#include "hosting/LibraryLoader.h"
#include "pagegen/CollectActions.h"
#include "pagegen/DateTime.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "processing/CrashGuard.h"
#include "processing/EventSequence.h"
#include "processing/Limits.h"
#include "processing/Refusal.h"
#include "processing/Request.h"

namespace kivra::processing {

using kivra::hosting::Screen;
using kivra::hosting::TForm;

namespace {

std::function<double()>& clockOverride()
{
    static std::function<double()> clock;
    return clock;
}

// The limit of live instances when max_instances is 0, worked out once at start.
const int kWorkedOutInstanceLimit = [] {
    constexpr double kBytesPerPage = 64 * 1024;
    const double memory = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    const double pages = memory > 0 ? memory / 4 / kBytesPerPage : 0;
    return static_cast<int>(std::clamp(pages, 100.0, static_cast<double>(std::numeric_limits<int>::max())));
}();

// Which client made each live instance, and how many each holds: the limits are checked
// on every new page, so they are kept as instances come and go instead of counted. An
// instance points at its client's count, which a hash table's entry keeps in place, so that
// a new page copies no address and looks up no table twice.
struct ClientTally {
    using Count = std::pair<const std::string, int>;
    std::unordered_map<const TForm*, Count*> owners;
    std::unordered_map<std::string, int> counts;

    void forget(const TForm* form)
    {
        const auto owner = owners.find(form);
        if (owner == owners.end())
            return;
        drop(*owner->second);
        owners.erase(owner);
    }

    void count(const TForm* form, const std::string& client)
    {
        Count& count = *counts.try_emplace(client, 0).first;
        ++count.second;
        const auto [owner, added] = owners.try_emplace(form, &count);
        // A form counted before (one the app freed whose address came back) changes client.
        if (!added)
            drop(*std::exchange(owner->second, &count));
    }

private:
    void drop(Count& count)
    {
        if (--count.second <= 0)
            counts.erase(counts.find(count.first));
    }
};

ClientTally& tally()
{
    static ClientTally kept;
    return kept;
}

// The database connection each live instance was lent: a dropped connection is freed only
// once no instance holds its handle.
std::unordered_map<const TForm*, void*>& lentConnections()
{
    static std::unordered_map<const TForm*, void*> lent;
    return lent;
}

void returnConnection(const TForm* form)
{
    auto& lent = lentConnections();
    const auto found = lent.find(form);
    if (found == lent.end())
        return;
    void* connection = found->second;
    lent.erase(found);
    hostServices().connectionReturned(connection);
}

// A form the app freed itself leaves the form list without a release: its count goes when
// the sweep finds it gone.
void forgetVanished()
{
    ClientTally& kept = tally();
    std::unordered_set<const TForm*> onList;
    for (int i = 0; i < Screen()->FormCount(); ++i)
        onList.insert(Screen()->Forms(i));
    for (auto it = kept.owners.begin(); it != kept.owners.end();) {
        const auto next = std::next(it);
        if (!onList.contains(it->first))
            kept.forget(it->first);
        it = next;
    }
    std::vector<const TForm*> gone;
    for (const auto& [form, connection] : lentConnections())
        if (!onList.contains(form))
            gone.push_back(form);
    for (const TForm* form : gone)
        returnConnection(form);
}

}  // namespace

namespace {

// When the server clock started: before a server starts it, the clock runs from the process's
// first look at it, so that no instance made meanwhile counts as expired.
kivra::pagegen::TDateTime& clockStart()
{
    static kivra::pagegen::TDateTime start = kivra::pagegen::kyNow();
    return start;
}

}  // namespace

void startServerClock()
{
    clockStart() = kivra::pagegen::kyNow();
}

double elapsedSeconds()
{
    if (clockOverride())
        return clockOverride()();
    return (kivra::pagegen::kyNow() - clockStart()) * 24 * 3600;
}

void setElapsedClock(std::function<double()> clock)
{
    clockOverride() = std::move(clock);
}

std::int64_t roundHalfEven(double value)
{
    const double whole = std::floor(value);
    const double fraction = value - whole;
    double rounded = fraction < 0.5 ? whole : whole + 1;
    if (fraction == 0.5)
        rounded = std::fmod(whole, 2) == 0 ? whole : whole + 1;
    // Numbers beyond the integer range stop at its ends; not-a-number counts as 0.
    if (!(rounded > -9223372036854775808.0))
        return rounded < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
    if (rounded >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

std::int32_t freshExpiry()
{
    // A huge "expire" setting must not wrap into the past and expire the instance at once.
    const std::int64_t expiry = roundHalfEven(elapsedSeconds()) + hostServices().requestSettings().expireSec;
    constexpr auto most = std::numeric_limits<std::int32_t>::max();
    constexpr auto least = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(expiry > most ? most : expiry < least ? least : expiry);
}

TForm* findInstance(std::int64_t handle)
{
    return kivra::pagegen::kyFindForm(handle);
}

void markInstance(TForm& form, std::uintptr_t library)
{
    form.ScreenSnap = true;
    form.HelpContext = static_cast<std::intptr_t>(library);
}

void lendConnection(const TForm& form, void* connection)
{
    returnConnection(&form);
    if (connection)
        lentConnections().emplace(&form, connection);
}

void countInstance(const TForm& form, const std::string& client)
{
    tally().count(&form, client);
}

std::string clientOfInstance(const TForm& form)
{
    const auto& owners = tally().owners;
    const auto owner = owners.find(&form);
    return owner == owners.end() ? std::string() : owner->second->first;
}

int instancesOf(const std::string& client)
{
    const auto& counts = tally().counts;
    const auto count = counts.find(client);
    return count == counts.end() ? 0 : count->second;
}

int countedInstances()
{
    return static_cast<int>(tally().owners.size());
}

int instanceLimit()
{
    const int limit = limits().maxInstances;
    return limit > 0 ? limit : kWorkedOutInstanceLimit;
}

void checkInstanceRoom(const std::string& client)
{
    const int held = instancesOf(client);
    if (held >= limits().maxPagesPerClient) {
        kivra::pagegen::logRefusal("pages", "new page for " + client + " holding " + std::to_string(held)
                                                + " pages (max_pages_per_client): 429");
        throw Refusal(429, "max_pages_per_client");
    }
    if (countedInstances() >= instanceLimit()) {
        kivra::pagegen::logRefusal("instances", "new page for " + client + " with " + std::to_string(countedInstances())
                                                    + " pages live (max_instances): 503");
        throw Refusal(503, "max_instances");
    }
}

void registerInstance(TForm& form, std::uintptr_t library)
{
    markInstance(form, library);
    form.SnapBuffer = freshExpiry();
}

void touchInstance(TForm& form)
{
    form.SnapBuffer = freshExpiry();
}

bool instanceExpired(const TForm& form)
{
    return expiredAt(form, elapsedSeconds());
}

bool expiredAt(const TForm& form, double elapsed)
{
    return form.SnapBuffer < elapsed;
}

void releaseInstance(TForm* form)
{
    tally().forget(form);
    returnConnection(form);
    if (form->HandleAllocated()) {
        forgetSequence(form->Handle());
        // A download lives for its page; an ended page's are never fetched.
        kivra::hosting::ForgetDownloads(form->Handle());
    }
    const auto library = static_cast<std::uintptr_t>(form->HelpContext);
    kivra::pagegen::kyForgetCollected(*form);
    // The form's code lives in the library, so the form goes first.
    delete form;
    if (library != 0)
        kivra::hosting::LibraryLoader::instance().release(library);
}

void closeInstance(TForm& form)
{
    kivra::hosting::ActiveFormScope active(&form);
    // A dialog still open when its page went away is never answered: its handler does not run.
    if (const int dropped = kivra::hosting::DropModals(form))
        kivra::pagegen::logNotice("instance " + std::to_string(form.Handle()) + " closed with " + std::to_string(dropped)
                                  + " dialog(s) open: their OnClose handlers do not run");
    try {
        form.Close();
    } catch (...) {
        kivra::pagegen::logCaught("close-failure", " -> OnClose failed: " + kivra::pagegen::caughtReason());
    }
}

void windowResized(TForm& form, const kivra::pagegen::Json& message)
{
    if (form.Align == kivra::hosting::alNone)
        return;
    const auto size = [&](const char* key) {
        const std::int64_t value = message[key].toInt();
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
    };
    try {
        form.WindowResized(size("clientwidth"), size("clientheight"));
    } catch (const kivra::pagegen::JsonError&) {
        // A report without sizes leaves the form as it is.
    }
}

int sweepInstances()
{
    int released = 0;
    int marked = 0;
    // Read once: the clock works out the local time, which every live form would pay each second.
    const double now = elapsedSeconds();
    for (int position = Screen()->FormCount() - 1; position >= 0; --position) {
        try {
            // An earlier release may have freed sub-forms too; Forms() raises past the end.
            TForm* form = Screen()->Forms(position);
            marked += form->ScreenSnap ? 1 : 0;
            if (form->ScreenSnap && expiredAt(*form, now)) {
                // An app whose OnClose or destructors crash loses that form, not the server.
                runGuarded([form] { closeInstance(*form); });
                if (runGuarded([form] { releaseInstance(form); }) != 0)
                    runGuarded([form] { kivra::hosting::AbandonForm(form); });
                ++released;
            }
        } catch (...) {
            // One broken app must not stop the sweep.
            kivra::pagegen::logCaught("sweep-failure", " -> sweep passed over a form: " + kivra::pagegen::caughtReason());
        }
    }
    if (countedInstances() > marked - released)
        forgetVanished();
    if (released > 0)
        forgetVanishedSequences();
    // The allocator keeps freed memory for the process; a flood of pages swept out would
    // otherwise stay resident for good.
    if (released > 0)
        ::malloc_trim(0);
    return released;
}

int instanceCount()
{
    return Screen()->FormCount();
}

std::string captionText(int count)
{
    return "Kivra --- Count : " + std::to_string(count);
}

std::string uptimeText(double elapsed)
{
    const auto seconds = static_cast<std::int64_t>(std::floor(elapsed));
    if (seconds < 60)
        return "Last\r" + std::to_string(seconds) + "\r seconds";
    if (seconds < 3600)
        return "Last\r" + std::to_string(seconds / 60) + "\rminutes";
    char hours[32];
    std::snprintf(hours, sizeof hours, "%.1f", static_cast<double>(seconds) / 3600);
    return std::string("Last\r") + hours + "\rhours";
}

}  // namespace kivra::processing
