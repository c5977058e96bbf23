// Plain text, body preview and find over in-memory bodies.
#include "morva/crdt/find.h"

#include <gtest/gtest.h>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/plain_text.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using sevo_body::MemBody;
const std::string kFffc = "\xEF\xBF\xBC";

int next_id = 0;
BlockSnapshot block(std::string kind, std::string text, std::vector<BlockSnapshot> children = {},
                    StoredAttrs attrs = {}) {
  if (!kind.empty()) attrs[std::string(kNodeKindKey)] = kind;
  return BlockSnapshot{"b" + std::to_string(next_id++), std::move(text), std::move(attrs), std::move(children)};
}
BlockSnapshot para(std::string text, std::vector<BlockSnapshot> children = {}) {
  return block("", std::move(text), std::move(children));
}
BlockSnapshot mention(std::string label) { return block("mention", "", {}, {{"label", std::move(label)}}); }
BlockSnapshot hard_break() { return block("hardBreak", ""); }

TEST(PlainText, JoinsTrimmedPieces) {
  struct Case {
    std::vector<BlockSnapshot> roots;
    const char* text;
  };
  const Case cases[] = {
      {{para("one"), para("   "), para("two")}, "one\ntwo"},
      {{para("hi " + kFffc, {mention("team")})}, "hi @team"},
      {{para("hi " + kFffc, {mention("")})}, "hi"},
      {{para("a" + kFffc + "b", {hard_break()})}, "a\nb"},
      {{para("a" + kFffc + "b" + kFffc, {mention("x")})}, "a@xb"},
      {{block("bulletList", "", {block("listItem", "", {para("first")}), block("listItem", "", {para("second")})})},
       "first\nsecond"},
      // A child without a node kind: not inline, text kept, children walked.
      {{para("a" + kFffc, {mention("x"), BlockSnapshot{"c", "child", {}, {}}})}, "a" "\xEF\xBF\xBC" "\nchild"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    MemBody body(c.roots);
    EXPECT_EQ(*plaintext(body), c.text);
  }
}

TEST(PlainText, PreviewReadsLazilyAndCutsAt512Characters) {
  MemBody long_block({para(std::string(600, 'x'))});
  EXPECT_EQ(*body_preview(long_block), std::string(512, 'x'));
  MemBody two({para(std::string(511, 'y')), para("abc")});
  EXPECT_EQ(*body_preview(two), std::string(511, 'y') + "\n");
  // Characters, not bytes: 512 two-byte letters.
  std::string e;
  for (int i = 0; i < 600; ++i) e += "\xC3\xA9";
  MemBody accents({para(e)});
  EXPECT_EQ(body_preview(accents)->size(), 1024u);

  std::vector<BlockSnapshot> roots;
  for (int i = 0; i < 20; ++i) roots.push_back(para(std::string(100, 'z')));
  MemBody many(roots);
  EXPECT_EQ(body_preview(many)->size(), 512u);
  EXPECT_EQ(many.windows_read(), 1u);
  MemBody short_body({para("a"), para("b")});
  EXPECT_EQ(*body_preview(short_body), "a\nb");
  EXPECT_EQ(*body_preview(MemBody()), "");
}

BodyFindResponse run(const std::vector<BlockSnapshot>& roots, std::string query, bool case_sensitive = false,
                     uint32_t max = 500) {
  MemBody body(roots);
  auto r = find(body, BodyFindRequest{std::move(query), case_sensitive, max});
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : BodyFindResponse{};
}

using Ranges = std::vector<BodyFindRange>;

TEST(Find, RequestChecks) {
  MemBody body;
  struct Case {
    BodyFindRequest request;
    const char* reason;
  };
  std::string emoji128;
  for (int i = 0; i < 128; ++i) emoji128 += "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {{"", false, 1}, "find requires a non-empty query"},
      {{std::string(257, 'a'), false, 1}, "find query exceeds the maximum length"},
      {{emoji128 + "a", false, 1}, "find query exceeds the maximum length"},
      {{"a", false, 0}, "find requires a positive match limit"},
      {{"a", false, 5001}, "find match limit exceeds the maximum"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(body, c.request).error(), SevoTextKitCompatError::invalid_rich_edit(c.reason));
  }
  EXPECT_TRUE(find(body, {std::string(256, 'a'), false, 5000}));
  EXPECT_TRUE(find(body, {emoji128, false, 1}));
  auto empty = find(body, {"a"});
  EXPECT_EQ(empty->matchCount, 0u);
  EXPECT_FALSE(empty->truncated);
  EXPECT_TRUE(empty->blocks.empty());
  EXPECT_EQ(empty->coordinateSpace, "blockStorageUtf16");
}

TEST(Find, MatchesDoNotOverlapAndFoldByTheLowerCaseTable) {
  EXPECT_EQ(run({para("aaaa")}, "aa").blocks[0].ranges, (Ranges{{0, 2}, {2, 2}}));
  struct Case {
    std::string text, query;
    bool case_sensitive;
    Ranges ranges;
  };
  const Case cases[] = {
      {"\xC4\xB0", "i", false, {}},                       // İ lowers to i + U+0307
      {"\xC4\xB0", "i\xCC\x87", false, {{0, 1}}},
      {"\xC3\x9F", "ss", false, {}},                      // ß is not folded to ss
      {"Stra\xC3\x9F" "e", "STRASSE", false, {}},
      {"\xCE\xA3\xCE\xA3", "\xCF\x83", false, {{0, 1}, {1, 1}}},  // no final-sigma context
      {"Hello hello", "HELLO", false, {{0, 5}, {6, 5}}},
      {"Hello hello", "hello", true, {{6, 5}}},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false, {{0, 1}, {2, 1}}},
      {"e\xCC\x81", "\xC3\xA9", false, {}},              // no normalisation
      {"x\xF0\x9F\x98\x80y", "y", false, {{3, 1}}},
      {"a  b", " ", false, {{1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    auto r = run({para(c.text)}, c.query, c.case_sensitive);
    Ranges got = r.blocks.empty() ? Ranges{} : r.blocks[0].ranges;
    EXPECT_EQ(got, c.ranges) << c.text << " / " << c.query;
  }
}

TEST(Find, MapsVisibleInlineNodesBackToStorage) {
  BlockSnapshot p = para("Hi " + kFffc + "!", {mention("Bob")});
  EXPECT_EQ(run({p}, "bob").blocks[0].ranges, (Ranges{{3, 1}}));
  EXPECT_EQ(run({p}, "hi @").blocks[0].ranges, (Ranges{{0, 4}}));
  EXPECT_EQ(run({p}, "!").blocks[0].ranges, (Ranges{{4, 1}}));
  EXPECT_EQ(run({p}, "b!").blocks[0].ranges, (Ranges{{3, 2}}));
  EXPECT_EQ(run({p}, "Hi @Bob!").blocks[0].handle, block_handle(p.id));
  BlockSnapshot br = para("a" + kFffc + "b", {hard_break()});
  EXPECT_EQ(run({br}, "a\nb").blocks[0].ranges, (Ranges{{0, 3}}));
  // A placeholder count that disagrees with the children: searched as stored.
  BlockSnapshot odd = para("x" + kFffc, {mention("m"), mention("n")});
  EXPECT_EQ(run({odd}, kFffc).blocks[0].ranges, (Ranges{{1, 1}}));
  EXPECT_TRUE(run({odd}, "@m").blocks.empty());
}

TEST(Find, WalksNestedBlocksAndTruncates) {
  BlockSnapshot table = block("table", "", {block("tableRow", "", {block("tableCell", "", {para("cell needle")})})});
  BlockSnapshot columns = block("columnList", "", {block("column", "", {para("needle col")})});
  BlockSnapshot list = block("bulletList", "", {block("listItem", "", {para("item"), block("bulletList", "", {
      block("listItem", "", {para("deep needle")})})})});
  auto r = run({table, columns, list}, "needle");
  ASSERT_EQ(r.blocks.size(), 3u);
  EXPECT_EQ(r.matchCount, 3u);

  auto limited = run({para("x x"), para("x")}, "x", false, 2);
  EXPECT_EQ(limited.matchCount, 2u);
  EXPECT_TRUE(limited.truncated);
  ASSERT_EQ(limited.blocks.size(), 1u);
  EXPECT_EQ(limited.blocks[0].ranges.size(), 2u);

  std::vector<BlockSnapshot> roots;
  for (int i = 0; i < 600; ++i) roots.push_back(para("n"));
  MemBody body(roots);
  auto all = find(body, {"n", false, 5000});
  EXPECT_EQ(all->matchCount, 600u);
  EXPECT_FALSE(all->truncated);
  EXPECT_EQ(body.windows_read(), 3u);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
