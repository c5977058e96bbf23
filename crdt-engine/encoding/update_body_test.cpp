#include "sevo/encoding/update_body.h"

#include <gtest/gtest.h>

#include "sevo/change_store/block_codec.h"
#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/test_blobs.h"

namespace sevo {
namespace {

using test::map_change;

SharedBytes body_of(const std::vector<std::vector<Change>>& blocks, const SharedArena& arena) {
  Bytes body;
  for (const auto& changes : blocks) write_update_entry(encode_block(changes, arena), body);
  return SharedBytes(std::move(body));
}

TEST(DecodeUpdates, KeepsWhatTheVersionDoesNotCover) {
  SharedArena arena;
  // Peer 1's change covers counters 5..9 after a change covering 0..4.
  const SharedBytes body =
      body_of({{map_change(arena, 1, 0, 0, 5), map_change(arena, 1, 5, 5, 5, {ID{1, 4}})}}, arena);
  struct Case {
    Counter known;
    std::vector<std::pair<Counter, Counter>> spans;  // kept [start, end)
  };
  const std::vector<Case> cases = {
      {0, {{0, 5}, {5, 10}}},
      {3, {{3, 5}, {5, 10}}},
      {5, {{5, 10}}},
      {7, {{7, 10}}},
      {10, {}},
      {12, {}},
  };
  for (const Case& c : cases) {
    SharedArena reader;
    auto changes = decode_updates(VersionVector{{1, c.known}}, reader, body);
    ASSERT_TRUE(changes) << changes.error();
    std::vector<std::pair<Counter, Counter>> spans;
    for (const Change& ch : *changes) spans.emplace_back(ch.id.counter, ch.ctr_end());
    EXPECT_EQ(spans, c.spans) << "known " << c.known;
    if (c.known == 7) {
      // The slice keeps the Lamport number of its first atom.
      EXPECT_EQ(changes->front().lamport, 7u);
      ASSERT_EQ(changes->front().ops.size(), 3u);
    }
  }
}

TEST(DecodeUpdates, BlocksOfSeveralPeersMergeInLamportOrder) {
  SharedArena arena;
  const SharedBytes body = body_of({{map_change(arena, 1, 0, 0, 1), map_change(arena, 1, 1, 4, 1, {ID{2, 2}})},
                                    {map_change(arena, 2, 0, 1, 3, {ID{1, 0}})}},
                                   arena);
  SharedArena reader;
  auto changes = decode_updates(VersionVector{}, reader, body);
  ASSERT_TRUE(changes) << changes.error();
  std::vector<std::pair<PeerID, Lamport>> order;
  for (const Change& c : *changes) order.emplace_back(c.id.peer, c.lamport);
  EXPECT_EQ(order, (std::vector<std::pair<PeerID, Lamport>>{{1, 0}, {2, 1}, {1, 4}}));
}

TEST(DecodeUpdates, AnyBadEntryFailsTheWholeBody) {
  SharedArena arena;
  Bytes good = body_of({{map_change(arena, 1, 0, 0, 2)}}, arena).to_vec();
  struct Case {
    Bytes tail;
    SevoError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      // An empty block passes the framing and is refused by the block decoder.
      {{0x00}, SevoError::Kind::DecodeError, "Decode error: (Decode block error failed to fill whole buffer)"},
      {{0x02, 0x00}, SevoError::Kind::DecodeError, "Decode error: (decode_updates: truncated block payload)"},
      {{0x80}, SevoError::Kind::DecodeError, "Decode error: (decode_updates: invalid block length)"},
  };
  for (const Case& c : cases) {
    Bytes body = good;
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    SharedArena reader;
    auto changes = decode_updates(VersionVector{}, reader, SharedBytes(std::move(body)));
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().kind(), c.kind);
    EXPECT_EQ(changes.error().message(), c.message);
  }
  SharedArena reader;
  auto none = decode_updates(VersionVector{}, reader, SharedBytes());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace sevo
