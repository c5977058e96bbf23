#include "sevo/change_store/block_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "sevo/change_store/block_columns.h"
#include "sevo/change_store/block_header.h"
#include "sevo/kv_store/shared_bytes.h"

namespace sevo {
namespace {

constexpr PeerID kPeer = 7;

ChangesBlockBytes as_block(const Bytes& bytes) { return ChangesBlockBytes(SharedBytes(bytes)); }

// Builds changes of one peer, op by op, against an arena.
class ChangeBuilder {
 public:
  explicit ChangeBuilder(const SharedArena& arena) : arena_(arena.share()) {}

  Change& begin(Frontiers deps, int64_t timestamp = 0, const char* msg = nullptr) {
    Change c;
    c.id = ID{kPeer, counter_};
    c.lamport = lamport_;
    c.deps = std::move(deps);
    c.timestamp = timestamp;
    if (msg) c.commit_msg = std::make_shared<const std::string>(msg);
    changes.push_back(std::move(c));
    return changes.back();
  }
  void add(const ContainerID& cid, InnerContent content) {
    Op op{counter_, arena_.register_container(cid), std::move(content)};
    counter_ += static_cast<Counter>(op.atom_len());
    lamport_ += static_cast<Lamport>(op.atom_len());
    changes.back().push_op(std::move(op));
  }
  void text(const ContainerID& cid, std::string_view s, uint32_t pos) {
    auto a = arena_.alloc_str_with_slice(s);
    add(cid, InnerContent{InnerListOp{InnerListInsertText{a.bytes, a.unicode_start, a.unicode_end - a.unicode_start, pos}}});
  }
  void values(const ContainerID& cid, std::vector<SevoValue> v, size_t pos) {
    auto [s, e] = arena_.alloc_values(std::move(v));
    add(cid, InnerContent{InnerListOp{InnerListInsert{SliceRange{uint32_t(s), uint32_t(e)}, pos}}});
  }
  void del(const ContainerID& cid, ID start, int64_t pos, int64_t signed_len) {
    add(cid, InnerContent{InnerListOp{DeleteSpanWithId{IdFull{start.peer, 0, start.counter}, DeleteSpan{pos, signed_len}}}});
  }
  void tree(TreeOpData::Kind kind, TreeID target, std::optional<TreeID> parent, Bytes position) {
    add(tree_, InnerContent{std::make_shared<const TreeOpData>(TreeOpData{kind, target, parent, std::move(position)})});
  }
  Counter counter() const { return counter_; }
  ID last_id() const { return ID{kPeer, counter_ - 1}; }

  std::vector<Change> changes;
  const ContainerID tree_ = ContainerID::root("tree", ContainerType::Tree);

 private:
  SharedArena arena_;
  Counter counter_ = 0;
  Lamport lamport_ = 0;
};

const ContainerID kText = ContainerID::root("text", ContainerType::Text);
const ContainerID kMap = ContainerID::root("map", ContainerType::Map);
const ContainerID kList = ContainerID::normal(3, 4, ContainerType::List);
const ContainerID kMovable = ContainerID::root("ml", ContainerType::MovableList);
const ContainerID kCounter = ContainerID::root("c", ContainerType::Counter);

// Every op kind of the block, over a few changes.
std::vector<Change> every_op_kind(const SharedArena& arena) {
  ChangeBuilder b(arena);
  b.begin({}, 1000, "first");
  b.text(kText, "héllo", 0);
  b.add(kText, InnerContent{InnerListOp{ListStyleStart{0, 3, "bold", SevoValue(true), 4}}});
  b.add(kText, InnerContent{InnerListOp{ListStyleEnd{}}});
  b.del(kText, ID{kPeer, 1}, 2, -2);
  b.add(kMap, InnerContent{MapSet{"k", SevoValue::map_from({{"x", SevoValue(int64_t{1})}})}});
  b.add(kMap, InnerContent{MapSet{"k", std::nullopt}});
  b.begin(Frontiers(b.last_id()), 1005);
  b.values(kList, {SevoValue("a"), SevoValue(ContainerID::normal(kPeer, b.counter() + 1, ContainerType::Text))}, 0);
  b.del(kList, ID{3, 9}, 0, 1);
  b.add(kMovable, InnerContent{InnerListOp{ListMove{2, IdLp{9, 4}, 0}}});
  b.add(kMovable, InnerContent{InnerListOp{ListSet{IdLp{9, 5}, SevoValue(2.5)}}});
  b.tree(TreeOpData::Kind::kCreate, TreeID{kPeer, b.counter()}, std::nullopt, Bytes{0x80});
  b.tree(TreeOpData::Kind::kMove, TreeID{kPeer, b.counter() - 1}, TreeID{5, 5}, Bytes{0x80, 0x10});
  b.tree(TreeOpData::Kind::kDelete, TreeID{kPeer, b.counter() - 2}, std::nullopt, {});
  b.begin(Frontiers::from_ids(std::vector<ID>{b.last_id(), ID{11, 3}}), 1010, "");
  for (double inc : {2.5, 7.0, 200'000'000.0}) b.add(kCounter, InnerContent{FutureContent{inc}});
  b.add(ContainerID::root("u", ContainerType::unknown(9)),
        InnerContent{FutureContent{FutureUnknown{5, std::make_shared<const OwnedValue>(OwnedValue{20, {2, 0xAB, 0xCD}})}}});
  return b.changes;
}

bool points_into_arena(const Op& op) {
  const InnerListOp* list = op.content.as_list();
  return list && (std::holds_alternative<InnerListInsert>(list->v) || std::holds_alternative<InnerListInsertText>(list->v));
}

TEST(BlockCodec, EveryOpKindRoundTrips) {
  SharedArena arena;
  std::vector<Change> changes = every_op_kind(arena);
  Bytes bytes = encode_block(changes, arena);

  SharedArena other;
  auto decoded = decode_block(as_block(bytes), other);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded->size(), changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& a = changes[i];
    const Change& b = (*decoded)[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.lamport, b.lamport);
    EXPECT_EQ(a.deps.to_sorted_vec(), b.deps.to_sorted_vec());
    EXPECT_EQ(a.timestamp, b.timestamp);
    // An empty message is stored as no message.
    bool has_msg = a.commit_msg && !a.commit_msg->empty();
    ASSERT_EQ(has_msg, b.commit_msg != nullptr);
    if (has_msg) {
      EXPECT_EQ(*a.commit_msg, *b.commit_msg);
    }
    ASSERT_EQ(a.ops.size(), b.ops.size());
    for (size_t j = 0; j < a.ops.size(); ++j) {
      EXPECT_EQ(a.ops[j].counter, b.ops[j].counter);
      EXPECT_EQ(arena.get_container_id(a.ops[j].container), other.get_container_id(b.ops[j].container));
      // Contents that do not point into the arena compare directly.
      if (!points_into_arena(a.ops[j])) {
        EXPECT_EQ(a.ops[j].content, b.ops[j].content) << i << "/" << j;
      }
    }
  }
  // Inserted text and values come back through the other arena, and the
  // block written from the decoded changes is the same block.
  EXPECT_EQ(encode_block(*decoded, other), bytes);
  // The child containers the ops create have their parents.
  auto child = other.id_to_idx(ContainerID::normal(kPeer, changes[1].id.counter + 1, ContainerType::Text));
  ASSERT_TRUE(child);
  EXPECT_EQ(other.get_container_id(*other.get_parent(*child)), kList);
}

TEST(BlockCodec, CounterIncrementsChooseTheirForm) {
  SharedArena arena;
  ChangeBuilder b(arena);
  b.begin({});
  for (double inc : {2.5, 7.0, 200'000'000.0}) b.add(kCounter, InnerContent{FutureContent{inc}});
  Bytes bytes = encode_block(b.changes, arena);
  auto block = EncodedBlock::parse(bytes);
  ASSERT_TRUE(block);
  IterableEncodedOp ops = *IterableEncodedOp::open(block->ops);
  std::vector<uint8_t> kinds;
  while (auto op = *ops.next()) kinds.push_back(op->value_type);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{4, 3, 4}));
  EXPECT_TRUE(block->delete_id_starts.empty());
  EXPECT_TRUE(block->positions.empty());
}

// Random runs of changes: the block written from the decoded changes equals
// the block they were decoded from.
TEST(BlockCodec, RandomChangesRoundTrip) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 60; ++round) {
    SharedArena arena;
    ChangeBuilder b(arena);
    size_t n_changes = 1 + rng() % 6;
    for (size_t i = 0; i < n_changes; ++i) {
      Frontiers deps;
      if (i > 0 && rng() % 4 != 0) deps = Frontiers(b.last_id());
      if (rng() % 3 == 0) {
        std::vector<ID> ids = deps.to_vec();
        ids.push_back(ID{100 + rng() % 3, static_cast<Counter>(rng() % 50)});
        deps = Frontiers::from_ids(ids);
      }
      b.begin(deps, static_cast<int64_t>(rng() % 100'000), rng() % 3 == 0 ? "msg" : nullptr);
      size_t n_ops = rng() % 5;
      for (size_t j = 0; j < n_ops; ++j) {
        switch (rng() % 6) {
          case 0: b.text(kText, std::string(1 + rng() % 4, 'a' + rng() % 26), static_cast<uint32_t>(rng() % 9)); break;
          case 1: b.values(kList, {SevoValue(int64_t(rng() % 1000)), SevoValue("v")}, rng() % 5); break;
          case 2: b.del(kList, ID{kPeer, 0}, static_cast<int64_t>(rng() % 5), rng() % 2 ? 2 : -2); break;
          case 3: b.add(kMap, InnerContent{MapSet{std::string(1, 'a' + rng() % 5), SevoValue(int64_t(rng() % 7))}}); break;
          case 4:
            b.tree(TreeOpData::Kind::kMove, TreeID{kPeer, 0}, TreeID{9, static_cast<Counter>(rng() % 4)},
                   Bytes{static_cast<uint8_t>(rng() % 256), 0x80});
            break;
          default: b.add(kCounter, InnerContent{FutureContent{static_cast<double>(rng() % 100) / 4}}); break;
        }
      }
    }
    // A change's length comes from its ops; a trailing change without ops
    // would leave the block's end at its start, which the writer handles too.
    Bytes bytes = encode_block(b.changes, arena);
    SharedArena other;
    auto decoded = decode_block(as_block(bytes), other);
    ASSERT_TRUE(decoded) << round << ": " << decoded.error().message();
    ASSERT_EQ(decoded->size(), b.changes.size());
    for (size_t i = 0; i < decoded->size(); ++i) {
      EXPECT_EQ((*decoded)[i].id, b.changes[i].id);
      EXPECT_EQ((*decoded)[i].atom_len(), b.changes[i].atom_len());
    }
    EXPECT_EQ(encode_block(*decoded, other), bytes) << round;
  }
}

// Rewrites one section of a valid block.
Bytes with_section(const Bytes& bytes, ByteView EncodedBlock::*section, const Bytes& replacement,
                   uint32_t counter_len = 0) {
  EncodedBlock block = *EncodedBlock::parse(bytes);
  block.*section = replacement;
  if (counter_len) block.counter_len = block.lamport_len = counter_len;
  Bytes out;
  block.write(out);
  return out;
}

TEST(BlockCodec, DamagedBlocksAreRefused) {
  SharedArena arena;
  ChangeBuilder b(arena);
  b.begin({});
  b.add(kMap, InnerContent{MapSet{"k", SevoValue(true)}});
  b.add(kMap, InnerContent{MapSet{"k", std::nullopt}});
  Bytes good = encode_block(b.changes, arena);
  const SevoError corrupt = SevoError::decode_data_corruption_error();

  // An op row whose container index is beyond the table.
  Bytes far_container;
  encode_ops(far_container, {EncodedOp{5, 0, 8, 1}, EncodedOp{5, 0, 8, 1}});
  // One op too many for the block's counter range.
  Bytes extra_op;
  encode_ops(extra_op, {EncodedOp{0, 0, 8, 1}, EncodedOp{0, 0, 8, 1}, EncodedOp{0, 0, 8, 1}});
  // Too few ops: the change would silently lose its second op.
  Bytes short_ops;
  encode_ops(short_ops, {EncodedOp{0, 0, 8, 1}});
  // A map op on a key index equal to the table's length ("k", then "map").
  Bytes bad_key;
  encode_ops(bad_key, {EncodedOp{0, 2, 8, 1}, EncodedOp{0, 2, 8, 1}});
  // A billion map deletions in a few bytes: every column one run.
  auto run = [](auto write_value) {
    Bytes col;
    support::write_zigzag(col, 1'000'000'000);
    write_value(col);
    return col;
  };
  Bytes zero_delta = run([](Bytes& o) { support::write_zigzag128(o, 0); });
  Bytes billion;
  columnar::write_column_group(billion, {zero_delta, zero_delta, run([](Bytes& o) { o.push_back(8); }),
                                         run([](Bytes& o) { support::write_uleb(o, 1); })});

  struct Case {
    const char* name;
    Bytes block;
  };
  const Case cases[] = {
      {"container index", with_section(good, &EncodedBlock::ops, far_container)},
      {"op after the last change", with_section(good, &EncodedBlock::ops, extra_op)},
      {"ops end early", with_section(good, &EncodedBlock::ops, short_ops)},
      {"key index", with_section(good, &EncodedBlock::ops, bad_key)},
      {"billion ops", with_section(good, &EncodedBlock::ops, billion, 2'000'000'000)},
      {"value past the end", with_section(good, &EncodedBlock::values, Bytes{0x05})},
  };
  for (const Case& c : cases) {
    SharedArena fresh;
    auto r = decode_block(as_block(c.block), fresh);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), corrupt) << c.name << ": " << r.error().message();
  }

  SharedArena fresh;
  Bytes junk = {0x01, 0x02};
  auto r = decode_block(as_block(junk), fresh);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().rfind("Decode error: (Decode block error ", 0), 0u) << r.error().message();
}

TEST(BlockCodec, EveryPrefixOfABlockFailsCleanly) {
  SharedArena arena;
  Bytes bytes = encode_block(every_op_kind(arena), arena);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
    SharedArena fresh;
    EXPECT_FALSE(decode_block(as_block(prefix), fresh)) << cut;
  }
}

// Damaged copies of a real block decode or fail; they never read out of bounds.
TEST(BlockCodec, MutatedBlocksDecodeOrFail) {
  SharedArena arena;
  Bytes bytes = encode_block(every_op_kind(arena), arena);
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = bytes;
    for (int k = 0; k < 1 + round % 3; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    SharedArena fresh;
    auto r = decode_block(as_block(damaged), fresh);
    if (r) {
      for (const Change& c : *r) EXPECT_EQ(c.id.peer, (*r)[0].id.peer);
    }
  }
}

}  // namespace
}  // namespace sevo
