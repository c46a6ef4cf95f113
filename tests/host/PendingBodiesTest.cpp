// The listener's count of unfinished bodies held in memory: a cap is reached exactly, never
// passed, in all and for each client address, and what a body gives back is free again.
#include <gtest/gtest.h>

#include "host/PendingBodies.h"
#include "processing/Limits.h"

namespace {

using kivra::host::PendingBodies;

constexpr std::int64_t kMb = 1024 * 1024;

TEST(PendingBodies, ACapIsTakenToItsLastByteAndNotOneMore)
{
    kivra::processing::Limits limits;
    limits.maxPendingBodyMb = 2;
    limits.maxPendingBodyPerClientMb = 1;
    PendingBodies pending(limits);

    // One client's share, to its last byte; one more is beyond it.
    EXPECT_EQ(pending.hold("10.0.0.1", kMb - 1), "");
    EXPECT_EQ(pending.capReached("10.0.0.1", 2), "max_pending_body_per_client_mb");
    EXPECT_EQ(pending.hold("10.0.0.1", 1), "");
    EXPECT_EQ(pending.hold("10.0.0.1", 1), "max_pending_body_per_client_mb");
    EXPECT_EQ(pending.bytes(), kMb) << "a refused hold takes nothing";

    // Another client is served while the first is at its share, up to the cap of all.
    EXPECT_EQ(pending.hold("10.0.0.2", kMb), "");
    EXPECT_EQ(pending.bytes(), 2 * kMb);
    EXPECT_EQ(pending.hold("10.0.0.3", 1), "max_pending_body_mb");

    // What a body gives back is free again, for its own client first of all.
    pending.release("10.0.0.1", 1);
    EXPECT_EQ(pending.hold("10.0.0.3", 1), "");
    EXPECT_EQ(pending.hold("10.0.0.1", 1), "max_pending_body_mb");
    pending.release("10.0.0.2", kMb);
    EXPECT_EQ(pending.hold("10.0.0.1", 1), "");
}

TEST(PendingBodies, ADeclaredBodyOfExactlyTheCapFits)
{
    kivra::processing::Limits limits;
    limits.maxPendingBodyMb = 1;
    limits.maxPendingBodyPerClientMb = 4;
    PendingBodies pending(limits);
    EXPECT_EQ(pending.capReached("10.0.0.1", kMb), "");
    EXPECT_EQ(pending.capReached("10.0.0.1", kMb + 1), "max_pending_body_mb");
    EXPECT_EQ(pending.hold("10.0.0.1", kMb), "");
    EXPECT_EQ(pending.capReached("10.0.0.2", 1), "max_pending_body_mb");
}

}  // namespace
