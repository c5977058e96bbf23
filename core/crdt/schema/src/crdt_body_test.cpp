// The CRDT-backed body behind the schema's read and commit surface: schema
// operations run on it as on the in-memory stand-in.
#include "morva/crdt/crdt_body.h"

#include <gtest/gtest.h>

#include "morva/crdt/plain_text.h"

namespace morva::crdt::sevo_body {
namespace {

const std::string kA = "00000000-0000-7000-8000-00000000000a";
const std::string kB = "00000000-0000-7000-8000-00000000000b";
const std::string kC = "00000000-0000-7000-8000-00000000000c";

std::vector<BlockSnapshot> sample() {
  return {BlockSnapshot{kA, "first", {{"k", int64_t{1}}}, {BlockSnapshot{kC, "child", {}, {}}}},
          BlockSnapshot{kB, "second", {}, {}}};
}

CrdtBody filled() {
  CrdtBody body{::sevo_body::SevoBody()};
  EXPECT_TRUE(body.replace_sibling_ranges({SiblingRangeSwap{{}, sample(), std::nullopt, 0}}));
  return body;
}

TEST(CrdtBody, ReadsMatchTheInMemoryBody) {
  auto body = filled();
  MemBody mem(sample());
  EXPECT_EQ(*body.root_blocks(), *mem.root_blocks());
  EXPECT_EQ(body.root_count(), 2u);
  auto w = *body.root_block_window(1, 5);
  EXPECT_EQ(w.total, 2u);
  EXPECT_EQ(w.offset, 1u);
  EXPECT_EQ(w.blocks, std::vector<BlockSnapshot>{sample()[1]});
  EXPECT_EQ(*body.root_outline(), *mem.root_outline());
  auto outline = *body.block_outline(kA);
  EXPECT_EQ(outline.attrs, (StoredAttrs{{"k", int64_t{1}}}));
  EXPECT_EQ(outline.children.size(), 1u);
  std::string upper = kC;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ((*body.block(upper)).text, "child");
  EXPECT_EQ(body.block("nope").error().message, "invalid block UUID `nope`");
  EXPECT_EQ(*sevo_textkit_compat::plaintext(body), *sevo_textkit_compat::plaintext(mem));
}

TEST(CrdtBody, SwapsCommitOnceOrNotAtAll) {
  auto body = filled();
  auto vv = body.body().version_vector();
  auto stale = sample()[1];
  stale.text = "changed";
  auto r = body.replace_sibling_ranges({SiblingRangeSwap{{stale}, {}, std::nullopt, 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid Sevo body schema: sibling range no longer matches its expected snapshot");
  EXPECT_EQ(body.body().version_vector(), vv);
  auto bad_id = body.replace_sibling_ranges({SiblingRangeSwap{{}, {BlockSnapshot{"x", "", {}, {}}}, std::nullopt, 0}});
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().message, "invalid block UUID `x`");
  ASSERT_TRUE(body.replace_sibling_ranges({SiblingRangeSwap{{sample()[1]}, {}, std::nullopt, 1}}));
  EXPECT_EQ(body.root_count(), 1u);
}

}  // namespace
}  // namespace morva::crdt::sevo_body
