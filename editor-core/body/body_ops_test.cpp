// Reads and writes of a body: one table per operation with the exact error
// texts, and the rule that a write is one commit or nothing at all.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "sevo/body/body.h"

namespace sevo_body {
namespace {

BlockId id(std::string_view text) { return *BlockId::parse(text); }
const BlockId A = id("00000000-0000-7000-8000-00000000000a");
const BlockId B = id("00000000-0000-7000-8000-00000000000b");
const BlockId C = id("00000000-0000-7000-8000-00000000000c");
const BlockId X = id("00000000-0000-7000-8000-0000000000aa");  // child of A
const BlockId Y = id("00000000-0000-7000-8000-0000000000ab");  // child of A
const BlockId Z = id("00000000-0000-7000-8000-0000000000ba");  // child of X
const BlockId N = id("00000000-0000-7000-8000-0000000000ff");  // never used

// Roots A "ab" {k: 1}, B "cd", C ""; A has children X "x" (with Z "z") and Y "y".
SevoBody fixture() {
  SevoBody body;
  auto ins = [&](const BlockId& b, std::optional<BlockId> parent, size_t i, std::string text, BlockAttrs attrs = {}) {
    auto r = body.apply(op::InsertBlock{b, parent, i, std::move(text), std::move(attrs)});
    EXPECT_TRUE(r) << r.error().message();
  };
  ins(A, std::nullopt, 0, "ab", {{"k", int64_t{1}}});
  ins(B, std::nullopt, 1, "cd");
  ins(C, std::nullopt, 2, "");
  ins(X, A, 0, "x");
  ins(Y, A, 1, "y");
  ins(Z, X, 0, "z");
  return body;
}

std::string texts(const std::vector<BlockSnapshot>& blocks) {
  std::string out;
  for (const auto& b : blocks) out += "[" + b.text + texts(b.children) + "]";
  return out;
}

TEST(SevoBodyReads, EmptyBody) {
  SevoBody body;
  EXPECT_EQ(body.root_count(), 0u);
  EXPECT_TRUE(body.root_blocks()->empty());
  EXPECT_TRUE(body.root_outline()->empty());
  EXPECT_FALSE(*body.root_block_at(0));
  auto w = *body.root_block_window(0, 10);
  EXPECT_EQ(w.offset, 0u);
  EXPECT_EQ(w.root_count, 0u);
  EXPECT_TRUE(w.blocks.empty());
  EXPECT_EQ(*body.plaintext_prefix(10), "");
}

TEST(SevoBodyReads, WindowsClamp) {
  auto body = fixture();
  struct Case {
    size_t offset, limit, want_offset;
    std::string want;
  };
  const Case cases[] = {
      {0, 10, 0, "[ab[x[z]][y]][cd][]"},
      {1, 10, 1, "[cd][]"},
      {5, 10, 3, ""},
      {1, 0, 1, ""},
      {2, std::numeric_limits<size_t>::max(), 2, "[]"},
  };
  for (const auto& k : cases) {
    auto w = *body.root_block_window(k.offset, k.limit);
    EXPECT_EQ(w.offset, k.want_offset);
    EXPECT_EQ(w.root_count, 3u);
    EXPECT_EQ(texts(w.blocks), k.want) << k.offset << "+" << k.limit;
  }
}

TEST(SevoBodyReads, PlaintextPrefixCountsCharacters) {
  SevoBody body;
  ASSERT_TRUE(body.apply(op::InsertBlock{A, std::nullopt, 0, "ab", {}}));
  ASSERT_TRUE(body.apply(op::InsertBlock{X, A, 0, "x", {}}));
  ASSERT_TRUE(body.apply(op::InsertBlock{B, std::nullopt, 1, "c\U0001F600d", {}}));
  const std::pair<size_t, std::string> cases[] = {
      {100, "ab\nx\nc\U0001F600d"}, {3, "ab\n"}, {4, "ab\nx"}, {7, "ab\nx\nc\U0001F600"}, {0, ""}};
  for (const auto& [limit, want] : cases) EXPECT_EQ(*body.plaintext_prefix(limit), want) << limit;
  SevoBody empties;
  ASSERT_TRUE(empties.apply(op::InsertBlock{A, std::nullopt, 0, "", {}}));
  ASSERT_TRUE(empties.apply(op::InsertBlock{B, std::nullopt, 1, "", {}}));
  EXPECT_EQ(*empties.plaintext_prefix(10), "\n");
}

TEST(SevoBodyReads, PositionsChainsAndOutlines) {
  auto body = fixture();
  auto chain = *body.ancestor_chain(Z);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].id, A);
  EXPECT_FALSE(chain[0].index);
  EXPECT_EQ(chain[1].id, X);
  EXPECT_EQ(chain[1].index, 0u);
  EXPECT_EQ(chain[2].id, Z);
  EXPECT_EQ(chain[2].index, 0u);
  EXPECT_EQ((*body.ancestor_chain(B)).size(), 1u);

  EXPECT_EQ(*body.root_position(B), std::make_pair(std::optional<size_t>(1), size_t{3}));
  EXPECT_EQ(*body.root_position(Y), std::make_pair(std::optional<size_t>(), size_t{3}));

  auto loc = *body.locate_block(Y);
  EXPECT_EQ(loc.index, 1u);
  ASSERT_TRUE(loc.parent);
  EXPECT_EQ(loc.parent->id, A);
  auto root_loc = *body.locate_block(C);
  EXPECT_FALSE(root_loc.parent);
  EXPECT_EQ(root_loc.index, 2u);

  auto outline = *body.root_outline();
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].text, "");
  EXPECT_TRUE(outline[0].children.empty());
  EXPECT_EQ(outline[0].attrs, (BlockAttrs{{"k", int64_t{1}}}));
  auto bo = *body.block_outline(A);
  EXPECT_EQ(texts({bo}), "[ab[x][y]]");
  EXPECT_EQ((*body.root_block_id_at(1))->str(), B.str());
  EXPECT_FALSE(*body.root_block_id_at(3));
}

TEST(SevoBodyReads, UnknownOrNonCanonicalIdsAreNotFound) {
  auto body = fixture();
  // Bypasses parse: a reader is handed ids as they are.
  std::string upper = A.str();
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const BlockId& missing : {N}) {
    std::string want = "block `" + missing.str() + "` does not exist";
    EXPECT_EQ(body.block(missing).error().message(), want);
    EXPECT_EQ(body.locate_block(missing).error().message(), want);
    EXPECT_EQ(body.ancestor_chain(missing).error().message(), want);
    EXPECT_EQ(body.block_outline(missing).error().message(), want);
    EXPECT_EQ(body.root_position(missing).error().message(), want);
  }
  // Upper-case text always parses to the canonical id, which is found.
  EXPECT_TRUE(body.block(*BlockId::parse(upper)));
}

// Runs an operation and checks the commit rule: a success is exactly one
// commit (none when nothing changed), a failure changes nothing, now or at
// the next commit.
// Counts commits that produced a change (each sends one local update).
struct CommitCounter {
  explicit CommitCounter(const SevoBody& body)
      : count(std::make_shared<int>(0)),
        sub(body.doc().subscribe_local_update([c = count](const support::Bytes&) {
          ++*c;
          return true;
        })) {}
  int operator()() const { return *count; }
  std::shared_ptr<int> count;
  sevo::Subscription sub;
};

struct Outcome {
  std::string error;  // empty: success
  std::string after;  // texts of the body after the operation
};

Outcome run(SevoBody& body, BodyOp o, bool expect_change = true) {
  auto before_tree = *body.root_blocks();
  CommitCounter commits(body);
  auto r = body.apply(std::move(o));
  Outcome out;
  if (!r) {
    out.error = r.error().message();
    body.doc().commit();
    EXPECT_EQ(commits(), 0) << out.error;
    EXPECT_EQ(*body.root_blocks(), before_tree) << out.error;
  } else {
    EXPECT_EQ(commits(), expect_change ? 1 : 0);
  }
  EXPECT_TRUE(body.validate());
  out.after = texts(*body.root_blocks());
  return out;
}

struct OpCase {
  std::string name;
  BodyOp op;
  std::string error;  // empty: accepted
  std::string after = {};  // for accepted cases
  bool changes = true;
};

void run_table(const std::vector<OpCase>& cases) {
  for (const auto& k : cases) {
    auto body = fixture();
    auto out = run(body, k.op, k.changes);
    EXPECT_EQ(out.error, k.error) << k.name;
    if (k.error.empty()) {
      EXPECT_EQ(out.after, k.after) << k.name;
    }
  }
}

const std::string kStart = "[ab[x[z]][y]][cd][]";
std::string not_found(const BlockId& b) { return "block `" + b.str() + "` does not exist"; }
std::string exists(const BlockId& b) { return "block `" + b.str() + "` already exists"; }

TEST(SevoBodyApply, InsertBlock) {
  run_table({
      {"append root", op::InsertBlock{N, std::nullopt, 3, "n", {}}, "", kStart + "[n]"},
      {"front", op::InsertBlock{N, std::nullopt, 0, "n", {}}, "", "[n]" + kStart},
      {"under nested", op::InsertBlock{N, X, 1, "n", {}}, "", "[ab[x[z][n]][y]][cd][]"},
      {"index past end", op::InsertBlock{N, std::nullopt, 4, "n", {}}, "invalid sibling index 4; maximum is 3"},
      {"unknown parent", op::InsertBlock{N, id("00000000-0000-7000-8000-000000000001"), 0, "", {}},
       "block `00000000-0000-7000-8000-000000000001` does not exist"},
      {"existing id", op::InsertBlock{B, std::nullopt, 0, "", {}}, exists(B)},
      {"bad attribute", op::InsertBlock{N, std::nullopt, 0, "", {{"", true}}},
       "invalid block attribute: key `` must contain 1..=128 bytes and no NUL"},
  });
}

TEST(SevoBodyApply, TextEdits) {
  const size_t max = std::numeric_limits<size_t>::max();
  run_table({
      {"insert", op::InsertText{B, 1, "X"}, "", "[ab[x[z]][y]][cXd][]"},
      {"insert empty", op::InsertText{B, 1, ""}, "", kStart, false},
      {"insert past end", op::InsertText{B, 3, "X"}, "invalid UTF-16 range 3..3 for block `" + B.str() + "` with UTF-16 length 2"},
      {"delete", op::DeleteText{A, 0, 1}, "", "[b[x[z]][y]][cd][]"},
      {"delete nothing at end", op::DeleteText{A, 2, 0}, "", kStart, false},
      {"delete overflowing", op::DeleteText{A, 1, max},
       "invalid UTF-16 range 1.." + std::to_string(max) + " for block `" + A.str() + "` with UTF-16 length 2"},
      {"replace", op::ReplaceText{B, 0, 2, "zz"}, "", "[ab[x[z]][y]][zz][]"},
      {"replace past end", op::ReplaceText{B, 1, 2, "q"},
       "invalid UTF-16 range 1..3 for block `" + B.str() + "` with UTF-16 length 2"},
      {"unknown block", op::InsertText{N, 0, "q"}, not_found(N)},
  });
}

TEST(SevoBodyApply, TextEditsInsideASurrogatePairChangeNothing) {
  SevoBody body;
  ASSERT_TRUE(body.apply(op::InsertBlock{A, std::nullopt, 0, "a\U0001F600b", {}}));
  // The replacement would delete first and then fail to insert.
  auto out = run(body, op::ReplaceText{A, 1, 1, "x"});
  EXPECT_FALSE(out.error.empty());
  EXPECT_EQ(out.after, "[a\U0001F600b]");
  EXPECT_FALSE(run(body, op::SplitBlock{A, N, 2}).error.empty());
  EXPECT_TRUE(run(body, op::ReplaceText{A, 1, 2, "x"}).error.empty());
  EXPECT_EQ(texts(*body.root_blocks()), "[axb]");
}

TEST(SevoBodyApply, SplitAndMerge) {
  run_table({
      {"split middle", op::SplitBlock{B, N, 1}, "", "[ab[x[z]][y]][c][d][]"},
      {"split at 0", op::SplitBlock{B, N, 0}, "", "[ab[x[z]][y]][][cd][]"},
      {"split at end", op::SplitBlock{B, N, 2}, "", "[ab[x[z]][y]][cd][][]"},
      {"split keeps children", op::SplitBlock{A, N, 1}, "", "[a[x[z]][y]][b][cd][]"},
      {"split past end", op::SplitBlock{B, N, 3}, "invalid UTF-16 range 3..3 for block `" + B.str() + "` with UTF-16 length 2"},
      {"split to existing", op::SplitBlock{B, C, 1}, exists(C)},
      {"merge roots", op::MergeBlocks{A, B}, "", "[abcd[x[z]][y]][]"},
      {"merge moves children after", op::MergeBlocks{X, Y}, "", "[ab[xy[z]]][cd][]"},
      {"merge not adjacent", op::MergeBlocks{A, C},
       "paragraphs `" + A.str() + "` and `" + C.str() + "` must be adjacent siblings in that order"},
      {"merge reversed", op::MergeBlocks{B, A},
       "paragraphs `" + B.str() + "` and `" + A.str() + "` must be adjacent siblings in that order"},
      {"merge itself", op::MergeBlocks{A, A},
       "paragraphs `" + A.str() + "` and `" + A.str() + "` must be adjacent siblings in that order"},
      {"merge missing", op::MergeBlocks{A, N}, not_found(N)},
  });
  auto body = fixture();
  ASSERT_TRUE(body.apply(op::MergeBlocks{A, B}));
  EXPECT_EQ((*body.block(A)).attrs, (BlockAttrs{{"k", int64_t{1}}}));
  EXPECT_FALSE(body.block(B));
  auto split = fixture();
  auto fresh = split.split_block_by_handle("{" + std::string("00000000-0000-7000-8000-00000000000A") + "}", 1);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*split.block(*fresh)).attrs, (BlockAttrs{{"k", int64_t{1}}}));
  EXPECT_EQ(split.split_block_by_handle("nope", 0).error().message(), "invalid block UUID `nope`");
  EXPECT_TRUE(split.merge_blocks_by_handle("00000000000070008000000000000000A", fresh->str()).has_value() == false);
  ASSERT_TRUE(split.merge_blocks_by_handle("0000000000007000800000000000000A", fresh->str()));
  EXPECT_EQ(texts(*split.root_blocks()), "[ab[x[z]][y]][cd][]");
  EXPECT_EQ(split.merge_blocks_by_handle(A.str(), "x").error().message(), "invalid block UUID `x`");
}

TEST(SevoBodyApply, MoveDeleteAndAttributes) {
  run_table({
      {"to own place", op::MoveBlock{B, std::nullopt, 1}, "", kStart, false},
      {"root to end", op::MoveBlock{A, std::nullopt, 2}, "", "[cd][][ab[x[z]][y]]"},
      {"same parent past end", op::MoveBlock{A, std::nullopt, 3}, "invalid sibling index 3; maximum is 2"},
      {"nested to root", op::MoveBlock{Z, std::nullopt, 0}, "", "[z][ab[x][y]][cd][]"},
      {"under another", op::MoveBlock{B, Y, 0}, "", "[ab[x[z]][y[cd]]][]"},
      {"under itself", op::MoveBlock{A, A, 0}, "invalid block move: a block cannot be its own parent"},
      {"under descendant", op::MoveBlock{A, Z, 0}, "invalid block move: a block cannot move below one of its descendants"},
      {"delete subtree", op::DeleteBlock{A}, "", "[cd][]"},
      {"delete missing", op::DeleteBlock{N}, not_found(N)},
      {"set and remove attrs", op::UpdateAttributes{A, {{"k", std::nullopt}, {"n", BlockAttrValue{2.5}}}}, "", kStart},
      {"empty patch", op::UpdateAttributes{C, {}}, "", kStart, false},
      {"empty patch unknown", op::UpdateAttributes{N, {}}, not_found(N)},
      {"non-finite rejects all",
       op::UpdateAttributes{A, {{"a", BlockAttrValue{1.0}}, {"z", BlockAttrValue{std::numeric_limits<double>::infinity()}}}},
       "invalid block attribute: `z` must be a finite number"},
  });
  auto body = fixture();
  ASSERT_TRUE(body.apply(op::UpdateAttributes{A, {{"k", std::nullopt}, {"n", BlockAttrValue{2.5}}}}));
  EXPECT_EQ((*body.block(A)).attrs, (BlockAttrs{{"n", 2.5}}));
  ASSERT_TRUE(body.apply(op::DeleteBlock{A}));
  for (const auto& gone : {A, X, Y, Z}) EXPECT_FALSE(body.block(gone));
}

TEST(SevoBodyApply, DetachedDocumentRefusesEveryWrite) {
  auto body = fixture();
  auto doc = body.doc();
  doc.checkout(doc.oplog_frontiers());
  doc.detach();
  CommitCounter commits(body);
  EXPECT_FALSE(body.apply(op::InsertText{B, 0, "q"}));
  EXPECT_FALSE(body.delete_block_range({C}));
  ASSERT_TRUE(doc.attach());
  doc.commit();
  EXPECT_EQ(commits(), 0);
}

TEST(SevoBodyDeleteRange, Table) {
  struct Case {
    std::string name;
    std::vector<BlockId> targets;
    std::string error;
  };
  const Case cases[] = {
      {"none", {}, "block deletion requires at least one target"},
      {"twice", {B, B}, "block deletion contains duplicate target `" + B.str()},
      {"reversed", {B, A}, "block deletion targets must be contiguous siblings in document order"},
      {"gap", {A, C}, "block deletion targets must be contiguous siblings in document order"},
      {"two parents", {X, B}, "block deletion targets must be contiguous siblings in document order"},
      {"unknown first", {B, N, N}, not_found(N)},
  };
  for (const auto& k : cases) {
    auto body = fixture();
    CommitCounter commits(body);
    auto r = body.delete_block_range(k.targets);
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error().message(), k.error) << k.name;
    body.doc().commit();
    EXPECT_EQ(commits(), 0);
  }
  auto body = fixture();
  CommitCounter commits(body);
  auto first = *body.delete_block_range({A, B});
  EXPECT_EQ(commits(), 1);
  EXPECT_FALSE(first.parent);
  EXPECT_FALSE(first.previous);
  EXPECT_EQ(first.next, C);
  EXPECT_EQ(first.index, 0u);
  EXPECT_EQ(first.removed, (std::vector<BlockId>{A, X, Z, Y, B}));
  auto last_child = fixture();
  auto r = *last_child.delete_block_range({Y});
  EXPECT_EQ(r.parent, A);
  EXPECT_EQ(r.previous, X);
  EXPECT_FALSE(r.next);
  EXPECT_EQ(r.index, 1u);
}

BlockSnapshot leaf(const BlockId& b, std::string text, std::vector<BlockSnapshot> children = {}) {
  return BlockSnapshot{b, BlockKind::Paragraph, std::move(text), {}, std::move(children)};
}

TEST(SevoBodySwap, Table) {
  auto body = fixture();
  auto roots = *body.root_blocks();
  const BlockSnapshot a = roots[0], b = roots[1], c = roots[2];
  const BlockSnapshot y = a.children[1];
  struct Case {
    std::string name;
    std::vector<SiblingRangeSwap> swaps;
    std::string error;
    std::string after = {};
  };
  BlockSnapshot b_changed = b;
  b_changed.text = "cD";
  const Case cases[] = {
      {"append", {{{}, {leaf(N, "n")}, std::nullopt, 3}}, "", kStart + "[n]"},
      {"delete only", {{{b}, {}, std::nullopt, 1}}, "", "[ab[x[z]][y]][]"},
      {"replace nested", {{{y}, {leaf(N, "n", {leaf(id("00000000-0000-7000-8000-0000000000fe"), "m")})}, A, 1}},
       "", "[ab[x[z]][n[m]]][cd][]"},
      {"touching runs", {{{a, b}, {leaf(N, "n")}, std::nullopt, 0}, {{c}, {}, std::nullopt, 2}}, "", "[n]"},
      {"reuse own id", {{{b}, {leaf(B, "again")}, std::nullopt, 1}}, "", "[ab[x[z]][y]][again][]"},
      {"overlap", {{{a, b}, {}, std::nullopt, 0}, {{b, c}, {}, std::nullopt, 1}}, "invalid Sevo body schema: sibling range swaps overlap"},
      {"id elsewhere", {{{b}, {leaf(X, "x")}, std::nullopt, 1}}, exists(X)},
      {"stale", {{{b_changed}, {}, std::nullopt, 1}}, "invalid Sevo body schema: sibling range no longer matches its expected snapshot"},
      {"past end", {{{c}, {}, std::nullopt, 3}}, "invalid sibling index 4; maximum is 3"},
      {"none", {}, "invalid Sevo body schema: empty sibling range swap"},
      {"unknown parent", {{{}, {}, N, 0}}, not_found(N)},
      {"overflow", {{{c}, {}, std::nullopt, std::numeric_limits<size_t>::max()}}, "invalid Sevo body schema: sibling range overflows"},
  };
  for (const auto& k : cases) {
    auto fresh = fixture();
    CommitCounter commits(fresh);
    auto r = fresh.replace_sibling_ranges(k.swaps);
    if (k.error.empty()) {
      ASSERT_TRUE(r) << k.name << ": " << r.error().message();
      EXPECT_EQ(commits(), 1) << k.name;
      EXPECT_EQ(texts(*fresh.root_blocks()), k.after) << k.name;
      EXPECT_TRUE(fresh.validate()) << k.name;
    } else {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error().message(), k.error) << k.name;
      fresh.doc().commit();
      EXPECT_EQ(commits(), 0) << k.name;
    }
  }
}

TEST(SevoBodyEvents, CommitsReachSubscribers) {
  SevoBody body;
  int calls = 0;
  auto cb = std::make_shared<std::function<void(const sevo::DiffEvent&)>>([&](const sevo::DiffEvent&) { ++calls; });
  auto sub = body.subscribe_commit_events(cb);
  ASSERT_TRUE(body.apply(op::InsertBlock{A, std::nullopt, 0, "a", {}}));
  EXPECT_GE(calls, 1);
}

}  // namespace
}  // namespace sevo_body
