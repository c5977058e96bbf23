#include "sevo/change_store/block_header.h"

#include <gtest/gtest.h>

#include <random>

#include "sevo/encoding/columnar.h"

namespace sevo {
namespace {

constexpr PeerID kPeer = 0x0102030405060708;
constexpr PeerID kOther = 77;

struct BlockPlan {
  uint32_t counter_start = 0;
  std::vector<PeerID> peers = {kPeer};
  std::vector<HeaderChange> changes;
  std::vector<InternalString> keys;
};

Bytes build_block(const BlockPlan& s, Bytes cids = {0x00}) {
  Bytes header, meta, keys;
  encode_block_header(header, s.peers, s.changes);
  encode_change_meta(meta, s.changes);
  encode_keys(keys, s.keys);
  EncodedBlock b;
  b.counter_start = s.counter_start;
  uint32_t total = 0;
  for (const auto& c : s.changes) total += c.len;
  b.counter_len = total;
  b.lamport_start = s.changes.front().lamport;
  b.lamport_len = s.changes.back().lamport + s.changes.back().len - b.lamport_start;
  b.n_changes = static_cast<uint32_t>(s.changes.size());
  b.header = header;
  b.change_meta = meta;
  b.cids = cids;
  b.keys = keys;
  Bytes out;
  b.write(out);
  return out;
}

BlockPlan two_changes() {
  BlockPlan s;
  HeaderChange a;
  a.len = 3;
  a.lamport = 0;
  a.timestamp = 100;
  HeaderChange b;
  b.len = 2;
  b.dep_on_self = true;
  b.lamport = 3;
  b.timestamp = 101;
  b.commit_msg = std::make_shared<const std::string>("fix");
  s.changes = {a, b};
  return s;
}

TEST(ChangeBlockHeader, GoldenBytes) {
  Bytes block = build_block(two_changes());
  Bytes want = {0x00, 0x05, 0x00, 0x05, 0x02,  // counters 0..5, Lamport 0..5, 2 changes
                0x13,                          // header: 19 bytes
                0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // one peer
                0x03,                          // first change's length
                0x01, 0x01,                    // dep_on_self: one false, one true
                0x04, 0x00,                    // deps_len: a run of two 0s
                0x00, 0x00,                    // dep_counter: empty (no dep_peer_idx bytes)
                0x01, 0x00, 0x00,              // Lamport of the first change: 0
                0x0C,                          // change_meta: 12 bytes
                0x01, 0xC8, 0x01,              // first timestamp 100
                0x01, 0xA0, 0x00,              // then dod 1: bits 10 1000000, one valid bit in the last byte
                0x03, 0x00, 0x03,              // message lengths 0, 3 (a literal of two)
                'f', 'i', 'x',
                0x01, 0x00,                    // cids: none
                0x00, 0x00, 0x00, 0x00, 0x00};  // keys, positions, ops, delete starts, values: empty
  EXPECT_EQ(block, want);

  auto h = decode_block_meta_from_bytes(block);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->peer, kPeer);
  EXPECT_EQ(h->counters, (std::vector<Counter>{0, 3, 5}));
  EXPECT_EQ(h->lamports, (std::vector<Lamport>{0, 3}));
  EXPECT_TRUE(h->deps[0].empty());
  EXPECT_EQ(h->deps[1], Frontiers(ID{kPeer, 2}));

  auto r = read_block_ranges(block);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->counter_len, 5u);
  EXPECT_EQ(r->lamport_len, 5u);
  EXPECT_EQ(read_block_ranges(Bytes{0x00, 0x05}).error().message(),
            "Decode error: (Failed to read lamport start: failed to fill whole buffer)");
  EXPECT_EQ(read_block_ranges(Bytes(10, 0xff)).error().message(),
            "Decode error: (Failed to read counter start: The number being read is larger than can be represented)");

  auto meta = decode_change_meta(EncodedBlock::parse(block)->change_meta, 2);
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)[0].timestamp, 100);
  EXPECT_FALSE((*meta)[0].commit_msg);
  EXPECT_EQ(*(*meta)[1].commit_msg, "fix");
}

TEST(ChangeBlockHeader, OneChangeTakesItsLengthAndLamportFromTheRecord) {
  BlockPlan s;
  HeaderChange c;
  c.len = 4;
  c.lamport = 9;
  c.deps = {{1, 41}};
  s.peers = {kPeer, kOther};
  s.changes = {c};
  auto h = decode_block_meta_from_bytes(build_block(s));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->counters, (std::vector<Counter>{0, 4}));
  EXPECT_EQ(h->lamports, (std::vector<Lamport>{9}));
  EXPECT_EQ(h->deps[0], Frontiers(ID{kOther, 41}));
}

// Damaged headers, each refused with the message of the check it breaks.
TEST(ChangeBlockHeader, RefusesDamagedHeaders) {
  auto with_header = [](Bytes header, uint32_t n, uint32_t counter_start = 0, uint32_t counter_len = 5,
                        uint32_t lamport_start = 0, uint32_t lamport_len = 5) {
    EncodedBlock b;
    b.counter_start = counter_start;
    b.counter_len = counter_len;
    b.lamport_start = lamport_start;
    b.lamport_len = lamport_len;
    b.n_changes = n;
    b.header = header;
    Bytes out;
    b.write(out);
    return out;
  };
  auto peers = [](std::initializer_list<uint8_t> rest) {
    Bytes h = {0x01, 1, 0, 0, 0, 0, 0, 0, 0};
    h.insert(h.end(), rest);
    return h;
  };
  const std::string prefix = "Decode error: (Decode block error";
  struct Case {
    const char* name;
    Bytes block;
    std::string error;
  } cases[] = {
      {"no changes", with_header(peers({}), 0), prefix + ": empty change block)"},
      {"no peers", with_header({0x00}, 1), prefix + ": invalid peer table)"},
      {"peer table cut", with_header({0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1), prefix + ": invalid peer table)"},
      {"peer count overflow", with_header({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20}, 1),
       prefix + ": peer length overflow)"},
      {"peer index = count", with_header(peers({0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0E, 0x00}), 1),
       prefix + ": invalid peer index)"},
      {"deps columns missing", with_header(peers({0x00}), 1), prefix + ": invalid deps)"},
      {"lengths overflow", with_header(peers({0xff, 0xff, 0xff, 0xff, 0x07, 0x01}), 3),
       prefix + ": counter length overflow)"},
      {"self dep at the lowest counter", with_header(peers({0x00, 0x01, 0x01, 0x00, 0x00, 0x00}), 1, 0x80000000u),
       prefix + ": invalid self dependency)"},
      {"lamport sum overflow", with_header(peers({0x01, 0x02, 0x00, 0x00, 0x00}), 1, 0, 5, 0xffffffffu, 1),
       prefix + ": invalid lamport)"},
      {"lamport below length", with_header(peers({0x01, 0x02, 0x00, 0x00, 0x00}), 1, 0, 5, 0, 2),
       prefix + ": invalid lamport)"},
      {"lamports missing", with_header(peers({0x02, 0x04, 0x04, 0x00, 0x00, 0x00}), 2),
       prefix + ": invalid lamport)"},
      {"huge change count", with_header(peers({}), 4000000000u), prefix + " failed to fill whole buffer)"},
      {"not a block", Bytes{0x01, 0x02}, prefix + " failed to fill whole buffer)"},
      {"six-byte counter", Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, prefix + " The number being read is larger than can be represented)"},
  };
  for (const auto& c : cases) {
    auto h = decode_block_meta_from_bytes(c.block);
    ASSERT_FALSE(h) << c.name;
    EXPECT_EQ(h.error().message(), c.error) << c.name;
  }
}

TEST(ChangeBlockHeader, RandomHeadersRoundTrip) {
  std::mt19937 rng(21);
  for (int round = 0; round < 200; ++round) {
    BlockPlan s;
    s.peers = {kPeer, 1, 2, 3};
    s.counter_start = rng() % 1000;
    int n = 1 + static_cast<int>(rng() % 30);
    Lamport lamport = rng() % 100;
    Counter counter = static_cast<Counter>(s.counter_start);
    std::vector<Frontiers> want_deps;
    for (int i = 0; i < n; ++i) {
      HeaderChange c;
      c.len = rng() % 5;
      c.lamport = lamport;
      c.timestamp = 1700000000 + static_cast<int64_t>(rng() % 1000);
      c.dep_on_self = i > 0 && rng() % 2;
      Frontiers f;
      if (c.dep_on_self) f.push(ID{kPeer, counter - 1});
      for (size_t p = 1; p < s.peers.size(); ++p) {
        if (rng() % 3 == 0) {
          Counter dc = static_cast<Counter>(rng() % 500);
          c.deps.push_back({p, dc});
          f.push(ID{s.peers[p], dc});
        }
      }
      if (rng() % 4 == 0) c.commit_msg = std::make_shared<const std::string>(std::string(rng() % 5, 'm'));
      want_deps.push_back(f);
      lamport += c.len + rng() % 3;
      counter += static_cast<Counter>(c.len);
      s.changes.push_back(c);
    }
    Bytes block = build_block(s);
    auto h = decode_block_meta_from_bytes(block);
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_EQ(h->deps, want_deps);
    ASSERT_EQ(h->counters.back(), counter);
    for (int i = 0; i < n; ++i) ASSERT_EQ(h->lamports[i], s.changes[i].lamport);
    auto meta = decode_change_meta(EncodedBlock::parse(block)->change_meta, n);
    ASSERT_TRUE(meta);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ((*meta)[i].timestamp, s.changes[i].timestamp);
      bool has = s.changes[i].commit_msg && !s.changes[i].commit_msg->empty();
      ASSERT_EQ((*meta)[i].commit_msg != nullptr, has);  // an empty message is stored as none
    }
  }
}

TEST(ChangeMeta, MessageBoundsAndUtf8) {
  auto meta_with = [](std::vector<uint32_t> lens, std::string bytes) {
    columnar::DeltaOfDeltaEncoder ts;
    columnar::RleEncoder<uint32_t> l;
    for (uint32_t x : lens) {
      (void)ts.append(1);
      l.append(x);
    }
    Bytes out = std::move(ts).finish();
    Bytes lb = std::move(l).finish();
    out.insert(out.end(), lb.begin(), lb.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  };
  const std::string corrupt = SevoError::decode_data_corruption_error().message();
  EXPECT_TRUE(decode_change_meta(meta_with({0, 0}, ""), 2));
  EXPECT_TRUE(decode_change_meta(meta_with({2, 1}, "abc"), 2));
  EXPECT_EQ(decode_change_meta(meta_with({2, 2}, "abc"), 2).error().message(), corrupt);
  EXPECT_EQ(decode_change_meta(meta_with({2}, "\xff\xfe"), 1).error().message(), corrupt);
  EXPECT_EQ(decode_change_meta(meta_with({0}, ""), 2).error().message(), corrupt);
}

TEST(BlockTables, KeysAndContainerIds) {
  BlockPlan s = two_changes();
  s.peers = {kPeer, kOther};
  s.changes[1].deps = {{1, 5}};
  s.keys = {"root_name", "k"};
  // Two rows: root "root_name" (a Text), normal (peer 1, counter -3) a Map.
  Bytes cids = {0x02, 0x04, 0x01, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x05};
  auto t = decode_header_keys_and_cids(build_block(s, cids), nullptr);
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->cids.size(), 2u);
  EXPECT_EQ(t->cids[0], ContainerID::root("root_name", ContainerType::Text));
  EXPECT_EQ(t->cids[1], ContainerID::normal(kOther, -3, ContainerType::Map));
  EXPECT_EQ(t->keys[1].as_str(), "k");

  const std::string corrupt = SevoError::decode_data_corruption_error().message();
  Bytes bad_key = {0x01, 0x04, 0x01, 0x02, 0x00, 0x04};  // key index 2 of 2
  EXPECT_EQ(decode_header_keys_and_cids(build_block(s, bad_key), nullptr).error().message(), corrupt);
  Bytes bad_peer = {0x01, 0x04, 0x00, 0x00, 0x02, 0x00};  // peer index 2 of 2
  EXPECT_EQ(decode_header_keys_and_cids(build_block(s, bad_peer), nullptr).error().message(), corrupt);
  Bytes not_bool = {0x01, 0x04, 0x02, 0x02, 0x00, 0x00};
  EXPECT_FALSE(decode_header_keys_and_cids(build_block(s, not_bool), nullptr));
  Bytes many = {0x7f, 0x04};
  EXPECT_FALSE(decode_header_keys_and_cids(build_block(s, many), nullptr));

  EXPECT_EQ(decode_keys(Bytes{0x02, 'a'}).error().message(), corrupt);
  EXPECT_EQ(decode_keys(Bytes{0x01, 0xff}).error().message(), corrupt);
  EXPECT_TRUE(decode_keys(Bytes{})->empty());
}

}  // namespace
}  // namespace sevo
