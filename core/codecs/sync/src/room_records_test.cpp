#include "morva/codecs/sync/room_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

TEST(SevoRelayCursorCodec, DefaultsAndGoldenText) {
  auto c = read_ok<SevoRelayCursor>(R"({"last_seq":7,"reconnect":{"acknowledged_peer_state":{}}})");
  EXPECT_EQ(c, (SevoRelayCursor{7, 0, {}, {}}));
  EXPECT_EQ(to_json(c), R"({"last_seq":7,"key_epoch":0,"reconnect":{"acknowledged_peer_state":{}},"server_known":{}})");
  SevoRelayCursor full{-3, 2, {{{42, -1}, {7, 2147483647}}}, {{18446744073709551615ull, -2147483648}, {0, 0}}};
  const std::string text =
      R"({"last_seq":-3,"key_epoch":2,"reconnect":{"acknowledged_peer_state":{"7":2147483647,"42":-1}},)"
      R"("server_known":{"0":0,"18446744073709551615":-2147483648}})";
  EXPECT_EQ(to_json(full), text);
  EXPECT_EQ(read_ok<SevoRelayCursor>(text), full);
  EXPECT_EQ(read_ok<SevoRelayCursor>(
                R"({"server_known":{"18446744073709551615":-2147483648,"0":0},"reconnect":)"
                R"({"acknowledged_peer_state":{"42":-1,"7":2147483647}},"key_epoch":2,"last_seq":-3})"),
            full);
  EXPECT_EQ(read_ok<SevoRelayCursor>(R"([7,0,[{}]])"), (SevoRelayCursor{7, 0, {}, {}}));
  EXPECT_EQ(read_ok<SevoRelayCursor>(R"({"last_seq":1,"reconnect":{"acknowledged_peer_state":{"5":1,"5":3}}})")
                .reconnect.acknowledged_peer_state,
            (PeerCounters{{5, 3}}));
}

TEST(SevoRelayCursorCodec, RefusesMissingMembersAndBadMaps) {
  const ErrorCase cases[] = {
      {R"({"key_epoch":1,"reconnect":{"acknowledged_peer_state":{}}})", "missing field `last_seq`"},
      {R"({"last_seq":7})", "missing field `reconnect`"},
      {R"({"last_seq":7,"reconnect":{}})", "missing field `acknowledged_peer_state`"},
      {R"({"last_seq":7.5})", "invalid type: floating point `7.5`, expected i64"},
      {R"([7,0])", "invalid length 2, expected struct SevoRelayCursor with 4 elements"},
      {R"({"last_seq":7,"reconnect":[]})", "invalid length 0, expected struct SevoReconnectState with 1 element"},
      {R"({"last_seq":7,"reconnect":{"acknowledged_peer_state":[]}})", "invalid type: sequence, expected a map"},
      {R"({"server_known":{"2147483648x":1}})", "invalid value: string \"2147483648x\", expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<SevoRelayCursor>(c.input), c.message) << c.input;
  for (std::string_view key : {"-1", "1.5", "abc", "18446744073709551616", "", "01", " 1", "+1"}) {
    const std::string text = R"({"last_seq":1,"reconnect":{"acknowledged_peer_state":{")" + std::string(key) +
                             R"(":1}}})";
    EXPECT_EQ(error_of<SevoRelayCursor>(text), R"(invalid value: string ")" + std::string(key) + R"(", expected u64)");
  }
  EXPECT_EQ(error_of<SevoRelayCursor>(R"({"last_seq":1,"reconnect":{"acknowledged_peer_state":{"1":2147483648}}})"),
            "invalid value: integer `2147483648`, expected i32");
}

TEST(ServerRowCodec, ReadsRowsFromAParsedFrame) {
  auto frame = json::parse_document(
      R"({"updates":[{"seq":12,"u":"abc"},{"seq":13,"u":null,"r":null,"ts":1},[14,"x",null]],"t":"batch"})",
      kDialect);
  ASSERT_TRUE(frame);
  auto rows = from_document<std::vector<ServerRow>>((*frame)["updates"]);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(*rows, (std::vector<ServerRow>{{12, "abc", std::nullopt}, {13, std::nullopt, std::nullopt},
                                           {14, "x", std::nullopt}}));
  auto read_rows = [](std::string_view updates) {
    auto doc = json::parse_document(updates, kDialect);
    EXPECT_TRUE(doc);
    auto r = from_document<std::vector<ServerRow>>(*doc);
    return r ? std::string("<read>") : r.error().text();
  };
  EXPECT_EQ(read_rows(R"([{"u":"x"}])"), "missing field `seq`");
  EXPECT_EQ(read_rows(R"([{"seq":1.0}])"), "invalid type: floating point `1.0`, expected i64");
  EXPECT_EQ(read_rows(R"([[12,"x"]])"), "invalid length 2, expected struct ServerRow with 3 elements");
  EXPECT_EQ(read_rows(R"([[12,"x",null,1]])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_rows(R"({"seq":1})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_rows(R"([{"seq":1,"u":5}])"), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace morva::codecs
