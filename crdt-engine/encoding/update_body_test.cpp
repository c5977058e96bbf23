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

// An op log of two peers: (1, 0..2), then (2, 0) on it, then (1, 2..4) on that.
class UpdateWriters : public ::testing::Test {
 protected:
  UpdateWriters() : oplog(SharedArena(), Configure{}) {
    const SharedArena& arena = oplog.arena();
    oplog.insert_new_change(map_change(arena, 1, 0, 0, 2), false);
    oplog.insert_new_change(map_change(arena, 2, 0, 2, 1, {ID{1, 1}}), false);
    oplog.insert_new_change(map_change(arena, 1, 2, 3, 2, {ID{2, 0}}), false);
  }

  // What a reader of the body gets: (peer, start, end) per change.
  std::vector<std::tuple<PeerID, Counter, Counter>> read(const Bytes& body) {
    SharedArena reader;
    auto changes = decode_updates(VersionVector{}, reader, SharedBytes(body));
    EXPECT_TRUE(changes) << changes.error();
    std::vector<std::tuple<PeerID, Counter, Counter>> out;
    if (changes) {
      for (const Change& c : *changes) out.emplace_back(c.id.peer, c.id.counter, c.ctr_end());
    }
    return out;
  }

  OpLog oplog;
};

using Spans = std::vector<std::tuple<PeerID, Counter, Counter>>;

TEST_F(UpdateWriters, SinceAVersionCutsAtIt) {
  struct Case {
    VersionVector from;
    Spans want;
  };
  const std::vector<Case> cases = {
      {{}, {{1, 0, 2}, {2, 0, 1}, {1, 2, 4}}},
      {{{1, 3}}, {{2, 0, 1}, {1, 3, 4}}},
      {{{1, 4}, {2, 1}}, {}},
      {{{1, -4}, {2, 7}}, {{1, 0, 2}, {1, 2, 4}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes body;
    write_updates_since(oplog, cases[i].from, body);
    EXPECT_EQ(read(body), cases[i].want) << i;
  }
}

TEST_F(UpdateWriters, InSpansCutsToEachSpan) {
  struct Case {
    std::vector<IdSpan> spans;
    Spans want;
  };
  const std::vector<Case> cases = {
      {{IdSpan::make(1, 1, 3)}, {{1, 1, 2}, {1, 2, 3}}},
      {{IdSpan::make(1, 3, 0)}, {{1, 1, 2}, {1, 2, 4}}},  // reversed: counters 1..4
      {{IdSpan::make(1, -5, 0)}, {}},                     // ends at 0
      {{IdSpan::make(1, 2, 2)}, {}},                      // empty
      {{IdSpan::make(2, -3, 1), IdSpan::make(1, 3, 9)}, {{2, 0, 1}, {1, 3, 4}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes body;
    write_updates_in_spans(oplog, cases[i].spans, body);
    EXPECT_EQ(read(body), cases[i].want) << i;
  }
}

TEST_F(UpdateWriters, NothingNewIsTheEmptyTwentyTwoByteBlob) {
  auto blob = encode_blob(EncodeMode::FastUpdates, kBlobHeaderLen, [&](Bytes& out) {
    write_updates_since(oplog, VersionVector{{1, 4}, {2, 1}}, out);
    return support::Result<void, SevoEncodeError>{};
  });
  ASSERT_TRUE(blob);
  const Bytes golden = {'s', 'e', 'v', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,   0xBE, 0x35, 0x17, 0x4C, 0x00, 0x04};
  EXPECT_EQ(*blob, golden);
}

}  // namespace
}  // namespace sevo
