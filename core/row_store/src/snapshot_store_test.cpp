#include <gtest/gtest.h>

#include <map>

#include "morva/row_store/apply.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/snapshot.h"
#include "testing/row_fixture.h"

namespace morva::row_store::snapshot {
namespace {

using row_store::testing::BatchBuilder;
using row_store::testing::integer;
using row_store::testing::RowStoreFixture;
using row_store::testing::tasks_schema;
using row_store::testing::text;
namespace cv = codecs;

crypto::Key wire_key() { return row_store::testing::test_content_key(9); }

// A record with the three live columns of the tasks schema.
RowPageRecord task(const std::string& id, const std::string& name) {
  return RowPageRecord{id, "", id, 1, 2,
                       {{"p_done", {cv::RowValueKind::kNull, std::nullopt}},
                        {"p_name", {cv::RowValueKind::kText, name}},
                        {"p_points", {cv::RowValueKind::kInteger, "1"}}}};
}

class SnapshotStoreTest : public RowStoreFixture {
 protected:
  std::map<std::string, std::string> blobs;
  std::string table;

  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema()));
    table = schema::quote_identifier(table_of("db1"));
  }
  Result<void> remote(const RowOpBatch& b, int64_t seq) { return apply_row_batch(seq, db(), b, false).map([](auto) {}); }
  Result<void> local(const RowOpBatch& b) { return apply_row_batch(std::nullopt, db(), b, true).map([](auto) {}); }

  // A manifest over the given chunks, their blobs stored under "b<i>".
  RowSnapshotManifest make_snapshot(const std::vector<std::vector<RowPageRecord>>& chunks, int64_t upto = 10) {
    RowSnapshotManifest m{1, "db1", 1, upto, 0, {}};
    for (uint32_t i = 0; i < chunks.size(); ++i) {
      auto s = seal_chunk("db1", 1, upto, i, chunks[i], wire_key());
      EXPECT_TRUE(s);
      s->descriptor.blobId = "b" + std::to_string(i);
      blobs[*s->descriptor.blobId] = chunk_blob(s->chunk);
      m.rowCount += s->descriptor.rowCount;
      m.chunks.push_back(s->descriptor);
    }
    return m;
  }
  DownloadStep downloader(std::optional<std::string> failing = std::nullopt) {
    return [this, failing](const std::string& id) -> support::Result<std::string, std::string> {
      if (failing && id == *failing) return support::fail(std::string("offline"));
      return blobs.at(id);
    };
  }
  Result<void> import(const RowSnapshotManifest& m, const DownloadStep& download) {
    auto source = load_snapshot_source(db(), "db1", m.schemaRevision);
    if (!source) return support::fail(source.error());
    return import_snapshot(db(), *source, m, wire_key(), download, {"db:db1", "manifest-blob"});
  }
  std::vector<std::string> names() {
    auto st = db().prepare("SELECT \"_id\" || '=' || ifnull(" + name_col() + ",'NULL') FROM " + table +
                           " ORDER BY \"_id\"");
    std::vector<std::string> out;
    while (*st->step()) out.push_back(*st->get_text(0));
    return out;
  }
  std::string name_col() { return schema::quote_identifier(schema::derive_sql_name("c_", "Name", "p_name", "column")); }
  int64_t stage_tables() {
    return scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '\\_\\_morva\\_snapshot\\_stage\\_%' ESCAPE '\\'");
  }
};

TEST_F(SnapshotStoreTest, ExportThenImportRestoresRowsAndRegisters) {
  ASSERT_TRUE(remote(BatchBuilder("op1", 100).set("a", "p_name", text("A")).set("B", "p_name", text("B")).build(), 1));
  std::vector<SealedChunk> uploaded;
  auto exported = export_snapshot(db(), "db1", 5, wire_key(), [&](const SealedChunk& c) -> Result<std::string> {
    uploaded.push_back(c);
    blobs["up" + std::to_string(uploaded.size())] = chunk_blob(c.chunk);
    return "up" + std::to_string(uploaded.size());
  });
  ASSERT_TRUE(exported) << exported.error().text();
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0].descriptor.firstRowId, "B");  // byte order: "B" before "a"
  auto opened = open_manifest("db1", exported->sealed, wire_key());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->rowCount, 2u);

  // Later changes: a remote op past the snapshot and an unsent local edit.
  ASSERT_TRUE(remote(BatchBuilder("op2", 200).set("c", "p_name", text("C")).set("a", "p_name", text("A2")).build(), 7));
  ASSERT_TRUE(local(BatchBuilder("op3", 300).set("B", "p_name", text("Mine")).build()));

  auto r = import(*opened, downloader());
  ASSERT_TRUE(r) << r.error().text();
  // Snapshot rows, with the unsent local edit merged over them.
  EXPECT_EQ(names(), (std::vector<std::string>{"B=Mine", "a=A"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_outbox WHERE op_id='op3'"), 1);
  // Registers describe the installed rows: only the replayed local edit.
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_row_state WHERE database_id='db1'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_row_state WHERE row_id='B'"), 1);
  // Remote ops are forgotten and the cursor sits at the snapshot, so the
  // relay sends op2 again and it applies again.
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_applied_ops WHERE database_id='db1'"), 0);
  EXPECT_EQ(scalar("SELECT last_seq FROM _morva_sync_cursors WHERE room_id='db:db1'"), 5);
  EXPECT_EQ(scalar("SELECT snapshot_upto_seq FROM _morva_sync_cursors WHERE room_id='db:db1'"), 5);
  EXPECT_EQ(stage_tables(), 0);
  ASSERT_TRUE(remote(BatchBuilder("op2", 200).set("c", "p_name", text("C")).set("a", "p_name", text("A2")).build(), 7));
  EXPECT_EQ(names(), (std::vector<std::string>{"B=Mine", "a=A2", "c=C"}));
}

TEST_F(SnapshotStoreTest, EmptyTableExportsNoChunksAndImportEmptiesTable) {
  int uploads = 0;
  auto exported = export_snapshot(db(), "db1", 0, wire_key(), [&](const SealedChunk&) -> Result<std::string> {
    ++uploads;
    return std::string("x");
  });
  ASSERT_TRUE(exported);
  EXPECT_EQ(uploads, 0);
  EXPECT_TRUE(exported->manifest.chunks.empty());
  EXPECT_EQ(export_snapshot(db(), "db1", -1, wire_key(), {}).error().detail(), "snapshot sequence cannot be negative");
  ASSERT_TRUE(remote(BatchBuilder("op1", 100).set("a", "p_name", text("A")).build(), 1));
  ASSERT_TRUE(import(exported->manifest, downloader()));
  EXPECT_TRUE(names().empty());
}

TEST_F(SnapshotStoreTest, FailedImportLeavesEverythingAsItWas) {
  ASSERT_TRUE(remote(BatchBuilder("op1", 100).set("a", "p_name", text("A")).build(), 3));
  ASSERT_TRUE(local(BatchBuilder("op2", 200).set("z", "p_name", text("Z")).build()));
  auto before = names();
  auto registers = scalar("SELECT count(*) FROM _morva_row_state");
  auto missing_cell = task("m", "M");
  missing_cell.cells.pop_back();
  auto checkbox_two = task("k", "K");
  checkbox_two.cells[0].value = {cv::RowValueKind::kInteger, "2"};  // passes staging, fails the copy
  struct Case {
    const char* name;
    std::vector<std::vector<RowPageRecord>> chunks;
    std::optional<std::string> failing_blob;
    std::string error;
  };
  std::vector<Case> cases{
      {"download fails at the second of three", {{task("a", "1")}, {task("b", "2")}, {task("c", "3")}}, "b1",
       "snapshot chunk download failed: offline"},
      {"same id across chunks", {{task("a", "1")}, {task("a", "2")}}, std::nullopt,
       "snapshot rows are not strictly sorted by id"},
      {"chunks in reverse order", {{task("b", "1")}, {task("a", "2")}}, std::nullopt,
       "snapshot rows are not strictly sorted by id"},
      {"missing cell", {{missing_cell}}, std::nullopt, "snapshot cells do not match the current schema"},
      {"boolean two", {{checkbox_two}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    blobs.clear();
    auto r = import(make_snapshot(c.chunks), downloader(c.failing_blob));
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().detail(), c.error) << c.name;
    }
    EXPECT_EQ(names(), before) << c.name;
    EXPECT_EQ(scalar("SELECT count(*) FROM _morva_row_state"), registers) << c.name;
    EXPECT_EQ(scalar("SELECT count(*) FROM _morva_applied_ops"), 1) << c.name;
    EXPECT_EQ(scalar("SELECT count(*) FROM _morva_sync_cursors"), 0) << c.name;
    EXPECT_EQ(stage_tables(), 0) << c.name;
  }
}

TEST_F(SnapshotStoreTest, WideRowsStayWithinTheHostParameterLimit) {
  // 120 columns: 500 rows in one statement would need 62500 parameters.
  auto wide = tasks_schema();
  wide.columns.clear();
  for (int i = 0; i < 120; ++i) {
    std::string id = "p" + std::to_string(1000 + i);
    wide.columns.push_back({id, "Col " + std::to_string(i), std::nullopt, LogicalType::Text,
                            static_cast<uint32_t>(i), i == 0});
  }
  wide.schema_revision = 2;
  ASSERT_TRUE(apply_schema(wide));
  std::vector<RowPageRecord> rows;
  for (int r = 0; r < 600; ++r) {
    RowPageRecord rec{"r" + std::to_string(1000 + r), "", "", 1, 2, {}};
    for (const auto& c : wide.columns) rec.cells.push_back({c.property_id, {cv::RowValueKind::kText, "v"}});
    rows.push_back(std::move(rec));
  }
  RowSnapshotManifest manifest{1, "db1", 2, 10, 0, {}};
  auto s = seal_chunk("db1", 2, 10, 0, rows, wire_key());
  ASSERT_TRUE(s);
  s->descriptor.blobId = "w";
  blobs["w"] = chunk_blob(s->chunk);
  manifest.rowCount = rows.size();
  manifest.chunks.push_back(s->descriptor);
  auto r = import(manifest, downloader());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(scalar("SELECT count(*) FROM " + table), 600);
}

TEST_F(SnapshotStoreTest, LeftoverStageTablesAreDroppedByTheNextImport) {
  std::string hex(32, 'a');
  std::string upper(32, 'B');
  for (const auto& name : {"__morva_snapshot_stage_" + hex, "__morva_snapshot_stage_" + upper,
                           "__morva_snapshot_stage_" + hex.substr(1), "__morva_note_stage_" + hex})
    ASSERT_TRUE(db().exec("CREATE TABLE \"" + name + "\"(x)"));
  EXPECT_FALSE(is_snapshot_stage_name("__morva_snapshot_stage_" + std::string(31, 'a') + "g"));
  ASSERT_TRUE(import(make_snapshot({{task("a", "A")}}), downloader()));
  EXPECT_EQ(stage_tables(), 1);  // only the one with 31 digits is left
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name='__morva_note_stage_" + hex + "'"), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"a=A"});
}

TEST_F(SnapshotStoreTest, SourceRefusesStaleRevisionAndShadowStorage) {
  EXPECT_EQ(load_snapshot_source(db(), "db1", 2).error().detail(), "snapshot database mode or revision is stale");
  EXPECT_EQ(load_snapshot_source(db(), "nope", std::nullopt).error().detail(), "snapshot database is not reconciled");
  EXPECT_EQ(load_snapshot_source(db(), "", std::nullopt).error().detail(), "snapshot database id is empty");
  auto source = load_snapshot_source(db(), "db1", 1);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->columns.size(), 3u);
  EXPECT_EQ(source->columns[0].property_id, "p_done");
}

}  // namespace
}  // namespace morva::row_store::snapshot
