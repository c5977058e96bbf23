// The editor backend: window requests with their refusals, and the
// invalidation each operation reports.
#include <gtest/gtest.h>

#include "sevo/body/backend.h"

namespace sevo_body {
namespace {

using sevo_backend::SevoEditorBackend;
using namespace session;

BlockId id(std::string_view text) { return *BlockId::parse(text); }
const BlockId R0 = id("00000000-0000-7000-8000-000000000001");
const BlockId R1 = id("00000000-0000-7000-8000-000000000002");
const BlockId R2 = id("00000000-0000-7000-8000-000000000003");
const BlockId K = id("00000000-0000-7000-8000-000000000011");   // child of R1
const BlockId KK = id("00000000-0000-7000-8000-000000000012");  // child of K
const BlockId N = id("00000000-0000-7000-8000-0000000000ff");

SevoEditorBackend fixture() {
  SevoEditorBackend backend;
  for (const auto& [b, parent, i] : std::vector<std::tuple<BlockId, std::optional<BlockId>, size_t>>{
           {R0, std::nullopt, 0}, {R1, std::nullopt, 1}, {R2, std::nullopt, 2}, {K, R1, 0}, {KK, K, 0}}) {
    EXPECT_TRUE(backend.apply_intent(op::InsertBlock{b, parent, i, "t", {}}));
  }
  return backend;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(SevoEditorBackend, Windows) {
  auto backend = fixture();
  struct Case {
    WindowRequest request;
    std::string error;
    size_t start = 0, end = 0;
  };
  const Case cases[] = {
      {RootRange{0, 0}, "", 0, 0},
      {RootRange{0, 3}, "", 0, 3},
      {RootRange{3, 3}, "", 3, 3},
      {RootRange{0, 4}, "invalid editor window: root range ends at 4, beyond 3 roots"},
      {RootRange{2, 1}, "invalid editor window: root range is reversed: start 2, end 1"},
      {AroundBlock{KK.str(), 0, 0}, "", 1, 2},
      {AroundBlock{upper(R1.str()), 5, 5}, "", 0, 3},
      {AroundBlock{R2.str(), 1, 0}, "", 1, 3},
      {AroundBlock{"not-a-uuid", 0, 0}, "Sevo body operation failed: invalid block UUID `not-a-uuid`"},
      {AroundBlock{N.str(), 0, 0}, "Sevo body operation failed: block `" + N.str() + "` does not exist"},
  };
  for (const auto& k : cases) {
    auto w = backend.request_window(k.request);
    if (!k.error.empty()) {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().message(), k.error);
      continue;
    }
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(w->start, k.start);
    EXPECT_EQ(w->end, k.end);
    EXPECT_EQ(w->root_count, 3u);
    EXPECT_EQ(w->blocks.size(), k.end - k.start);
  }
}

TEST(SevoEditorBackend, Invalidations) {
  struct Case {
    std::string name;
    BodyOp op;
    WindowInvalidation want;
  };
  const Case cases[] = {
      {"text", op::InsertText{KK, 0, "x"}, invalidation::Blocks{{KK}}},
      {"empty text", op::InsertText{KK, 0, ""}, invalidation::Unchanged{}},
      {"root insert", op::InsertBlock{N, std::nullopt, 2, "", {}}, invalidation::RootSplice{{N}, 2, 0}},
      {"nested insert", op::InsertBlock{N, K, 0, "", {}}, invalidation::RootSubtrees{{R1}}},
      {"root split", op::SplitBlock{R2, N, 0}, invalidation::RootSplice{{R2, N}, 2, 1}},
      {"nested split", op::SplitBlock{KK, N, 0}, invalidation::RootSubtrees{{R1}}},
      {"root merge", op::MergeBlocks{R0, R1}, invalidation::RootSplice{{R0}, 0, 2}},
      {"delete first root", op::DeleteBlock{R0}, invalidation::RootSplice{{}, 0, 1}},
      {"delete nested", op::DeleteBlock{KK}, invalidation::RootSubtrees{{R1}}},
      {"move to root", op::MoveBlock{KK, std::nullopt, 0}, invalidation::Full{}},
      {"move a root", op::MoveBlock{R0, R2, 0}, invalidation::Full{}},
      {"nested to own place", op::MoveBlock{KK, K, 0}, invalidation::Unchanged{}},
      {"nested across roots", op::MoveBlock{KK, R0, 0}, invalidation::RootSubtrees{{R1, R0}}},
  };
  for (const auto& k : cases) {
    auto backend = fixture();
    auto out = backend.apply_intent(k.op);
    ASSERT_TRUE(out) << k.name << ": " << out.error().message();
    EXPECT_EQ(out->invalidation, k.want) << k.name;
    EXPECT_EQ(out->changed, !std::holds_alternative<invalidation::Unchanged>(k.want)) << k.name;
    EXPECT_EQ(out->version, backend.body().version_vector());
    EXPECT_FALSE(out->import);
  }
  auto backend = fixture();
  auto vv = backend.body().version_vector();
  auto missing = backend.apply_intent(op::DeleteBlock{N});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Sevo body operation failed: block `" + N.str() + "` does not exist");
  EXPECT_EQ(backend.body().version_vector(), vv);
}

TEST(SevoEditorBackend, RemoteApplyAndSnapshot) {
  auto a = fixture();
  auto snap = a.snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->version, a.body().version_vector());
  auto b = SevoEditorBackend::from_snapshot(snap->bytes);
  ASSERT_TRUE(b);
  auto same = b->remote_apply(*a.body().export_all_updates());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->invalidation, WindowInvalidation(invalidation::Unchanged{}));
  EXPECT_FALSE(same->changed);
  EXPECT_TRUE(same->import);
  ASSERT_TRUE(a.apply_intent(op::InsertText{R0, 0, "new"}));
  auto fresh = b->remote_apply(*a.body().export_all_updates());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->invalidation, WindowInvalidation(invalidation::Full{}));
  EXPECT_TRUE(fresh->changed);
  EXPECT_FALSE(SevoEditorBackend::from_snapshot(support::Bytes{0}));
}

}  // namespace
}  // namespace sevo_body
