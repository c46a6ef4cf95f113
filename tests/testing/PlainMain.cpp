// A test of an author who takes no test framework: its own main, the kit's Failure caught
// and reported. kivra_add_app_test links GoogleTest's main as well where GoogleTest is
// installed; this main must be the one that runs.
#include <kivra/testing.h>

#include <cstdio>

int main()
{
    try {
        kivra::testing::Page page;
        page.type("Edit1", "plain").click("Button2").expectCaption("Label1", "plain");
        page.tick("Timer1").expectSent("Label2", "cap", "Ticks: 1");
    } catch (const kivra::testing::Failure& failure) {
        std::fprintf(stderr, "FAILED: %s\n", failure.what());
        return 1;
    }
    std::puts("plain main passed");
    return 0;
}
