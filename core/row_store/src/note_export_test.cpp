#include "morva/row_store/note_export.h"

#include <gtest/gtest.h>

#include "morva/codecs/sync/json_io.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

class NoteExportTest : public testing::RowStoreFixture {
 protected:
  // One register of a note bound to a notebook.
  void put(const std::string& notebook, const std::string& note, const std::string& field,
           const char* value = "'v'") {
    ASSERT_TRUE(db().exec("INSERT OR IGNORE INTO _morva_note_bindings VALUES('" + note + "','" + notebook + "')"));
    ASSERT_TRUE(db().exec("INSERT INTO morva_note_registers VALUES('" + note + "','" + field + "'," + value +
                          ",5,1,x'0a0b',0)"));
  }
  void many(size_t n) {
    ASSERT_TRUE(db().exec("BEGIN"));
    for (size_t i = 0; i < n; ++i) put("nb", "n" + std::to_string(10000 + i), "title");
    ASSERT_TRUE(db().exec("COMMIT"));
  }
  NoteSnapshotExport begin(std::string notebook = "nb") {
    auto e = NoteSnapshotExport::begin(*store, std::move(notebook), 7);
    EXPECT_TRUE(e) << e.error().text();
    return std::move(*e);
  }
};

TEST_F(NoteExportTest, ChunksFollowTheCountAndTheCursor) {
  struct Case {
    size_t notes;
    std::vector<size_t> chunks;
  };
  for (const Case& c : {Case{0, {0}}, Case{1000, {1000}}, Case{1001, {1000, 1}}}) {
    ASSERT_TRUE(db().exec("DELETE FROM morva_note_registers; DELETE FROM _morva_note_bindings"));
    many(c.notes);
    auto e = begin();
    EXPECT_EQ(e.header().register_count, c.notes);
    std::vector<size_t> sizes;
    while (auto chunk = *e.next_chunk()) {
      sizes.push_back(chunk->registers.size());
      EXPECT_EQ(chunk->next_cursor.has_value(), sizes.size() < c.chunks.size()) << c.notes;
    }
    EXPECT_EQ(sizes, c.chunks) << c.notes;
    EXPECT_FALSE(*e.next_chunk()) << "exhausted stays exhausted";
    auto header = std::move(e).finish();
    ASSERT_TRUE(header) << header.error().text();
    EXPECT_EQ(header->horizon, 7);
  }
}

TEST_F(NoteExportTest, DerivedFieldsAndOtherNotebooksStayOut) {
  put("nb", "a", "title");
  put("nb", "a", "word_count");
  put("nb", "a", "excerpt");
  put("nb", "b", "parent_id", "NULL");
  put("other", "c", "title");
  auto e = begin();
  EXPECT_EQ(e.header().register_count, 2u);
  auto chunk = **e.next_chunk();
  ASSERT_EQ(chunk.registers.size(), 2u);
  EXPECT_EQ(chunk.registers[0].fieldId, "title");
  EXPECT_FALSE(chunk.registers[1].value) << "a NULL value is absent";
  EXPECT_EQ(chunk.registers[0].actorId, (support::Bytes{0x0a, 0x0b}));
}

TEST_F(NoteExportTest, OneStateForTheWholeExport) {
  many(3);
  auto e = begin();
  // A write after the start is not part of this export.
  put("nb", "zz", "title");
  auto chunk = **e.next_chunk();
  EXPECT_EQ(chunk.registers.size(), 3u);
  EXPECT_TRUE(std::move(e).finish());
}

TEST_F(NoteExportTest, RefusalsAndCountMismatch) {
  many(2);
  {
    auto e = begin();
    e.set_chunk_bound(512);
    EXPECT_EQ(e.next_chunk().error().detail(), "note snapshot export chunk bound is too small");
    e.set_chunk_bound(513);
    EXPECT_EQ(e.next_chunk().error().detail(), "one note snapshot register exceeds the chunk bound");
    e.set_chunk_bound(NoteSnapshotExport::kDefaultChunkBound);
    ASSERT_TRUE(e.next_chunk()) << "after an error the same chunk can be asked for again";
  }
  {
    auto e = begin();
    EXPECT_EQ(std::move(e).finish().error().detail(), "note snapshot export count does not match its pinned header")
        << "finish before the last chunk";
  }
  for (const std::string& id : {std::string("  "), std::string(513, 'n')}) {
    EXPECT_EQ(NoteSnapshotExport::begin(*store, id, 0).error().detail(), "notebook id is empty or exceeds its bound");
    EXPECT_EQ(note_projection_component_hash(db(), id, "trashed").error().detail(),
              "notebook id is empty or exceeds its bound");
  }
  EXPECT_EQ(NoteSnapshotExport::begin(*store, "nb", -1).error().detail(), "note snapshot horizon cannot be negative");
  EXPECT_EQ(note_projection_component_hash(db(), "nb", "title").error().detail(),
            "note projection component field is unsupported");
}

TEST_F(NoteExportTest, ComponentHashCoversNoteIdsAndOneField) {
  put("nb", "a", "sort_key");
  put("nb", "a", "title");
  put("nb", "b", "word_count");
  put("nb", "c", "title");
  auto hash = note_projection_component_hash(db(), "nb", "sort_key");
  ASSERT_TRUE(hash);
  codecs::NoteSnapshotRegister a{"a", "sort_key", support::Bytes{'v'}, 5, 1, support::Bytes{0x0a, 0x0b}, false};
  const std::string text = R"([["a","c"],[)" + codecs::to_json(a) + "]]";
  EXPECT_EQ(*hash, support::to_hex(support::sha256(support::as_bytes(text))))
      << "b has only a device-local field and is not listed";
}

}  // namespace
}  // namespace morva::row_store
