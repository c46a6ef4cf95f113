// kysupstreams' table: which datagrams add a server, when one is dropped, and the nginx
// upstream file written for the servers known.
#include <gtest/gtest.h>

#include <string>

#include "tools/Upstreams.h"

namespace kivra::tools {
namespace {

using namespace std::chrono_literals;

// Addresses in host byte order, as parseAddress returns them; the dereference assumes both texts
// parse.
const std::uint32_t kLocal = *parseAddress("127.0.0.1");
const std::uint32_t kLan = *parseAddress("192.168.1.20");

TEST(UpstreamsTest, WhichDatagramsAddAServer)
{
    const struct {
        const char* sender;
        std::string datagram;
        UpstreamTable::Heard heard;
    } cases[] = {
        {.sender = "127.0.0.1", .datagram = R"({"port":8081,"processid":42})", .heard = UpstreamTable::Heard::Added},
        {.sender = "127.0.0.1", .datagram = R"({"port":8081,"processid":43})", .heard = UpstreamTable::Heard::Known},
        {.sender = "127.0.0.2", .datagram = R"({"port":8081,"processid":44})", .heard = UpstreamTable::Heard::Added},
        {.sender = "192.168.1.20", .datagram = R"({"port":8082,"processid":45})", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = R"({"port":0,"processid":1})", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = R"({"port":65536,"processid":1})", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = R"({"port":"8083","processid":1})", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = R"({"port":8083})", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = R"([8083])", .heard = UpstreamTable::Heard::Refused},
        {.sender = "127.0.0.1", .datagram = "not json", .heard = UpstreamTable::Heard::Refused},
        // The table is full: a third server waits until one of the others is dropped.
        {.sender = "127.0.0.1", .datagram = R"({"port":8084,"processid":46})", .heard = UpstreamTable::Heard::Full},
    };
    UpstreamTable table({*parseNetwork("127.0.0.0/8")}, 30s, 2);
    // One instant serves all cases, because nothing here depends on time passing.
    const auto now = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " " + c.datagram);
        EXPECT_EQ(table.heard(*parseAddress(c.sender), c.datagram, now), c.heard);
    }
    // Only the two Added cases stay in the table; Refused and Full datagrams leave no trace.
    EXPECT_EQ(table.servers().size(), 2u);
}

TEST(UpstreamsTest, AServerSilentLongerThanTheSilenceIsDropped)
{
    // With a silence of 30 s, a server is dropped only when more than 30 s have passed since it
    // was last heard.
    UpstreamTable table({*parseNetwork("127.0.0.0/8"), *parseNetwork("192.168.1.0/24")}, 30s, 64);
    const auto start = Clock::now();
    table.heard(kLocal, R"({"port":8081,"processid":1})", start);
    table.heard(kLan, R"({"port":8082,"processid":2})", start);
    table.heard(kLocal, R"({"port":8081,"processid":1})", start + 20s);
    // At exactly 30 s nothing is dropped, because expire compares with a strict greater-than.
    EXPECT_TRUE(table.expire(start + 30s).empty());
    // At 31 s the LAN server, last heard at 0 s, has been silent 31 s and is dropped; the local
    // one has been silent only 11 s.
    const auto dropped = table.expire(start + 31s);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (Server{kLan, 8082}));
    EXPECT_EQ(table.servers(), (std::vector<Server>{{kLocal, 8081}}));
    // At 51 s the local server, last heard at 20 s, has been silent 31 s and is dropped too.
    EXPECT_EQ(table.expire(start + 51s).size(), 1u);
    EXPECT_TRUE(table.servers().empty());
}

TEST(UpstreamsTest, TheFileRoutesEachShuntFlagToItsServerWithTheOthersAsBackups)
{
    // With base port 8080, the ports 8081, 8082 and 9000 carry the shunt flags 1, 2 and 920.
    const std::string file = upstreamFile({{kLocal, 8081}, {kLocal, 8082}, {kLocal, 9000}}, 8080);
    EXPECT_NE(file.find("upstream kivra_all {\n    server 127.0.0.1:8081;\n    server 127.0.0.1:8082;\n"
                        "    server 127.0.0.1:9000;\n"),
              std::string::npos)
        << file;
    // A flag group lists its own server first and every other server as a backup, in the order
    // given.
    EXPECT_NE(file.find("upstream kivra_2 {\n    server 127.0.0.1:8082;\n    server 127.0.0.1:8081 backup;\n"
                        "    server 127.0.0.1:9000 backup;\n"),
              std::string::npos)
        << file;
    // The map has one line per flag, in the order the servers were given, after the default line
    // to kivra_all.
    EXPECT_NE(file.find("map $http_shuntflag $kivra_upstream {\n    default kivra_all;\n    1 kivra_1;\n    2 kivra_2;\n"
                        "    920 kivra_920;\n}\n"),
              std::string::npos)
        << file;
    // Below the base port a server takes new pages only.
    EXPECT_EQ(upstreamFile({{kLocal, 8000}}, 8080).find("kivra_-"), std::string::npos);
    // With no server nginx still loads the file, and answers 502.
    EXPECT_NE(upstreamFile({}, 8080).find("upstream kivra_all {\n    server 127.0.0.1:9 down;\n"), std::string::npos);
}

TEST(UpstreamsTest, NetworksAndAddresses)
{
    EXPECT_TRUE(parseNetwork("10.0.0.0/8")->contains(*parseAddress("10.200.3.4")));
    EXPECT_FALSE(parseNetwork("10.0.0.0/8")->contains(*parseAddress("11.0.0.1")));
    // A /0 has mask 0 and so contains every address.
    EXPECT_TRUE(parseNetwork("0.0.0.0/0")->contains(kLan));
    // Without a slash the network is the single address, with mask /32.
    EXPECT_TRUE(parseNetwork("192.168.1.20")->contains(kLan));
    EXPECT_FALSE(parseNetwork("192.168.1.21")->contains(kLan));
    // Each bad text fails at a different step: a prefix above 32, an empty prefix, an address with
    // three parts, a name, and empty text.
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0/8", "host", ""})
        EXPECT_FALSE(parseNetwork(bad)) << bad;
    EXPECT_EQ(addressText(kLan), "192.168.1.20");
}

}  // namespace
}  // namespace kivra::tools
