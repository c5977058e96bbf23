#include "morva/note_catalog/derived.h"

#include <gtest/gtest.h>

#include "morva/codecs/sync/json_io.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_derived {
namespace {

using note_catalog::NoteOp;
using note_catalog::NoteValue;
using note_catalog::testing::full_note;

NoteDerivedProjection projection(std::string note, std::string body, std::vector<std::string> links = {},
                                 std::string notebook = "nb1") {
  NoteDerivedProjection p;
  p.noteId = std::move(note);
  p.notebookId = std::move(notebook);
  p.bodyText = std::move(body);
  p.backlinks = std::move(links);
  return p;
}

TEST(DerivedText, WordCountAndExcerpt) {
  struct Case {
    std::string body;
    uint64_t words;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {"", 0, ""},
      {" \t\n ", 0, ""},
      {"  a\n\nb  ", 2, "a b"},
      {"one\u00a0two\u3000three\u2028four", 4, "one two three four"},
      {"caf\u00e9 na\u00efve", 2, "caf\u00e9 na\u00efve"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_count(c.body), c.words) << c.body;
    EXPECT_EQ(excerpt(c.body), c.excerpt) << c.body;
  }
  std::string long_word;
  for (int i = 0; i < 300; ++i) long_word += "\u00e9";
  std::string cut;
  for (int i = 0; i < 280; ++i) cut += "\u00e9";
  EXPECT_EQ(excerpt(long_word), cut) << "280 characters, not bytes";
  EXPECT_EQ(excerpt(std::string(279, 'a') + " b c"), std::string(279, 'a') + " ");
}

TEST(DerivedText, FtsQueryNormalisation) {
  struct Case {
    std::string query;
    std::string expected;  // the query, or the error text
  };
  std::string thirty_two, thirty_three;
  for (int i = 0; i < 32; ++i) thirty_two += "w ";
  thirty_three = thirty_two + "w";
  const std::vector<Case> cases = {
      {"a-b-c", R"("a" AND "b" AND "c")"},
      {"  ...  ", ""},
      {"NEAR(x OR y*)", R"("NEAR" AND "x" AND "OR" AND "y")"},
      {"\"quoted\"", R"("quoted")"},
      {"Café ²½ Ⅻ", "\"Café\" AND \"²½\" AND \"Ⅻ\""},
      {std::string(513, 'a'), "SQL query limit exceeded: note search query exceeds 512 bytes"},
      {thirty_three, "SQL query limit exceeded: note search query exceeds 32 tokens"},
  };
  for (const auto& c : cases) {
    auto r = normalized_fts_query(c.query);
    EXPECT_EQ(r ? *r : r.error().text(), c.expected) << c.query;
  }
  EXPECT_TRUE(normalized_fts_query(thirty_two));
}

TEST(DerivedValidation, BoundsAndTexts) {
  const std::string schema = "invalid row-store schema: ";
  const std::string limit = "SQL query limit exceeded: ";
  struct Case {
    const char* name;
    std::function<void(NoteDerivedProjection&)> edit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "ok"},
      {"space id", [](auto& p) { p.noteId = " "; }, "ok"},
      {"512-byte id", [](auto& p) { p.noteId = std::string(512, 'n'); }, "ok"},
      {"513-byte id", [](auto& p) { p.noteId = std::string(513, 'n'); }, schema + "invalid note id"},
      {"empty notebook", [](auto& p) { p.notebookId = ""; }, schema + "invalid notebook id"},
      {"tab", [](auto& p) { p.notebookId = "a\tb"; }, schema + "invalid notebook id"},
      {"U+0085", [](auto& p) { p.notebookId = "a\u0085"; }, schema + "invalid notebook id"},
      {"body at bound", [](auto& p) { p.bodyText = std::string(kMaxBodyBytes, 'b'); }, "ok"},
      {"body over", [](auto& p) { p.bodyText = std::string(kMaxBodyBytes + 1, 'b'); },
       limit + "derived note body exceeds 8388608 bytes"},
      {"revision over", [](auto& p) { p.bodyRevision = support::Bytes(kMaxRevisionBytes + 1); },
       limit + "derived body revision exceeds 1048576 bytes"},
      {"1000 backlinks",
       [](auto& p) {
         for (int i = 0; i < 1000; ++i) p.backlinks.push_back("t" + std::to_string(i));
       },
       "ok"},
      {"1001 references",
       [](auto& p) {
         for (int i = 0; i < 1001; ++i) p.references.push_back({NoteDerivedReferenceKind::kTask, std::to_string(i)});
       },
       limit + "derived note references exceed 1000"},
      {"bad backlink", [](auto& p) { p.backlinks = {"a\n"}; }, schema + "invalid backlink target"},
      {"repeated backlink", [](auto& p) { p.backlinks = {"a", "a"}; }, schema + "derived backlinks must be unique"},
      {"task and mention",
       [](auto& p) {
         p.references = {{NoteDerivedReferenceKind::kTask, "x"}, {NoteDerivedReferenceKind::kMention, "x"}};
       },
       "ok"},
      {"repeated reference",
       [](auto& p) { p.references = {{NoteDerivedReferenceKind::kTask, "x"}, {NoteDerivedReferenceKind::kTask, "x"}}; },
       schema + "derived references must be unique"},
  };
  for (const auto& c : cases) {
    auto p = projection("n1", "body");
    c.edit(p);
    auto r = validate_projection(p);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.expected) << c.name;
  }
}

class DerivedIndex : public note_catalog::testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{1000};
  void SetUp() override {
    NoteStoreFixture::SetUp();
    allow("nb1");
  }
  void note(const std::string& id, int64_t updated, std::string title = "T", bool trashed = false,
            std::string state = "ready") {
    NoteOp op = full_note(id, "nb1", 100, std::move(title));
    op.fields[4].value = NoteValue::of_integer(updated);
    op.fields[6].value = NoteValue::of_boolean(trashed);
    op.fields[7].value = NoteValue::of_text(std::move(state));
    auto r = apply(op);
    ASSERT_TRUE(r) << r.error().text();
  }
  void upsert(const NoteDerivedProjection& p) {
    auto r = upsert_projection(db(), p, clock);
    ASSERT_TRUE(r) << r.error().text();
  }
};

TEST_F(DerivedIndex, UpsertReplacesWholeAndChecksScopeAndBinding) {
  note("n1", 1);
  auto p = projection("n1", "  hello   world ", {"n2", "n1"});
  p.references = {{NoteDerivedReferenceKind::kTask, "t1"}, {NoteDerivedReferenceKind::kMention, "t1"}};
  p.bodyRevision = support::Bytes{};
  upsert(p);
  EXPECT_EQ(scalar("SELECT word_count FROM _morva_note_derived"), 2);
  EXPECT_EQ(text_of("SELECT excerpt FROM _morva_note_derived"), "hello world");
  EXPECT_EQ(scalar("SELECT length(body_revision) FROM _morva_note_derived"), 0) << "empty, not NULL";
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_backlinks"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_references"), 2);
  EXPECT_EQ(scalar("SELECT word_count FROM _morva_note_catalog_projection"), 2);

  clock.set(2000);
  upsert(projection("n1", "", {}));
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_backlinks"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_fts"), 1);
  EXPECT_EQ(scalar("SELECT updated_at FROM _morva_note_derived"), 2000);
  EXPECT_EQ(text_of("SELECT body_revision FROM _morva_note_derived"), "NULL");

  upsert(projection("n1", "kept"));
  struct Case {
    NoteDerivedProjection p;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {projection("n9", "x"), "invalid row-store schema: derived note projection does not match the catalog binding"},
      {projection("n1", "x", {}, "nb2"),
       "invalid row-store schema: derived note projection notebook scope is not authenticated"},
  };
  for (const auto& c : cases) {
    auto r = upsert_projection(db(), c.p, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.expected);
  }
  EXPECT_EQ(text_of("SELECT excerpt FROM _morva_note_derived"), "kept");
  allow("nb1", false);
  auto denied = delete_projection(db(), "n1", "nb1");
  ASSERT_FALSE(denied);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_derived"), 1);
  allow("nb1");
  ASSERT_TRUE(delete_projection(db(), "n1", "nb1"));
  ASSERT_TRUE(delete_projection(db(), "gone", "nb1")) << "deleting needs no rows and no catalog row";
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_fts"), 0);
}

TEST_F(DerivedIndex, SearchFoldsDiacriticsAndHidesInvisibleNotes) {
  note("n1", 10, "Cafe note");
  note("n2", 20, "Other");
  note("trash", 30, "T", true);
  note("draft", 40, "D", false, "creating");
  upsert(projection("n1", "Ein Café in Zürich"));
  upsert(projection("n2", "cafe cafe CAFE zurich"));
  upsert(projection("trash", "café"));
  upsert(projection("draft", "café"));
  auto r = search_json(db(), "nb1", "CAFÉ", 10);
  ASSERT_TRUE(r) << r.error().text();
  // n2 holds the word three times: the better bm25 rank comes first.
  auto doc = support::json::parse_document(*r, support::json::kSyncRecords);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->size(), 2u) << *r;
  EXPECT_EQ((*doc)[0]["noteId"], "n2");
  EXPECT_EQ((*doc)[1]["noteId"], "n1");
  EXPECT_EQ((*doc)[1]["excerpt"], "Ein Café in Zürich");
  EXPECT_EQ((*doc)[1]["wordCount"], 4);
  EXPECT_LT((*doc)[0]["rankMicros"].get<int64_t>(), 0);
  auto zurich = search_json(db(), "nb1", "zurich ein", 10);
  ASSERT_TRUE(zurich);
  EXPECT_NE(zurich->find("\"n1\""), std::string::npos);
  EXPECT_EQ(zurich->find("\"n2\""), std::string::npos) << "every token must match";
  // FTS syntax in the text is only separators.
  auto syntax = search_json(db(), "nb1", "caf* OR \"(", 10);
  ASSERT_TRUE(syntax) << syntax.error().text();
  // A new projection replaces the note's search row.
  upsert(projection("n1", "Tee in Bern"));
  auto replaced = search_json(db(), "nb1", "zurich", 10);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->find("\"n1\""), std::string::npos) << *replaced;
  EXPECT_EQ(search_json(db(), "nb1", "bern", 10)->find("\"n1\"") != std::string::npos, true);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_fts"), 4);
  auto punct = search_json(db(), "no-scope", " !? ", 10);
  ASSERT_TRUE(punct);
  EXPECT_EQ(*punct, "[]");
  auto scope = search_json(db(), "no-scope", "cafe", 10);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().text(),
            "invalid row-store schema: derived note projection notebook scope is not authenticated");
  for (uint32_t bad : {0u, 1001u}) {
    auto l = search_json(db(), "nb1", "cafe", bad);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().text(), "SQL query limit exceeded: note search limit must be 1...1000");
  }
}

TEST_F(DerivedIndex, BacklinksAndReferencesOrderAndVisibility) {
  note("a", 10, "A");
  note("b", 10, "B");
  note("c", 20, "C");
  note("t", 30, "T", true);
  for (const char* src : {"b", "a", "c", "t"}) {
    auto p = projection(src, "x", {"target"});
    p.references = {{NoteDerivedReferenceKind::kMention, "person"}};
    upsert(p);
  }
  auto links = backlinks_json(db(), "nb1", "target", 10);
  ASSERT_TRUE(links) << links.error().text();
  EXPECT_EQ(*links,
            R"([{"sourceNoteId":"c","sourceTitle":"C","targetNoteId":"target"},)"
            R"({"sourceNoteId":"a","sourceTitle":"A","targetNoteId":"target"},)"
            R"({"sourceNoteId":"b","sourceTitle":"B","targetNoteId":"target"}])");
  auto one = backlinks_json(db(), "nb1", "target", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->find("\"a\""), std::string::npos);
  auto mentions = references_json(db(), "nb1", NoteDerivedReferenceKind::kMention, "person", 1000);
  ASSERT_TRUE(mentions);
  EXPECT_EQ(mentions->substr(0, 44), R"([{"sourceNoteId":"c","sourceTitle":"C","targ)");
  auto tasks = references_json(db(), "nb1", NoteDerivedReferenceKind::kTask, "person", 5);
  ASSERT_TRUE(tasks);
  EXPECT_EQ(*tasks, "[]");
  struct Case {
    Result<std::string> r;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {backlinks_json(db(), "a\tb", "x", 1), "invalid row-store schema: invalid notebook id"},
      {backlinks_json(db(), "nb1", "", 1), "invalid row-store schema: invalid target note id"},
      {backlinks_json(db(), "nb1", "x", 0), "SQL query limit exceeded: note backlink query limit must be 1...1000"},
      {references_json(db(), "nb1", NoteDerivedReferenceKind::kTask, "", 1),
       "invalid row-store schema: invalid reference target"},
      {references_json(db(), "nb1", NoteDerivedReferenceKind::kTask, "x", 1001),
       "SQL query limit exceeded: note reference query limit must be 1...1000"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.r);
    EXPECT_EQ(c.r.error().text(), c.expected);
  }
  // A blank notebook id passes the id rule here and meets the scope check.
  auto blank = backlinks_json(db(), " ", "x", 1);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(),
            "invalid row-store schema: derived note projection notebook scope is not authenticated");
}

class DerivedRebuild : public DerivedIndex {
 protected:
  NoteDerivedRebuildBatch batch(std::string id, std::optional<std::string> cursor,
                                std::vector<NoteDerivedProjection> projections, bool complete = false,
                                bool cancel = false) {
    return {"nb1", std::move(id), std::move(cursor), std::move(projections), complete, cancel};
  }
  std::string apply_text(const NoteDerivedRebuildBatch& b) {
    auto r = apply_rebuild_batch(db(), b, clock);
    return r ? codecs::to_json(*r) : r.error().text();
  }
};

TEST_F(DerivedRebuild, ChainOfBatchesWithRepeatsAndGates) {
  for (const char* n : {"n1", "n10", "n2", "n9"}) note(n, 1);
  EXPECT_EQ(apply_text(batch("b1", std::nullopt, {projection("n1", "x")})),
            "invalid row-store schema: note projection rebuild must be cleared before its first batch");
  upsert(projection("n9", "stale"));
  auto cleared = rebuild_clear(db(), "nb1", clock);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->generation, 1u);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_derived"), 0);

  EXPECT_EQ(apply_text(batch("b1", "n0", {projection("n1", "x")})),
            "invalid row-store schema: note projection rebuild cursor is stale");
  const auto b1 = batch("b1", std::nullopt, {projection("n1", "one"), projection("n10", "ten")});
  const std::string first = apply_text(b1);
  EXPECT_EQ(first,
            R"({"notebookId":"nb1","cursorNoteId":"n10","processedCount":2,"complete":false,"cancelled":false,)"
            R"("generation":2})");
  EXPECT_EQ(apply_text(b1), first) << "a repeat is answered from its record";
  auto changed = b1;
  changed.projections[1].backlinks = {"n1"};
  EXPECT_EQ(apply_text(changed),
            "invalid row-store schema: note projection rebuild batch id was reused with different input");
  EXPECT_EQ(apply_text(batch("cancel", "n10", {}, false, true)),
            R"({"notebookId":"nb1","cursorNoteId":"n10","processedCount":2,"complete":false,"cancelled":true,)"
            R"("generation":3})");
  // One projection outside the catalog fails the whole batch.
  EXPECT_EQ(apply_text(batch("b2", "n10", {projection("n2", "two"), projection("n3", "none")})),
            "invalid row-store schema: derived note projection does not match the catalog binding");
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_derived"), 2);
  EXPECT_EQ(apply_text(batch("b2", "n10", {projection("n2", "two"), projection("n9", "nine")}, true)),
            R"({"notebookId":"nb1","cursorNoteId":"n9","processedCount":4,"complete":true,"cancelled":false,)"
            R"("generation":4})");
  EXPECT_EQ(apply_text(b1), first) << "the record answers even after completion";
  EXPECT_EQ(apply_text(batch("b3", "n9", {}, true)),
            "invalid row-store schema: note projection rebuild is already complete");
  auto again = rebuild_clear(db(), "nb1", clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->generation, 5u);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_projection_rebuild_batches"), 0);
}

TEST_F(DerivedRebuild, BatchShapeRules) {
  std::vector<NoteDerivedProjection> too_many;
  for (int i = 0; i < 1001; ++i) too_many.push_back(projection("n" + std::to_string(1000 + i), ""));
  struct Case {
    NoteDerivedRebuildBatch b;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {batch("x", std::nullopt, {}), "invalid row-store schema: non-final rebuild batch must contain projections"},
      {batch("x", std::nullopt, {}, true, true),
       "invalid row-store schema: cancelled rebuild batch must be empty and incomplete"},
      {batch("x", std::nullopt, {projection("n1", "")}, false, true),
       "invalid row-store schema: cancelled rebuild batch must be empty and incomplete"},
      {batch("x", std::nullopt, too_many), "SQL query limit exceeded: note projection rebuild batch exceeds 1000"},
      {batch("x", std::nullopt, {projection("n9", ""), projection("n10", "")}),
       "invalid row-store schema: rebuild projections must be strictly note-id ordered after the cursor"},
      {batch("x", "n5", {projection("n5", "")}),
       "invalid row-store schema: rebuild projections must be strictly note-id ordered after the cursor"},
      {batch("x", std::nullopt, {projection("n1", "", {}, "nb2")}),
       "invalid row-store schema: rebuild projection notebook scope does not match its batch"},
      {batch("", std::nullopt, {projection("n1", "")}), "invalid row-store schema: invalid rebuild batch id"},
      {batch("x", std::nullopt, {projection("n1", std::string(kMaxBodyBytes, 'a')),
                                 projection("n2", std::string(kMaxBodyBytes, 'a')),
                                 projection("n3", std::string(kMaxBodyBytes, 'a')),
                                 projection("n4", std::string(kMaxBodyBytes, 'a')), projection("n5", "z")}),
       "SQL query limit exceeded: note projection rebuild bodies exceed 33554432 bytes"},
  };
  for (const auto& c : cases) {
    auto r = validate_batch(c.b);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error().text(), c.expected);
  }
  EXPECT_TRUE(validate_batch(batch("x", std::nullopt, {}, true)));
  EXPECT_TRUE(validate_batch(batch("x", std::nullopt, {}, false, true)));
}

TEST(DerivedRebuildHash, FixedFormIndependentOfInputLayout) {
  const std::string compact =
      R"({"notebookId":"nb1","batchId":"b1","expectedCursor":null,"projections":[{"noteId":"n/1","notebookId":"nb1",)"
      R"("bodyText":"é\t\u0001\"\\","bodyRevision":[1,255],"backlinks":["x"],"references":[{"kind":"task",)"
      R"("targetId":"t"}]}],"complete":false,"cancel":false})";
  const std::string loose =
      R"({ "cancel": false, "complete": false, "extra": 1, "batchId": "b1", "notebookId": "nb1", "projections": [ {)"
      R"("references":[{"targetId":"t","kind":"task"}],"backlinks":["x"],"bodyRevision":[1,255],)"
      R"("bodyText":"\u00e9\u0009\u0001\"\\","notebookId":"nb1","noteId":"n\/1"}]})";
  auto a = codecs::from_json<NoteDerivedRebuildBatch>(compact);
  auto b = codecs::from_json<NoteDerivedRebuildBatch>(loose);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(codecs::to_json(*a), compact);
  EXPECT_EQ(input_hash(*a), input_hash(*b));
  EXPECT_EQ(input_hash(*a), support::to_hex(support::sha256(support::as_bytes(compact))));
}

}  // namespace
}  // namespace morva::row_store::note_derived
