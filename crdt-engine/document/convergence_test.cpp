// Replicas edit every container kind concurrently and exchange their
// commits in random orders and batches, duplicates and gaps included; once
// everything has arrived they must agree on history, value and snapshot.
#include <gtest/gtest.h>

#include <random>

#include "sevo/document/doc.h"

namespace sevo {
namespace {

struct Replica {
  SevoDoc doc;
  std::vector<support::Bytes> outbox;  // the update of every local commit
  Subscription sub;
};

void random_edit(SevoDoc& doc, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  switch (pick(6)) {
    case 0: {
      auto text = *doc.get_text("text");
      size_t len = text.len_unicode();
      if (len > 0 && pick(3) == 0) {
        size_t at = pick(len);
        ASSERT_TRUE(text.delete_unicode(at, std::min<size_t>(1 + pick(3), len - at)));
      } else {
        const char* words[] = {"a", "bc", "é", "日本", "xyz"};
        ASSERT_TRUE(text.insert_unicode(pick(len + 1), words[pick(5)]));
      }
      break;
    }
    case 1: {
      auto map = *doc.get_map("map");
      std::string key(1, static_cast<char>('a' + pick(4)));
      if (pick(4) == 0) {
        ASSERT_TRUE(map.delete_(key));
      } else {
        ASSERT_TRUE(map.insert(key, SevoValue(static_cast<int64_t>(pick(100)))));
      }
      break;
    }
    case 2: {
      auto list = *doc.get_list("list");
      if (list.len() > 0 && pick(3) == 0) {
        ASSERT_TRUE(list.delete_(pick(list.len()), 1));
      } else {
        ASSERT_TRUE(list.push(SevoValue(static_cast<int64_t>(pick(10)))));
      }
      break;
    }
    case 3: {
      auto list = *doc.get_movable_list("moves");
      size_t len = list.len();
      if (len > 1 && pick(2) == 0) {
        ASSERT_TRUE(list.mov(pick(len), pick(len)));
      } else {
        ASSERT_TRUE(list.push(SevoValue(static_cast<int64_t>(pick(10)))));
      }
      break;
    }
    case 4: {
      auto tree = *doc.get_tree("tree");
      // Deleted nodes are listed too; edits under them are refused, which
      // is part of the game.
      auto nodes = tree.nodes();
      if (nodes.empty() || pick(3) == 0) {
        TreeParent parent = nodes.empty() ? TreeParent::root() : TreeParent::node(nodes[pick(nodes.size())]);
        (void)tree.create(parent);
      } else if (pick(4) == 0) {
        (void)tree.delete_(nodes[pick(nodes.size())]);
      } else {
        (void)tree.mov(nodes[pick(nodes.size())], TreeParent::root());
      }
      break;
    }
    default:
      ASSERT_TRUE(doc.get_counter("counter")->increment(static_cast<double>(pick(5))));
  }
}

void run_seed(uint64_t seed) {
  std::mt19937_64 rng(seed);
  const size_t n = 3 + rng() % 3;
  std::vector<std::unique_ptr<Replica>> replicas;
  for (size_t i = 0; i < n; ++i) {
    auto r = std::make_unique<Replica>(Replica{*SevoDoc::with_peer(i + 1), {}, {}});
    Replica* self = r.get();
    r->sub = r->doc.subscribe_local_update([self](const support::Bytes& bytes) {
      self->outbox.push_back(bytes);
      return true;
    });
    replicas.push_back(std::move(r));
  }
  const int rounds = 6;
  for (int round = 0; round < rounds; ++round) {
    for (auto& r : replicas) {
      const size_t edits = 1 + rng() % 4;
      for (size_t e = 0; e < edits; ++e) {
        random_edit(r->doc, rng);
        if (::testing::Test::HasFatalFailure()) return;
        if (rng() % 3 == 0) r->doc.commit();
      }
      r->doc.commit();
    }
    // Deliver a random sample of commits, in random order, some twice.
    for (auto& to : replicas) {
      std::vector<const support::Bytes*> mail;
      for (auto& from : replicas) {
        if (from == to) continue;
        for (const auto& b : from->outbox) {
          if (rng() % 2 == 0) mail.push_back(&b);
        }
      }
      std::shuffle(mail.begin(), mail.end(), rng);
      if (!mail.empty() && rng() % 2 == 0) mail.push_back(mail.front());
      if (rng() % 2 == 0) {
        std::vector<support::Bytes> batch;
        for (auto* b : mail) batch.push_back(*b);
        ASSERT_TRUE(to->doc.import_batch(batch));
      } else {
        for (auto* b : mail) ASSERT_TRUE(to->doc.import(*b));
      }
    }
  }
  // Everything arrives: every outbox once more, then whole histories.
  for (auto& to : replicas) {
    for (auto& from : replicas) {
      if (from == to) continue;
      for (const auto& b : from->outbox) ASSERT_TRUE(to->doc.import(b));
    }
  }
  const SevoValue value = replicas[0]->doc.get_deep_value();
  const VersionVector vv = replicas[0]->doc.oplog_vv();
  auto shot = replicas[0]->doc.export_blob(ExportMode{ExportMode::Snapshot{}});
  ASSERT_TRUE(shot);
  for (size_t i = 1; i < n; ++i) {
    EXPECT_EQ(replicas[i]->doc.oplog_vv(), vv) << "replica " << i;
    EXPECT_EQ(replicas[i]->doc.get_deep_value(), value) << "replica " << i;
    // A fresh document from any replica's snapshot shows the same value.
    auto copy = SevoDoc::from_snapshot(*replicas[i]->doc.export_blob(ExportMode{ExportMode::Snapshot{}}));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->get_deep_value(), value) << "replica " << i;
  }
  auto reread = SevoDoc::from_snapshot(*shot);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->get_deep_value(), value);
}

TEST(Convergence, ReplicasAgreeAfterRandomConcurrentEdits) {
  const char* env = std::getenv("SEVO_CONVERGENCE_SEEDS");
  const uint64_t seeds = env ? std::strtoull(env, nullptr, 10) : 200;
  for (uint64_t seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    run_seed(seed);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace sevo
