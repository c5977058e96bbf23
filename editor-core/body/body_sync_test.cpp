// Sync of bodies: version texts, imports checked before they are kept,
// duplicate ids repaired alike on every replica, and replicas converging
// after concurrent structural edits.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "support/encoding.h"

#include "sevo/body/body.h"

namespace sevo_body {
namespace {

BlockId id(std::string_view text) { return *BlockId::parse(text); }

TEST(SevoBodyVersions, StateVectorAndRevisionTexts) {
  EXPECT_EQ(state_vector_b64({}), "AA==");
  EXPECT_EQ(revision_b64({}), "AA==");
  EXPECT_EQ(state_vector_b64({{1, 5}}), "AQEK");
  EXPECT_EQ(revision_b64(sevo::Frontiers(sevo::ID{1, 4})), "AQEI");
  // 300 → D8 04, -1 → 01, a peer of 2^63 takes ten bytes.
  EXPECT_EQ(state_vector_b64({{2, 300}}), support::base64_encode(support::Bytes{1, 2, 0xD8, 0x04}));
  EXPECT_EQ(state_vector_b64({{3, -1}}), support::base64_encode(support::Bytes{1, 3, 1}));
  support::Bytes big{1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0};
  EXPECT_EQ(state_vector_b64({{uint64_t{1} << 63, 0}}), support::base64_encode(big));
  // Several ids are written in ascending peer order.
  sevo::Frontiers many{sevo::ID{9, 1}, sevo::ID{2, 3}};
  EXPECT_EQ(revision_b64(many), support::base64_encode(support::Bytes{2, 2, 6, 9, 2}));
}

TEST(SevoBodySync, ReplicasHaveTheirOwnPeers) {
  auto a = SevoBody::new_disposable_replica();
  auto b = SevoBody::new_disposable_replica();
  EXPECT_NE(a.doc().peer_id(), b.doc().peer_id());
  EXPECT_TRUE(a.validate());
}

TEST(SevoBodySync, ExportsAndImports) {
  SevoBody a;
  ASSERT_TRUE(a.apply(op::InsertBlock{BlockId(), std::nullopt, 0, "hello", {}}));
  auto b = SevoBody::from_snapshot(*a.export_snapshot());
  ASSERT_TRUE(b);
  EXPECT_EQ(*b->root_blocks(), *a.root_blocks());
  EXPECT_NE(b->doc().peer_id(), a.doc().peer_id());

  // Already known: nothing new, still valid.
  auto again = b->import_update(*a.export_all_updates());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->imported.map().empty());

  // Since the body's own version: no changes.
  SevoBody fresh;
  auto none = a.export_updates_since(a.version_vector());
  ASSERT_TRUE(none);
  auto vv = b->version_vector();
  ASSERT_TRUE(b->import_update(*none));
  EXPECT_EQ(b->version_vector(), vv);

  // Missing dependencies: held back, reported, body still valid.
  auto base = a.version_vector();
  ASSERT_TRUE(a.apply(op::InsertBlock{BlockId(), std::nullopt, 1, "one", {}}));
  auto mid = a.version_vector();
  ASSERT_TRUE(a.apply(op::InsertBlock{BlockId(), std::nullopt, 2, "two", {}}));
  auto c = SevoBody::from_snapshot(*b->export_snapshot());
  ASSERT_TRUE(c);
  auto pending = c->import_update(*a.export_updates_since(mid));
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_TRUE(pending->pending);
  EXPECT_EQ(c->root_count(), 1u);
  ASSERT_TRUE(c->import_update(*a.export_updates_since(base)));
  EXPECT_EQ(*c->root_blocks(), *a.root_blocks());

  EXPECT_FALSE(c->import_update(support::Bytes{1, 2, 3}));
  SevoBody empty;
  auto no_meta = sevo::SevoDoc();
  ASSERT_TRUE((*no_meta.get_text("other")).insert_utf8(0, "x"));
  no_meta.commit();
  auto opened = SevoBody::from_snapshot(*no_meta.export_blob(sevo::ExportMode{sevo::ExportMode::Snapshot{}}));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "invalid Sevo body schema: missing schema version");
}

// A peer that writes a block the body cannot read: the update is refused
// and the body keeps its document, index and version.
TEST(SevoBodySync, UnreadableUpdatesAreNotKept) {
  struct Case {
    std::string name;
    std::function<void(const sevo::MapHandler& meta)> write;
    std::string error;
  };
  const Case cases[] = {
      {"bad kind", [](const sevo::MapHandler& m) { ASSERT_TRUE(m.insert("kind", sevo::SevoValue("heading"))); },
       "invalid Sevo body schema: unsupported block kind `heading`"},
      {"bad id", [](const sevo::MapHandler& m) { ASSERT_TRUE(m.insert("block_id", sevo::SevoValue("x"))); },
       "invalid block UUID `x`"},
      {"no attrs", [](const sevo::MapHandler& m) { ASSERT_TRUE(m.delete_("attrs")); },
       "invalid Sevo body schema: missing `attrs`"},
  };
  for (const auto& k : cases) {
    SevoBody body;
    BlockId block;
    ASSERT_TRUE(body.apply(op::InsertBlock{block, std::nullopt, 0, "kept", {}}));
    auto peer = *sevo::SevoDoc::from_snapshot(*body.export_snapshot());
    auto tree = *peer.get_tree("body");
    k.write(*tree.get_meta(tree.roots()[0]));
    peer.commit();
    auto update = *peer.export_blob(sevo::ExportMode{sevo::ExportMode::Updates{body.version_vector()}});

    auto vv = body.version_vector();
    auto before = *body.root_blocks();
    auto r = body.import_update(update);
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error().message(), k.error) << k.name;
    EXPECT_EQ(body.version_vector(), vv) << k.name;
    EXPECT_EQ(*body.root_blocks(), before) << k.name;
    EXPECT_TRUE(body.validate()) << k.name;
    EXPECT_TRUE(body.block(block)) << k.name;
  }
}

void exchange(const SevoBody& a, const SevoBody& b) {
  auto ab = b.import_update(*a.export_all_updates());
  ASSERT_TRUE(ab) << ab.error().message();
  auto ba = a.import_update(*b.export_all_updates());
  ASSERT_TRUE(ba) << ba.error().message();
}

TEST(SevoBodySync, ConcurrentReuseOfOneIdIsRepairedAlike) {
  SevoBody a;
  auto b = *SevoBody::from_snapshot(*a.export_snapshot());
  const BlockId same = id("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  ASSERT_TRUE(a.apply(op::InsertBlock{same, std::nullopt, 0, "from a", {}}));
  ASSERT_TRUE(b.apply(op::InsertBlock{same, std::nullopt, 0, "from b", {}}));
  exchange(a, b);
  exchange(a, b);  // carries each side's repair to the other
  auto ra = *a.root_blocks();
  auto rb = *b.root_blocks();
  EXPECT_EQ(ra, rb);
  ASSERT_EQ(ra.size(), 2u);
  EXPECT_NE(ra[0].id, ra[1].id);
  EXPECT_TRUE(ra[0].id == same || ra[1].id == same);
  // Both texts survive; every block is reachable through its id.
  std::set<std::string> texts{ra[0].text, ra[1].text};
  EXPECT_EQ(texts, (std::set<std::string>{"from a", "from b"}));
  for (const auto& blk : ra) EXPECT_EQ((*a.block(blk.id)).text, blk.text);
  EXPECT_TRUE(a.validate());
  EXPECT_TRUE(b.validate());
}

TEST(SevoBodySync, ConcurrentStructuralEditsConverge) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    SevoBody a;
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(a.apply(op::InsertBlock{BlockId(), std::nullopt, static_cast<size_t>(i), "b" + std::to_string(i), {}}));
    auto b = *SevoBody::from_snapshot(*a.export_snapshot());
    for (const SevoBody* side : {&a, &b}) {
      for (int step = 0; step < 8; ++step) {
        auto roots = *side->root_blocks();
        std::vector<BlockId> all;
        std::function<void(const std::vector<BlockSnapshot>&)> walk = [&](const std::vector<BlockSnapshot>& bs) {
          for (const auto& s : bs) {
            all.push_back(s.id);
            walk(s.children);
          }
        };
        walk(roots);
        if (all.empty()) break;
        const BlockId& pick = all[rng() % all.size()];
        const BlockId& other = all[rng() % all.size()];
        switch (rng() % 5) {
          case 0: (void)side->apply(op::MoveBlock{pick, other, 0}); break;
          case 1: (void)side->apply(op::DeleteBlock{pick}); break;
          case 2: (void)side->apply(op::SplitBlock{pick, BlockId(), 1}); break;
          case 3: (void)side->apply(op::InsertBlock{BlockId(), other, 0, "n", {}}); break;
          default: (void)side->apply(op::InsertText{pick, 0, "t"}); break;
        }
      }
    }
    exchange(a, b);
    exchange(a, b);
    auto sa = a.root_blocks();
    auto sb = b.root_blocks();
    ASSERT_TRUE(sa) << sa.error().message();
    ASSERT_TRUE(sb);
    EXPECT_EQ(*sa, *sb) << "round " << round;
    EXPECT_EQ(a.version_vector(), b.version_vector());
  }
}

}  // namespace
}  // namespace sevo_body
