/*
 * Tests the instance registry. It stamps an expiry in seconds into a form's SnapBuffer using
 * half-even rounding, finds forms by handle, releases and sweeps instances with their library
 * loads and embedded forms, counts instances per client against the limits, and formats the
 * console texts. RegistryTest installs host services and a clock reading its own now, then removes
 * both on teardown, so each test controls the time and settings the registry sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "hosting/Vcl.h"
#include "pagegen/Globals.h"
#include "processing/InstanceRegistry.h"
#include "processing/Request.h"
#include "processing/Limits.h"
#include "processing/Refusal.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

using kivra::hosting::LibraryLoader;
using kivra::hosting::Screen;
using kivra::hosting::TForm;

// A server clock that reads what the test sets, and the default expiry.
class RegistryTest : public ::testing::Test {
protected:
    // The clock and host services are process-wide, so the constructor installs this test's own,
    // and the destructor must reset them before the members they point at go away.
    RegistryTest()
    {
        setHostServices(&host);
        setElapsedClock([this] { return now; });
    }
    ~RegistryTest() override
    {
        setElapsedClock({});
        setHostServices(nullptr);
    }

    // The settings an instance's expiry is taken from.
    struct Host : HostServices {
        // Default-constructed settings unless a test changes them, such as expireSec or the
        // limits.
        const RequestSettings& requestSettings() override { return settings; }
        RequestSettings settings;
    } host;

    static std::vector<TForm*> liveForms()
    {
        std::vector<TForm*> forms;
        for (int i = 0; i < Screen()->FormCount(); ++i)
            forms.push_back(Screen()->Forms(i));
        return forms;
    }
    static bool alive(TForm* form)
    {
        const auto forms = liveForms();
        return std::find(forms.begin(), forms.end(), form) != forms.end();
    }

    double now = 0;
};

TEST_F(RegistryTest, ExpiryIsCountedInRoundedSecondsOfTheServerClock)
{
    TForm form(nullptr);
    now = 100.4;
    registerInstance(form, 0);
    EXPECT_TRUE(form.ScreenSnap);
    EXPECT_EQ(form.SnapBuffer, 700);

    const struct {
        double at;
        bool expired;
    } readings[] = {{699.9, false}, {700.0, false}, {700.2, true}};
    for (const auto& r : readings) {
        now = r.at;
        EXPECT_EQ(instanceExpired(form), r.expired) << r.at;
    }
    // A heartbeat revives an expired instance that has not been swept yet.
    touchInstance(form);
    EXPECT_EQ(form.SnapBuffer, 1300);
    EXPECT_FALSE(instanceExpired(form));
}

// Exact halves go to the even neighbour (2.5 → 2, 13.5 → 14, -1.5 → -2). NaN gives 0, and values
// beyond the int64 range saturate at its ends.
TEST_F(RegistryTest, HalvesRoundToTheEvenNeighbour)
{
    const struct {
        double value;
        std::int64_t rounded;
    } cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},   {12.5, 12}, {13.5, 14}, {100.4, 100}, {100.6, 101},
        {-0.5, 0},  {-1.5, -2}, {-2.6, -3}, {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()}, {-1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
}

// 100 + INT_MAX doesn't fit the 32-bit SnapBuffer, so the stamp clamps at INT32_MAX instead of
// wrapping to a negative, already-past time.
TEST_F(RegistryTest, HugeExpireSettingDoesNotWrapIntoThePast)
{
    host.settings.expireSec = INT_MAX;
    now = 100;
    TForm form(nullptr);
    registerInstance(form, 0);
    EXPECT_EQ(form.SnapBuffer, INT32_MAX);
    EXPECT_FALSE(instanceExpired(form));
}

// Embedded forms are found as well as top-level ones. A negated handle or the sum of two handles
// matches nothing.
TEST_F(RegistryTest, FindWalksEveryHostedForm)
{
    TForm outer(nullptr);
    auto* embedded = new TForm(&outer);
    EXPECT_EQ(findInstance(outer.Handle()), &outer);
    EXPECT_EQ(findInstance(embedded->Handle()), embedded);  // found though it carries no mark
    EXPECT_EQ(findInstance(-1), nullptr);
    EXPECT_EQ(findInstance(-outer.Handle()), nullptr);
    EXPECT_EQ(findInstance(outer.Handle() + embedded->Handle()), nullptr);
}

// An extra load held across both rounds keeps the library loaded, so loadCount can show that
// release gives back exactly the one load registered, and none when registered with 0.
TEST_F(RegistryTest, ReleaseFreesTheFormThenItsOneLibraryLoad)
{
    kivra::tests::ProgramFolder folder(host.settings);
    folder.library("apps/app.dll", KIVRA_FIXTURE_APP);
    LibraryLoader& loader = LibraryLoader::instance();
    const std::string file = folder.path("apps/app.dll");
    const std::uintptr_t held = loader.load(file);

    for (const bool withLibrary : {false, true}) {
        SCOPED_TRACE(withLibrary);
        auto* form = new TForm(nullptr);
        new TForm(form);  // an embedded form goes with it
        registerInstance(*form, withLibrary ? loader.load(file) : 0);
        const int formsBefore = Screen()->FormCount();
        releaseInstance(form);
        // The embedded child is freed with its parent, so the count drops by two.
        EXPECT_EQ(Screen()->FormCount(), formsBefore - 2);
        EXPECT_EQ(loader.loadCount(file), 1);
    }
    loader.release(held);
}

// A form that frees another form as it goes, so that the sweep meets a position that no
// longer exists.
class TFormFreeingAnother : public TForm {
public:
    TFormFreeingAnother(TForm* other)
        : TForm(nullptr)
        , m_other(other)
    {
    }
    ~TFormFreeingAnother() override { delete m_other; }

private:
    TForm* m_other;
};

// At now = 100, expiry 50 and 99 are past and 100 is not. The sweep reports 1 because it releases
// only freesOther, whose destructor deletes expired, so the next position the sweep reaches is
// gone.
TEST_F(RegistryTest, SweepReleasesMarkedExpiredFormsAndSurvivesVanishedPositions)
{
    const auto marked = [](TForm* form, std::int32_t expiry) {
        markInstance(*form, 0);
        form->SnapBuffer = expiry;
        return form;
    };
    TForm* expired = marked(new TForm(nullptr), 50);
    TForm* dueNow = marked(new TForm(nullptr), 100);
    auto* embedded = new TForm(dueNow);
    auto* unmarked = new TForm(nullptr);
    // Last on the list: releasing it shortens the list by two.
    TForm* freesOther = marked(new TFormFreeingAnother(expired), 99);
    now = 100;

    EXPECT_EQ(sweepInstances(), 1);
    EXPECT_FALSE(alive(freesOther));
    EXPECT_FALSE(alive(expired));
    EXPECT_TRUE(alive(dueNow));
    EXPECT_TRUE(alive(unmarked));
    EXPECT_TRUE(alive(embedded));

    // Far in the future dueNow is swept with its embedded form. The unmarked form is never swept,
    // so the test deletes it itself.
    now = 1e9;
    EXPECT_EQ(sweepInstances(), 1);
    EXPECT_FALSE(alive(dueNow));
    EXPECT_FALSE(alive(embedded));
    EXPECT_TRUE(alive(unmarked));
    delete unmarked;
}

// Each way an instance goes (the sweep, a release after a crash, the app freeing its own
// form) gives its client's share back; the limits refuse a new page with their status.
TEST_F(RegistryTest, InstancesCountForTheClientThatMadeThemUntilTheyGo)
{
    host.settings.limits.maxPagesPerClient = 2;
    host.settings.limits.maxInstances = 3;
    // Returns the status of the Refusal that checkInstanceRoom throws, or 0 when there is room.
    const auto refusedWith = [](const std::string& client) {
        try {
            checkInstanceRoom(client);
        } catch (const Refusal& refusal) {
            return refusal.status();
        }
        return 0;
    };
    const auto page = [](const std::string& client, std::int32_t expiry) {
        auto* form = new TForm(nullptr);
        markInstance(*form, 0);
        countInstance(*form, client);
        form->SnapBuffer = expiry;
        return form;
    };
    TForm* swept = page("10.0.0.1", 50);
    TForm* crashed = page("10.0.0.1", 500);
    EXPECT_EQ(instancesOf("10.0.0.1"), 2);
    EXPECT_EQ(refusedWith("10.0.0.1"), 429);
    EXPECT_EQ(refusedWith("10.0.0.2"), 0);
    TForm* freedByItsApp = page("10.0.0.2", 500);
    EXPECT_EQ(countedInstances(), 3);
    EXPECT_EQ(refusedWith("10.0.0.2"), 503);

    now = 100;
    EXPECT_EQ(sweepInstances(), 1);
    EXPECT_FALSE(alive(swept));
    EXPECT_EQ(instancesOf("10.0.0.1"), 1);
    EXPECT_EQ(refusedWith("10.0.0.1"), 0);
    releaseInstance(crashed);
    EXPECT_EQ(instancesOf("10.0.0.1"), 0);
    // A form its own app deleted is dropped from its client's count by the next sweep.
    delete freedByItsApp;
    sweepInstances();
    EXPECT_EQ(instancesOf("10.0.0.2"), 0);
    EXPECT_EQ(countedInstances(), 0);

    // Without a setting the limit comes from the machine's memory.
    host.settings.limits.maxInstances = 0;
    // With maxInstances 0 the limit is derived from memory and is expected to be at least 100.
    EXPECT_GE(instanceLimit(), 100);
}

// A form counted again (the address of one its app freed, before the sweep found it gone)
// counts once, for the client that made it last.
TEST_F(RegistryTest, AFormCountedAgainCountsOnceForItsLastClient)
{
    // Counting one form again moves it to the latest client; countedInstances stays at 1
    // throughout, and release clears it.
    auto* form = new TForm(nullptr);
    const struct {
        const char* client;
        int first;
        int second;
    } steps[] = {{"10.0.0.1", 1, 0}, {"10.0.0.1", 1, 0}, {"10.0.0.2", 0, 1}, {"10.0.0.1", 1, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.client);
        countInstance(*form, step.client);
        EXPECT_EQ(instancesOf("10.0.0.1"), step.first);
        EXPECT_EQ(instancesOf("10.0.0.2"), step.second);
        EXPECT_EQ(countedInstances(), 1);
    }
    releaseInstance(form);
    EXPECT_EQ(instancesOf("10.0.0.1"), 0);
    EXPECT_EQ(countedInstances(), 0);
}

TEST_F(RegistryTest, ConsoleTexts)
{
    // Below a minute the uptime shows whole seconds truncated (59.9 → 59). Below an hour it shows
    // whole minutes (3599 → 59). From then on it shows hours with one decimal (5400 → 1.5, 36000 →
    // 10.0), with the parts separated by CR.
    EXPECT_EQ(captionText(3), "Kivra --- Count : 3");
    const struct {
        double elapsed;
        const char* text;
    } cases[] = {
        {0, "Last\r0\r seconds"},   {59.9, "Last\r59\r seconds"}, {60, "Last\r1\rminutes"},
        {3599, "Last\r59\rminutes"}, {5400, "Last\r1.5\rhours"},   {36000, "Last\r10.0\rhours"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uptimeText(c.elapsed), c.text) << c.elapsed;
}

}  // namespace
}  // namespace kivra::processing
