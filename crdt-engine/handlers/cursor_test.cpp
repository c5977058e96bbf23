#include "sevo/handlers/cursor.h"

#include <gtest/gtest.h>

#include <limits>

namespace sevo {
namespace {

support::Bytes bytes(std::initializer_list<uint8_t> b) { return support::Bytes(b); }

TEST(CursorBytes, MatchTheDocumentedExamples) {
  Cursor end{std::nullopt, ContainerID::root("a", ContainerType::Text), Side::Right, 5};
  EXPECT_EQ(end.encode(), bytes({0x00, 0x00, 0x01, 0x61, 0x00, 0x02, 0x05}));
  Cursor start{std::nullopt, ContainerID::root("a", ContainerType::Text), Side::Left, 0};
  EXPECT_EQ(start.encode(), bytes({0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x00}));
  // The kind byte follows the declared kind order, not the stable code:
  // a root list is 2 here (its stable code is 1).
  Cursor list{ID{3, -1}, ContainerID::root("l", ContainerType::List), Side::Middle, 300};
  EXPECT_EQ(list.encode(), bytes({0x01, 0x03, 0x01, 0x00, 0x01, 0x6C, 0x02, 0x01, 0xAC, 0x02}));
}

TEST(CursorBytes, RoundTripEveryKindSideAndExtremeId) {
  const PeerID max_peer = std::numeric_limits<PeerID>::max();
  std::vector<ContainerType> kinds = {ContainerType::Text,  ContainerType::Map,     ContainerType::List,
                                      ContainerType::MovableList, ContainerType::Tree, ContainerType::Counter,
                                      ContainerType::unknown(9)};
  std::vector<std::optional<ID>> ids = {std::nullopt, ID{0, 0}, ID{1, -1}, ID{max_peer, INT32_MAX},
                                        ID{max_peer, INT32_MIN}};
  for (ContainerType kind : kinds) {
    for (const auto& id : ids) {
      for (Side side : {Side::Left, Side::Middle, Side::Right}) {
        for (const ContainerID& container :
             {ContainerID::root("näme", kind), ContainerID::normal(max_peer, INT32_MIN, kind)}) {
          Cursor c{id, container, side, std::numeric_limits<uint64_t>::max()};
          auto back = Cursor::decode(c.encode());
          ASSERT_TRUE(back) << c.debug();
          EXPECT_EQ(*back, c) << c.debug();
        }
      }
    }
  }
}

TEST(CursorBytes, MalformedInputIsRefused) {
  struct Case {
    const char* why;
    support::Bytes in;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"presence byte 2", bytes({0x02})},
      {"ends inside the name", bytes({0x00, 0x00, 0x05, 0x61, 0x62})},
      {"name longer than the input", bytes({0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"container variant 2", bytes({0x00, 0x02, 0x00, 0x00, 0x00, 0x00})},
      {"name not UTF-8", bytes({0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00})},
      {"side 3", bytes({0x00, 0x00, 0x01, 0x61, 0x00, 0x03, 0x00})},
      {"peer of 11 bytes", bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"tenth peer byte above 1", bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
      {"counter fifth byte above 15", bytes({0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x10})},
      {"origin missing", bytes({0x00, 0x00, 0x01, 0x61, 0x00, 0x02})},
  };
  for (const Case& c : cases) {
    auto r = Cursor::decode(c.in);
    EXPECT_FALSE(r) << c.why;
    if (!r) {
      EXPECT_EQ(r.error().kind(), SevoError::Kind::DecodeError) << c.why;
    }
  }
}

TEST(CursorBytes, SideBytesAndTrailingBytes) {
  for (uint8_t side : {0, 1, 2}) {
    auto c = Cursor::decode(bytes({0x00, 0x00, 0x01, 0x61, 0x00, side, 0x07, 0xEE, 0xEE}));
    ASSERT_TRUE(c);
    EXPECT_EQ(static_cast<int>(c->side), side - 1);
    EXPECT_EQ(c->origin_pos, 7u);
  }
}

TEST(CursorMaking, EmptyEndAndInside) {
  ContainerID t = ContainerID::root("t", ContainerType::Text);
  Cursor empty = make_cursor(t, 0, 0, Side::Middle, std::nullopt);
  EXPECT_EQ(empty, (Cursor{std::nullopt, t, Side::Left, 0}));
  Cursor end = make_cursor(t, 9, 4, Side::Left, std::nullopt);
  EXPECT_EQ(end, (Cursor{std::nullopt, t, Side::Right, 4}));
  Cursor inside = make_cursor(t, 2, 4, Side::Middle, ID{5, 7});
  EXPECT_EQ(inside, (Cursor{ID{5, 7}, t, Side::Middle, 2}));
}

TEST(CursorErrors, MessagesOfTheThreeCases) {
  EXPECT_EQ(message(CannotFindRelativePosition::ContainerDeleted),
            "Cannot find relative position. The container is deleted.");
  EXPECT_EQ(message(CannotFindRelativePosition::HistoryCleared),
            "Cannot find relative position. It may be that the given id is deleted and the relative history is "
            "cleared.");
  EXPECT_EQ(message(CannotFindRelativePosition::IdNotFound), "Cannot find relative position. The id is not found.");
}

}  // namespace
}  // namespace sevo
