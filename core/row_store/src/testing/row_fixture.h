#pragma once
// Test helpers: an open row store in a temporary folder, a small database
// schema and batch builders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "morva/row_store/row_store.h"
#include "morva/row_store/schema.h"
#include "morva/testing/temp_dir.h"

namespace morva::row_store::testing {

inline crypto::Key test_content_key(uint8_t fill = 7) {
  std::array<uint8_t, 32> b;
  b.fill(fill);
  return crypto::Key(b);
}

// A database "Tasks" with a text, a number and a checkbox property.
inline DatabaseSchema tasks_schema(SqlStorageMode mode = SqlStorageMode::Native, uint64_t revision = 1) {
  DatabaseSchema s;
  s.database_id = "db1";
  s.display_name = "Tasks";
  s.schema_revision = revision;
  s.storage_mode = mode;
  s.sync_room_id = "db:db1";
  s.updated_at = 1000;
  s.columns = {{"p_name", "Name", std::nullopt, LogicalType::Text, 0, true},
               {"p_points", "Points", std::nullopt, LogicalType::Number, 1, false},
               {"p_done", "Done", std::nullopt, LogicalType::Checkbox, 2, false}};
  return s;
}

inline RowValue text(std::string t) { return {RowValueKind::kText, std::move(t)}; }
inline RowValue integer(int64_t i) { return {RowValueKind::kInteger, std::to_string(i)}; }
inline RowValue real(std::string t) { return {RowValueKind::kReal, std::move(t)}; }

// A batch of one author whose stamps all carry the batch's HLC.
struct BatchBuilder {
  RowOpBatch batch;
  BatchBuilder(std::string op, uint64_t hlc, std::string actor = "actor-a", uint64_t revision = 1) {
    batch.version = 1;
    batch.opId = std::move(op);
    batch.databaseId = "db1";
    batch.schemaRevision = revision;
    batch.actorPub = std::move(actor);
    batch.hlc = hlc;
  }
  FieldStamp stamp() const { return {batch.hlc, batch.actorPub, batch.opId}; }
  BatchBuilder& set(const std::string& row, const std::string& field, RowValue v) {
    change(row).fields.push_back({field, std::move(v), stamp()});
    return *this;
  }
  BatchBuilder& remove(const std::string& row, bool deleted = true) {
    change(row).deletion = RowDeletionChange{deleted, stamp()};
    return *this;
  }
  RowChange& change(const std::string& row) {
    for (auto& c : batch.changes) {
      if (c.rowId == row) return c;
    }
    batch.changes.push_back({row, {}, std::nullopt});
    return batch.changes.back();
  }
  RowOpBatch build() const { return batch; }
};

// Stores a dual migration with a complete backfill at revision 1, as the
// migration steps would leave it.
inline std::string prove_dual_sql(const std::string& database_id) {
  return "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('" + database_id +
         "','dual',1);INSERT INTO _morva_row_backfill_checkpoints(database_id,row_count,canonical_hash,"
         "schema_revision,snapshot_upto_seq,complete,updated_at) VALUES('" + database_id + "',0,'" +
         std::string(64, 'a') + "',1,0,1,1)";
}

class RowStoreFixture : public ::testing::Test {
 protected:
  morva::testing::TempDir dir;
  std::string path = dir.file(std::string(kFileName));
  std::shared_ptr<RowStore> store;

  void SetUp() override {
    auto s = RowStore::open(path, "vault-1", test_content_key());
    ASSERT_TRUE(s) << s.error().text();
    store = std::move(*s);
  }
  Db& db() { return store->main(); }

  Result<void> apply_schema(const DatabaseSchema& schema) {
    auto tx = ImmediateTx::begin(db());
    if (!tx) return support::fail(tx.error());
    auto persisted = schema::load_persisted_schema(db(), schema.database_id);
    if (!persisted) return support::fail(persisted.error());
    auto catalog = schema::normalized_catalog(schema, *persisted);
    if (!catalog) return support::fail(catalog.error());
    if (auto r = schema::apply_database_schema(db(), schema, *catalog); !r) return r;
    return tx->commit();
  }

  int64_t scalar(const std::string& sql) {
    auto st = db().prepare(sql);
    EXPECT_TRUE(st) << sql;
    EXPECT_TRUE(*st->step()) << sql;
    return *st->get_int(0);
  }
  std::string table_of(const std::string& database_id) {
    auto st = db().prepare("SELECT sql_name FROM _morva_databases WHERE database_id=?1");
    (void)st->bind_text(1, database_id);
    EXPECT_TRUE(*st->step());
    return *st->get_text(0);
  }
};

}  // namespace morva::row_store::testing
