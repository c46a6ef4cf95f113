// The listener's count of unfinished bodies held in memory: a cap is reached exactly, never
// passed, in all and for each client address, and what a body gives back is free again.
#include <gtest/gtest.h>

#include "host/HttpServer.h"
#include "processing/Limits.h"

namespace {

using kivra::host::THttpServer;

constexpr std::int64_t kMb = 1024 * 1024;

TEST(PendingBodies, ACapIsTakenToItsLastByteAndNotOneMore)
{
    kivra::processing::Limits limits;
    limits.maxPendingBodyMb = 2;
    limits.maxPendingBodyPerClientMb = 1;
    THttpServer server(nullptr, limits);

    // One client's share, to its last byte; one more is beyond it.
    EXPECT_EQ(server.holdBody("10.0.0.1", kMb - 1), "");
    EXPECT_EQ(server.bodyCapReached("10.0.0.1", 2), "max_pending_body_per_client_mb");
    EXPECT_EQ(server.holdBody("10.0.0.1", 1), "");
    EXPECT_EQ(server.holdBody("10.0.0.1", 1), "max_pending_body_per_client_mb");
    EXPECT_EQ(server.pendingBodyBytes(), kMb) << "a refused hold takes nothing";

    // Another client is served while the first is at its share, up to the cap of all.
    EXPECT_EQ(server.holdBody("10.0.0.2", kMb), "");
    EXPECT_EQ(server.pendingBodyBytes(), 2 * kMb);
    EXPECT_EQ(server.holdBody("10.0.0.3", 1), "max_pending_body_mb");

    // What a body gives back is free again, for its own client first of all.
    server.releaseBody("10.0.0.1", 1);
    EXPECT_EQ(server.holdBody("10.0.0.3", 1), "");
    EXPECT_EQ(server.holdBody("10.0.0.1", 1), "max_pending_body_mb");
    server.releaseBody("10.0.0.2", kMb);
    EXPECT_EQ(server.holdBody("10.0.0.1", 1), "");
}

TEST(PendingBodies, ADeclaredBodyOfExactlyTheCapFits)
{
    kivra::processing::Limits limits;
    limits.maxPendingBodyMb = 1;
    limits.maxPendingBodyPerClientMb = 4;
    THttpServer server(nullptr, limits);
    EXPECT_EQ(server.bodyCapReached("10.0.0.1", kMb), "");
    EXPECT_EQ(server.bodyCapReached("10.0.0.1", kMb + 1), "max_pending_body_mb");
    EXPECT_EQ(server.holdBody("10.0.0.1", kMb), "");
    EXPECT_EQ(server.bodyCapReached("10.0.0.2", 1), "max_pending_body_mb");
}

}  // namespace
