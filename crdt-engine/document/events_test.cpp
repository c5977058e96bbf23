// What subscribers see: one event per commit, import or checkout with its
// origin and trigger, whose diffs bring a plain copy of the document to
// the document's own value.
#include <gtest/gtest.h>

#include <random>

#include "sevo/document/doc.h"
#include "sevo/event/apply_diff.h"

namespace sevo {
namespace {

// A plain copy of the document kept up to date from root events only.
struct Mirror {
  SevoValue value;
  std::vector<std::pair<std::string, EventTriggerKind>> seen;  // origin, trigger
  Subscription sub;

  explicit Mirror(SevoDoc& doc) : value(doc.get_deep_value()) {
    sub = doc.subscribe_root([this](const DiffEvent& e) {
      seen.emplace_back(std::string(e.event_meta->origin.as_str()), e.event_meta->by);
      for (const ContainerDiff* d : e.events) {
        auto r = apply_diff_at(value, d->path, std::span<const Diff>(&d->diff, 1));
        EXPECT_TRUE(r) << r.error().message();
      }
    });
  }
};

TEST(Events, TypedCharactersCommitAsOneLocalEventWithTheOrigin) {
  SevoDoc doc = *SevoDoc::with_peer(1);
  Mirror mirror(doc);
  auto text = *doc.get_text("t");
  for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(text.insert_utf8(i, std::string(1, static_cast<char>('a' + i))));
  doc.commit_with(CommitOptions().set_origin("x"));
  ASSERT_EQ(mirror.seen.size(), 1u);
  EXPECT_EQ(mirror.seen[0].first, "x");
  EXPECT_EQ(mirror.seen[0].second, EventTriggerKind::kLocal);
  EXPECT_EQ(mirror.value, doc.get_deep_value());
  // An empty commit delivers nothing new.
  doc.commit();
  EXPECT_EQ(mirror.seen.size(), 1u);
}

TEST(Events, LocalEditsOfEveryValueKindKeepACopyInStep) {
  SevoDoc doc = *SevoDoc::with_peer(1);
  // The roots exist (empty) before the copy is taken.
  (void)*doc.get_text("t");
  (void)*doc.get_map("m");
  (void)*doc.get_list("l");
  Mirror mirror(doc);
  std::mt19937_64 rng(3);
  for (int step = 0; step < 200; ++step) {
    auto text = *doc.get_text("t");
    auto map = *doc.get_map("m");
    auto list = *doc.get_list("l");
    switch (rng() % 6) {
      case 0:
        ASSERT_TRUE(text.insert_unicode(rng() % (text.len_unicode() + 1), "é日x"));
        break;
      case 1:
        if (text.len_unicode() > 1) {
          size_t at = rng() % (text.len_unicode() - 1);
          ASSERT_TRUE(text.delete_unicode(at, 1 + rng() % (text.len_unicode() - at - 1)));
        }
        break;
      case 2:
        ASSERT_TRUE(map.insert(std::string(1, static_cast<char>('a' + rng() % 3)), SevoValue(int64_t(rng() % 9))));
        break;
      case 3:
        ASSERT_TRUE(list.push(SevoValue(int64_t(step))));
        break;
      case 4:
        if (list.len() > 0) {
          ASSERT_TRUE(list.delete_(rng() % list.len(), 1));
        }
        break;
      default:
        if (text.len_unicode() > 2) {
          ASSERT_TRUE(text.mark(0, 2, "bold", SevoValue(true)));
        }
    }
    if (rng() % 4 == 0) {
      doc.commit();
      ASSERT_EQ(mirror.value, doc.get_deep_value()) << "step " << step;
    }
  }
  doc.commit();
  EXPECT_EQ(mirror.value, doc.get_deep_value());
}

TEST(Events, ImportsAndCheckoutsReachTheCopyWithTheirTrigger) {
  SevoDoc a = *SevoDoc::with_peer(1);
  ASSERT_TRUE(a.get_text("t")->insert_utf8(0, "one"));
  ASSERT_TRUE(a.get_map("m")->insert("k", SevoValue(int64_t{1})));
  a.commit();
  Frontiers first = a.oplog_frontiers();
  ASSERT_TRUE(a.get_text("t")->insert_utf8(3, " two"));
  a.commit();

  SevoDoc b = *SevoDoc::with_peer(2);
  Mirror mirror(b);
  ASSERT_TRUE(b.import_with(*a.export_blob(ExportMode{ExportMode::Updates{VersionVector()}}), "net"));
  ASSERT_EQ(mirror.seen.size(), 1u);
  EXPECT_EQ(mirror.seen[0], std::make_pair(std::string("net"), EventTriggerKind::kImport));
  EXPECT_EQ(mirror.value, b.get_deep_value());

  ASSERT_TRUE(b.checkout(first));
  EXPECT_EQ(mirror.seen.back().second, EventTriggerKind::kCheckout);
  EXPECT_EQ(mirror.value, b.get_deep_value());
  ASSERT_TRUE(b.checkout_to_latest());
  EXPECT_EQ(mirror.value, b.get_deep_value());
}

TEST(Events, ExportAtAnotherVersionEmitsNothing) {
  SevoDoc doc = *SevoDoc::with_peer(1);
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, "ab"));
  doc.commit();
  Frontiers first = doc.oplog_frontiers();
  ASSERT_TRUE(doc.get_text("t")->insert_utf8(2, "cd"));
  doc.commit();
  Mirror mirror(doc);
  ASSERT_TRUE(doc.export_blob(ExportMode{ExportMode::SnapshotAt{first}}));
  ASSERT_TRUE(doc.export_blob(ExportMode{ExportMode::StateOnly{first}}));
  EXPECT_TRUE(mirror.seen.empty());
  EXPECT_EQ(doc.get_text("t")->to_string(), "abcd");
}

}  // namespace
}  // namespace sevo
