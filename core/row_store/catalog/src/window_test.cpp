#include "morva/note_catalog/window.h"

#include <gtest/gtest.h>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/local_commit.h"
#include "support/encoding.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::actor_hex;
using testing::field_op;
using testing::full_note;

TEST(NoteWindowCursor, EncodesAndChecksItsForm) {
  const std::string c = encode_window_cursor("a0", "n1");
  EXPECT_EQ(c, support::base64_encode(support::as_bytes(std::string("a0\nn1")), support::Base64Alphabet::kUrlNoPad));
  auto back = decode_window_cursor(c);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, "a0");
  EXPECT_EQ(back->second, "n1");

  auto two_lines = decode_window_cursor(encode_window_cursor("k", "x\ny"));
  ASSERT_TRUE(two_lines);
  EXPECT_EQ(two_lines->second, "x\ny");

  const std::string invalid = "invalid row-store schema: invalid note cursor";
  const auto raw = [](std::string plain) {
    return support::base64_encode(support::as_bytes(plain), support::Base64Alphabet::kUrlNoPad);
  };
  struct Case {
    std::string cursor;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {c + "=", invalid},
      {"", invalid},
      {std::string(4097, 'A'), invalid},
      {"a+b", invalid},
      {raw("no line feed"), invalid},
      {raw("\nid"), invalid},
      {raw(std::string(2049, 'k') + "\nid"), invalid},
      {raw("k\n"), "invalid row-store schema: note cursor id is empty or exceeds its bound"},
      {raw("k\n  "), "invalid row-store schema: note cursor id is empty or exceeds its bound"},
      {raw("k\n\xff"), invalid},
  };
  for (const auto& t : cases) {
    auto r = decode_window_cursor(t.cursor);
    ASSERT_FALSE(r) << t.cursor;
    EXPECT_EQ(r.error().text(), t.expected) << t.cursor;
  }
}

TEST(NoteWindowRequest, ShapeChecksInOrder) {
  struct Case {
    std::string json;
    std::string expected;  // "ok" or the message
  };
  const std::string ok = "ok";
  const std::vector<Case> cases = {
      {"[]", "note catalog window request must be an object"},
      {R"({"notebookId":"nb"})", "note catalog window surface is required"},
      {R"({"surface":1,"notebookId":"nb"})", "note catalog window surface is required"},
      {R"({"surface":"recents"})", "note catalog window notebookId is required"},
      {R"({"surface":"recents","notebookId":"a b"})", "invalid note catalog notebookId"},
      {R"({"surface":"recents","notebookId":"a.b"})", "invalid note catalog notebookId"},
      {R"({"surface":"recents","notebookId":"a/b"})", "invalid note catalog notebookId"},
      {R"({"surface":"recents","notebookId":")" + std::string(513, 'a') + "\"}", "invalid note catalog notebookId"},
      {R"({"surface":"recents","notebookId":"nb","limit":0})", "note catalog window limit must be 1...1000"},
      {R"({"surface":"recents","notebookId":"nb","limit":1001})", "note catalog window limit must be 1...1000"},
      {R"({"surface":"recents","notebookId":"nb","limit":1000})", ok},
      {R"({"surface":"recents","notebookId":"nb","limit":-3})", ok},
      {R"({"surface":"recents","notebookId":"nb","limit":"7"})", ok},
      {R"({"surface":"recents","notebookId":"nb","cursor":"a=b"})", "invalid note catalog cursor"},
      {R"({"surface":"recents","notebookId":"nb","cursor":5})", ok},
      {R"({"surface":"sidebar","notebookId":"nb","parentId":7})", "invalid note catalog parentId"},
      {R"({"surface":"sidebar","notebookId":"nb","parentId":null})", ok},
      {R"({"surface":"archive","notebookId":"nb"})", ok},
      {R"({"surface":"ids","notebookId":"nb","ids":["a"],"search":"x"})",
       "note catalog ids lookup does not accept cursor, parentId, or search"},
      {R"({"surface":"ids","notebookId":"nb"})", "note catalog ids lookup requires ids"},
      {R"({"surface":"ids","notebookId":"nb","ids":["a",""]})", "invalid note catalog lookup id"},
      {R"({"surface":"ids","notebookId":"nb","ids":[1]})", "invalid note catalog lookup id"},
      {R"({"surface":"ids","notebookId":"nb","ids":["a:b-c_1","x"]})", ok},
      {R"({"surface":"ids","notebookId":"nb","ids":[")" + std::string(512, 'x') + R"("]})", ok},
      {R"({"surface":"ids","notebookId":"nb","ids":["ok",")" + std::string(513, 'x') + R"("]})",
       "invalid note catalog lookup id"},
      {R"({"surface":"ids","notebookId":"nb","ids":["ok","a.b"]})", "invalid note catalog lookup id"},
      {R"({"surface":"ids","notebookId":"nb","ids":["ok","a b"]})", "invalid note catalog lookup id"},
      {R"({"surface":"ids","notebookId":"nb","ids":["ok","\u00e9"]})", "invalid note catalog lookup id"},
  };
  for (const auto& c : cases) {
    auto r = parse_window_request(c.json);
    EXPECT_EQ(r ? ok : r.error().message, c.expected) << c.json;
  }
  std::string many = R"({"surface":"ids","notebookId":"nb","ids":[)";
  for (int i = 0; i < 1001; ++i) many += (i ? ",\"a\"" : "\"a\"");
  auto r = parse_window_request(many + "]}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "note catalog ids lookup exceeds 1000 ids");
  auto syntax = parse_window_request("{} x");
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(syntax.error().serialization);
  auto limit = parse_window_request(R"({"surface":"recents","notebookId":"nb","limit":-3})");
  EXPECT_EQ(limit->limit, 100);
}

class NoteWindow : public testing::NoteStoreFixture {
 protected:
  void SetUp() override {
    NoteStoreFixture::SetUp();
    allow("nb1");
  }
  void note(const std::string& id, int64_t updated, std::string title = "Title", std::string sort = "a0",
            std::optional<std::string> parent = std::nullopt, bool trashed = false, std::string state = "ready") {
    NoteOp op = full_note(id, "nb1", 100, std::move(title));
    op.fields[2].value = NoteValue::of_text(std::move(sort));
    op.fields[4].value = NoteValue::of_integer(updated);
    op.fields[6].value = NoteValue::of_boolean(trashed);
    op.fields[7].value = NoteValue::of_text(std::move(state));
    if (parent) op.fields.push_back({"parent_id", NoteValue::of_text(*parent), false});
    auto r = apply(op);
    ASSERT_TRUE(r) << r.error().text();
  }
  Result<NoteCatalogWindow> window(const std::string& json) {
    auto req = parse_window_request(json);
    EXPECT_TRUE(req) << json;
    return read_window(db(), *req);
  }
  static std::vector<std::string> ids(const NoteCatalogWindow& w) {
    std::vector<std::string> out;
    for (const auto& n : w.notes) out.push_back(n.id);
    return out;
  }
};

TEST_F(NoteWindow, RecentsOrderAndCursorPaging) {
  note("b", 10);
  note("a", 10);
  note("c", 30);
  note("t", 40, "Trashed", "a0", std::nullopt, true);
  auto first = window(R"({"surface":"recents","notebookId":"nb1","limit":2})");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"c", "a"}));
  ASSERT_TRUE(first->nextCursor);
  auto second = window(R"({"surface":"recents","notebookId":"nb1","limit":2,"cursor":")" + *first->nextCursor + "\"}");
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(*second), std::vector<std::string>{"b"});
  EXPECT_FALSE(second->nextCursor);
  auto trash = window(R"({"surface":"trash","notebookId":"nb1","limit":1})");
  ASSERT_TRUE(trash);
  EXPECT_EQ(ids(*trash), std::vector<std::string>{"t"});
  ASSERT_TRUE(trash->nextCursor) << "a full page offers a cursor";
  auto after = window(R"({"surface":"trash","notebookId":"nb1","limit":1,"cursor":")" + *trash->nextCursor + "\"}");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->notes.empty());
  EXPECT_FALSE(after->nextCursor);
  EXPECT_EQ(after->generation, 0u);
  EXPECT_EQ(codecs::to_json(*after), R"({"notes":[],"nextCursor":null,"generation":0})");
}

TEST_F(NoteWindow, SidebarRootsChildrenAndRebuild) {
  note("r2", 1, "R2", "b");
  note("r1", 1, "R1", "a");
  note("c2", 1, "C2", "a", "r1");
  note("c1", 1, "C1", "a", "r1");
  note("c3", 1, "C3", "0", "r1", true);
  note("draft", 1, "D", "c", std::nullopt, false, "creating");
  auto roots = window(R"({"surface":"sidebar","notebookId":"nb1","parentId":null})");
  ASSERT_TRUE(roots);
  EXPECT_EQ(ids(*roots), (std::vector<std::string>{"r1", "r2", "draft"}));
  EXPECT_EQ(roots->notes[0].parentId, std::nullopt);
  auto kids = window(R"({"surface":"sidebar","notebookId":"nb1","parentId":"r1","limit":1})");
  ASSERT_TRUE(kids);
  EXPECT_EQ(ids(*kids), std::vector<std::string>{"c1"});
  auto more = window(R"({"surface":"sidebar","notebookId":"nb1","parentId":"r1","cursor":")" + *kids->nextCursor +
                     "\"}");
  ASSERT_TRUE(more);
  EXPECT_EQ(ids(*more), std::vector<std::string>{"c2"});
  auto rebuild = window(R"({"surface":"rebuild","notebookId":"nb1","limit":2})");
  ASSERT_TRUE(rebuild);
  EXPECT_EQ(ids(*rebuild), (std::vector<std::string>{"c1", "c2"}));
  auto rest = window(R"({"surface":"rebuild","notebookId":"nb1","cursor":")" + *rebuild->nextCursor + "\"}");
  ASSERT_TRUE(rest);
  EXPECT_EQ(ids(*rest), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(NoteWindow, SearchMatchesLiterallyAndCaseInsensitively) {
  note("p", 1, "100% done");
  note("q", 2, "1000 done");
  note("u", 3, "snake_case");
  note("v", 4, "snakeXcase");
  note("w", 5, "HELLO");
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {{"0%", {"p"}}, {"e_c", {"u"}}, {"hello", {"w"}}, {"", {"w", "v", "u", "q", "p"}}};
  for (const auto& c : cases) {
    auto r = window(R"({"surface":"search","notebookId":"nb1","search":")" + c.search + "\"}");
    ASSERT_TRUE(r) << c.search;
    EXPECT_EQ(ids(*r), c.expected) << c.search;
  }
  auto too_long = window(R"({"surface":"search","notebookId":"nb1","search":")" + std::string(513, 'x') + "\"}");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "SQL query limit exceeded: note search is too long");
}

TEST_F(NoteWindow, ErrorsUnderTheLock) {
  note("a", 5);
  auto recents = window(R"({"surface":"recents","notebookId":"nb1","limit":1})");
  auto sidebar = window(R"({"surface":"sidebar","notebookId":"nb1","limit":1})");
  ASSERT_TRUE(recents && sidebar && recents->nextCursor && sidebar->nextCursor);
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"surface":"rebuild","notebookId":"nb1","cursor":")" + *recents->nextCursor + "\"}",
       "invalid row-store schema: invalid note rebuild cursor"},
      {R"({"surface":"recents","notebookId":"nb1","cursor":")" + *sidebar->nextCursor + "\"}",
       "invalid row-store schema: invalid note cursor"},
      {R"({"surface":"archive","notebookId":"nb1"})", "invalid row-store schema: unsupported note window surface"},
      {R"({"surface":"recents","notebookId":"nb2"})",
       "invalid row-store schema: note catalog notebook scope is not authenticated"},
  };
  for (const auto& c : cases) {
    auto r = window(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().text(), c.expected) << c.json;
  }
  allow("nb1", false);
  auto denied = window(R"({"surface":"recents","notebookId":"nb1"})");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().text(), "invalid row-store schema: note catalog notebook scope is not authenticated");
}

TEST_F(NoteWindow, LookupKeepsRequestOrderAndDuplicates) {
  note("a", 1);
  note("b", 2, "B", "a0", std::nullopt, true);
  auto r = window(R"({"surface":"ids","notebookId":"nb1","ids":["b","a","b","zz"]})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_FALSE(r->nextCursor);
  EXPECT_EQ(r->generation, 1u);
  const std::string dto = codecs::to_json(r->notes[1]);
  EXPECT_EQ(dto,
            R"({"id":"a","notebookId":"nb1","parentId":null,"kind":"page","title":"Title","icon":null,"cover":null,)"
            R"("sortKey":"a0","createdAt":100,"updatedAt":1,"archived":false,"trashed":false,"bodyState":"ready",)"
            R"("wordCount":null,"excerpt":null,"metadataGeneration":1})");
}

class LocalCommit : public testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{1700000000000};
  const support::Bytes sealed{'c', 't'};
};

TEST_F(LocalCommit, CommitsEffectOutboxAndOriginTogether) {
  const NoteOp op = full_note("n1");
  auto r = commit_local_note_op(db(), op, sealed, clock);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->duplicate);
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox"), 1);
  EXPECT_EQ(text_of("SELECT CAST(local_op AS TEXT) FROM morva_note_outbox"), codecs::to_json(op));
  EXPECT_EQ(scalar("SELECT created_at FROM _morva_note_local_op_origins"), 1700000000000);
  // The retry of an applied and queued op is a duplicate and adds nothing.
  auto again = commit_local_note_op(db(), op, sealed, clock);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox"), 1);
  // The same op id carrying a winning change is refused whole.
  NoteOp newer = field_op("n1", "title", NoteValue::of_text("newer"), 900);
  newer.opId = op.opId;
  auto taken = commit_local_note_op(db(), newer, sealed, clock);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(), "invalid row-store schema: note op id is already bound to another outbox entry");
  EXPECT_EQ(text_of("SELECT title FROM morva_note_catalog"), "Title");
}

TEST_F(LocalCommit, BoundsAgreeWithWhatTheRoomSends) {
  const NoteOp op = full_note("n1");
  auto empty = commit_local_note_op(db(), op, {}, clock);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "invalid row-store schema: note outbox ciphertext is empty or exceeds its bound");
  const support::Bytes largest(kMaxOutboxCiphertextBytes, 'x');
  EXPECT_TRUE(commit_local_note_op(db(), op, largest, clock));
  NoteOp big = full_note("n2");
  const support::Bytes over(kMaxOutboxCiphertextBytes + 1, 'x');
  auto too_big = commit_local_note_op(db(), big, over, clock);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().text(), "invalid row-store schema: note outbox ciphertext is empty or exceeds its bound");
  // An op whose JSON is over 1 MiB could never be sealed for the room.
  for (int i = 0; i < 2; ++i) big.fields.push_back({i ? "cover" : "icon", NoteValue::of_text(std::string(600000, 'i')), false});
  auto replay = commit_local_note_op(db(), big, sealed, clock);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().text(),
            "invalid row-store schema: local note operation replay payload exceeds its bound");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_catalog WHERE note_id='n2'"), 0);
}

TEST_F(LocalCommit, FailureLeavesNothing) {
  ASSERT_TRUE(db().exec("CREATE TRIGGER no_origin BEFORE INSERT ON _morva_note_local_op_origins "
                        "BEGIN SELECT RAISE(ABORT,'origin refused'); END"));
  auto r = commit_local_note_op(db(), full_note("n1"), sealed, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "row-store database error: origin refused");
  for (const char* t : {"morva_note_catalog", "morva_note_registers", "morva_note_outbox", "_morva_note_bindings"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + t), 0) << t;
  }
  support::ManualClock before_epoch{-1};
  ASSERT_TRUE(db().exec("DROP TRIGGER no_origin"));
  auto clock_fault = commit_local_note_op(db(), full_note("n1"), sealed, before_epoch);
  ASSERT_FALSE(clock_fault);
  EXPECT_EQ(clock_fault.error().text(), "row-store clock is before the Unix epoch");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_registers"), 0);
}

}  // namespace
}  // namespace morva::row_store::note_catalog
