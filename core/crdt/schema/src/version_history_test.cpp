// Version digests, retention of automatic versions and restore remapping.
#include "morva/crdt/version_history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "morva/crdt/block_conventions.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using sevo_body::BlockSnapshot;

support::Bytes bytes(std::string_view s) { return support::Bytes(s.begin(), s.end()); }

TEST(VersionDigests, CoverExactlyTheirFields) {
  const auto payload = bytes("morva-sevo-ver-v1\n{}");
  const std::string d = version_fragment_digest(payload);
  EXPECT_EQ(d, support::base64_encode(support::TaggedSha256(kFragmentDigestTag).field(payload).finish()));
  auto other = payload;
  other.back() = ']';
  EXPECT_NE(version_fragment_digest(other), d);

  const std::string key = support::base64_encode(support::Bytes(32, 1));
  BodyVersionEntry e{"v", BodyVersionKind::kAuto, std::nullopt, 5, std::nullopt, key, 20};
  const std::string base = *version_integrity_digest(e, payload);
  EXPECT_EQ(base.size(), 44u);
  auto labelled = e;
  labelled.label = "x";
  EXPECT_NE(*version_integrity_digest(labelled, payload), base);
  EXPECT_NE(*version_integrity_digest(e, other), base);
  EXPECT_EQ(*version_integrity_digest(e, payload), base);

  EXPECT_NE(version_history_boundary_token("v", "rev1"), version_history_boundary_token("v", "rev2"));
  EXPECT_EQ(version_history_boundary_token("v", "rev1"),
            support::base64_encode(support::TaggedSha256(kHistoryBoundaryTag)
                                       .field(std::string_view("v"))
                                       .raw(support::as_bytes(std::string_view("rev1")))
                                       .finish()));
}

TEST(VersionRetention, KeepsRecentHourlyAndDailyNewest) {
  const std::string key = support::base64_encode(support::Bytes(32, 1));
  const int64_t day = 86400000, minute = 60000;
  const int64_t now = 100LL * day + 30 * minute;
  std::vector<BodyVersionEntry> stored;
  for (int64_t t = now - 3 * day; t < now; t += 10 * minute) {
    stored.push_back({"a" + std::to_string(t), BodyVersionKind::kAuto, std::nullopt, t, std::nullopt, key, 1});
  }
  stored.push_back({"manual-old", BodyVersionKind::kManual, std::nullopt, 1, std::nullopt, key, 1});
  stored.push_back({"restore-old", BodyVersionKind::kBeforeRestore, std::nullopt, 2, std::nullopt, key, 1});
  BodyVersionEntry added{"new", BodyVersionKind::kAuto, std::nullopt, now, std::nullopt, key, 1};
  auto dropped = prune_auto_versions(stored, added);
  std::set<std::string> gone(dropped.begin(), dropped.end());
  EXPECT_FALSE(gone.count("manual-old"));
  EXPECT_FALSE(gone.count("restore-old"));
  EXPECT_FALSE(gone.count("new"));
  size_t kept_old = 0;
  for (const auto& e : stored) {
    if (e.kind != BodyVersionKind::kAuto) continue;
    const int64_t age = now - e.createdAt;
    if (age <= day) {
      EXPECT_FALSE(gone.count(e.id)) << e.id;  // the last day is kept whole
    } else if (!gone.count(e.id)) {
      ++kept_old;
      // The survivor is the newest of its hour among the older versions.
      for (const auto& f : stored) {
        if (f.kind == BodyVersionKind::kAuto && now - f.createdAt > day &&
            f.createdAt / 3600000 == e.createdAt / 3600000) {
          EXPECT_LE(f.createdAt, e.createdAt);
        }
      }
    }
  }
  std::set<int64_t> old_hours;
  size_t recent = 0;
  for (const auto& e : stored) {
    if (e.kind != BodyVersionKind::kAuto) continue;
    if (now - e.createdAt > day) old_hours.insert(e.createdAt / 3600000);
    else ++recent;
  }
  EXPECT_EQ(kept_old, old_hours.size());
  EXPECT_EQ(recent, 144u);  // ages 10 min .. exactly one day: the last day
  EXPECT_EQ(stored.size() + 1 - dropped.size() - 2, recent + 1 + old_hours.size());
}

TEST(VersionRetention, LimitAndTies) {
  const std::string key = support::base64_encode(support::Bytes(32, 1));
  std::vector<BodyVersionEntry> many;
  for (int i = 0; i < 250; ++i) many.push_back({"m" + std::to_string(1000 + i), BodyVersionKind::kAuto, {}, 1000 + i, {}, key, 1});
  BodyVersionEntry added{"n", BodyVersionKind::kAuto, {}, 2000, {}, key, 1};
  auto dropped = prune_auto_versions(many, added);
  EXPECT_EQ(dropped.size(), 51u);
  EXPECT_EQ(dropped.front(), "m1050");  // the newest beyond the 200 kept

  const int64_t old = 10LL * 86400000;
  std::vector<BodyVersionEntry> ties{{"b", BodyVersionKind::kAuto, {}, old, {}, key, 1},
                                     {"a", BodyVersionKind::kAuto, {}, old, {}, key, 1}};
  BodyVersionEntry later{"z", BodyVersionKind::kAuto, {}, old + 5LL * 86400000, {}, key, 1};
  EXPECT_EQ(prune_auto_versions(ties, later), (std::vector<std::string>{"b"}));
}

TEST(RestoreRemap, OutlineAndCaret) {
  std::vector<BlockSnapshot> roots{
      BlockSnapshot{"r0", "ab", {}, {BlockSnapshot{"c0", "", {}, {}}, BlockSnapshot{"c1", "\xF0\x9F\x98\x80", {}, {}}}},
      BlockSnapshot{"r1", "xyz", {{"_morva_node_kind", std::string("heading")}}, {}}};
  auto outline = restored_block_outline(roots);
  ASSERT_EQ(outline.size(), 4u);
  EXPECT_EQ(outline[2], (OutlineEntry{{0, 1}, block_handle("c1"), "paragraph", 2}));
  EXPECT_EQ(outline[3].kind, "heading");

  BodyEditorSelection caret{block_handle("r1"), 10};
  auto same = remap_restored_selection(caret, SelectionBlockIdentity{{1}, block_handle("r1"), "heading"}, outline);
  EXPECT_TRUE(same.first.empty());
  EXPECT_EQ(same.second, (BodyEditorSelection{block_handle("r1"), 3}));

  BodyEditorSelection old_caret{block_handle("gone"), 1};
  auto moved = remap_restored_selection(old_caret, SelectionBlockIdentity{{1}, block_handle("gone"), "heading"}, outline);
  EXPECT_EQ(moved.first, (std::vector<BodyStructuralHandleRemap>{{block_handle("gone"), block_handle("r1")}}));
  EXPECT_EQ(moved.second, (BodyEditorSelection{block_handle("r1"), 1}));
  auto other_kind =
      remap_restored_selection(old_caret, SelectionBlockIdentity{{1}, block_handle("gone"), "paragraph"}, outline);
  EXPECT_TRUE(other_kind.first.empty());
  EXPECT_FALSE(other_kind.second);
  EXPECT_FALSE(remap_restored_selection(std::nullopt, SelectionBlockIdentity{}, outline).second);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
