#include "morva/row_store/apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "morva/row_store/batch_json.h"
#include "morva/row_store/physical_writes.h"
#include "morva/row_store/register_codec.h"
#include "support/encoding.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::BatchBuilder;
using testing::integer;
using testing::RowStoreFixture;
using testing::tasks_schema;
using testing::text;

class ApplyTest : public RowStoreFixture {
 protected:
  support::ManualClock clock{1700000000000};
  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema()));
    name_col = schema::quote_identifier(schema::derive_sql_name("c_", "Name", "p_name", "column"));
    table = schema::quote_identifier(table_of("db1"));
  }
  Result<RowApplyResult> local(const RowOpBatch& b) { return apply_row_batch(std::nullopt, db(), b, true, clock); }
  Result<RowApplyResult> remote(const RowOpBatch& b, int64_t seq) { return apply_row_batch(seq, db(), b, false, clock); }

  // Every row of the table as text, in id order.
  std::vector<std::string> rows() {
    auto st = db().prepare("SELECT * FROM " + table + " ORDER BY \"_id\"");
    std::vector<std::string> out;
    while (*st->step()) {
      std::string line;
      for (int i = 0; i < st->column_count(); ++i) {
        auto v = st->column(i);
        if (auto* s = std::get_if<std::string>(&v)) line += *s;
        if (auto* n = std::get_if<int64_t>(&v)) line += std::to_string(*n);
        if (auto* d = std::get_if<double>(&v)) line += std::to_string(*d);
        if (std::holds_alternative<SqlNull>(v)) line += "NULL";
        line += "|";
      }
      out.push_back(line);
    }
    return out;
  }
  std::optional<std::string> name_of(const std::string& row) {
    auto st = db().prepare("SELECT " + name_col + " FROM " + table + " WHERE \"_id\"=?1");
    (void)st->bind_text(1, row);
    if (!*st->step()) return std::nullopt;
    return st->get_optional_text(0)->value_or("NULL");
  }
  int64_t column_of(const std::string& row, const std::string& col) {
    return scalar("SELECT \"" + col + "\" FROM " + table + " WHERE \"_id\"='" + row + "'");
  }
  std::string name_col, table;
};

TEST_F(ApplyTest, LocalBatchWritesRowsRegistersAndOutbox) {
  auto b = BatchBuilder("op1", 100).set("r1", "p_name", text("Milk")).set("r1", "p_points", integer(3)).build();
  auto r = local(b);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->changed_row_ids, std::vector<std::string>{"r1"});
  EXPECT_EQ(r->generation, 100u);
  EXPECT_FALSE(r->duplicate);
  EXPECT_EQ(name_of("r1"), "Milk");
  EXPECT_EQ(column_of("r1", "_created_at"), 100);
  EXPECT_EQ(column_of("r1", "_updated_at"), 100);
  EXPECT_EQ(scalar("SELECT count(*) FROM " + table + " WHERE \"_sort_key\"='r1' AND \"_title\"=''"), 1);
  auto st = db().prepare("SELECT payload,created_at,attempts FROM _morva_outbox WHERE op_id='op1'");
  ASSERT_TRUE(*st->step());
  auto payload = *st->get_bytes(0);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), batch_to_json(b));
  EXPECT_EQ(*st->get_int(1), 1700000000000);
  EXPECT_EQ(*st->get_int(2), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_applied_ops"), 0);

  // The same batch again changes nothing and leaves the queued entry.
  clock.advance(5);
  auto again = local(b);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->changed_row_ids.empty());
  EXPECT_EQ(again->generation, 100u);
  EXPECT_EQ(scalar("SELECT created_at FROM _morva_outbox"), 1700000000000);
}

TEST_F(ApplyTest, RemoteDuplicatesChangeNothing) {
  auto b = BatchBuilder("op1", 100, "actor-b").set("r1", "p_name", text("Milk")).build();
  auto first = remote(b, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->generation, 7u);
  auto again = remote(b, 9);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_TRUE(again->changed_row_ids.empty());
  EXPECT_EQ(again->generation, 9u);
  EXPECT_EQ(scalar("SELECT relay_seq FROM _morva_applied_ops WHERE op_id='op1'"), 7);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_outbox"), 0);
}

TEST_F(ApplyTest, LatestStampWinsAndEqualStampsApplyOnce) {
  ASSERT_TRUE(local(BatchBuilder("op2", 20, "b").set("r1", "p_name", text("late")).build()));
  auto older = local(BatchBuilder("op1", 10, "a").set("r1", "p_name", text("early")).build());
  ASSERT_TRUE(older);
  EXPECT_EQ(name_of("r1"), "late");
  // Same HLC: the actor decides, then the op id.
  ASSERT_TRUE(local(BatchBuilder("op3", 20, "c").set("r1", "p_name", text("actor c")).build()));
  EXPECT_EQ(name_of("r1"), "actor c");
  ASSERT_TRUE(local(BatchBuilder("op0", 20, "c").set("r1", "p_name", text("op0")).build()));
  EXPECT_EQ(name_of("r1"), "actor c");
  // An explicit _updated_at write stops the automatic one.
  ASSERT_TRUE(local(BatchBuilder("op4", 30, "a").set("r1", "_updated_at", integer(5)).build()));
  ASSERT_TRUE(local(BatchBuilder("op5", 40, "a").set("r1", "p_points", integer(1)).build()));
  EXPECT_EQ(column_of("r1", "_updated_at"), 5);
}

TEST_F(ApplyTest, DeletionRecreationAndWritesToDeletedRows) {
  ASSERT_TRUE(local(BatchBuilder("op1", 10).set("r1", "p_name", text("v1")).build()));
  auto del = local(BatchBuilder("op2", 20).remove("r1").set("r1", "p_points", integer(9)).build());
  ASSERT_TRUE(del);
  EXPECT_EQ(del->changed_row_ids, std::vector<std::string>{"r1"});
  EXPECT_FALSE(name_of("r1")) << "a winning deletion removes the row";
  // A write to the deleted row is kept in the register only.
  ASSERT_TRUE(local(BatchBuilder("op3", 30).set("r1", "p_name", text("v3")).build()));
  EXPECT_FALSE(name_of("r1"));
  // An older deletion record is ignored.
  ASSERT_TRUE(local(BatchBuilder("op4", 15).remove("r1", false).build()));
  EXPECT_FALSE(name_of("r1"));
  // Re-creation restores the register's winning values.
  ASSERT_TRUE(local(BatchBuilder("op5", 40).remove("r1", false).build()));
  EXPECT_EQ(name_of("r1"), "v3");
  EXPECT_EQ(column_of("r1", "_created_at"), 10);
  EXPECT_EQ(column_of("r1", "_updated_at"), 40);
  EXPECT_EQ(scalar("SELECT CAST(" + schema::quote_identifier(schema::derive_sql_name("c_", "Points", "p_points",
                                                                                      "column")) +
                   " AS INTEGER) FROM " + table),
            9);
}

TEST_F(ApplyTest, RefusalsLeaveTheStoreUntouched) {
  struct Case {
    const char* what;
    RowOpBatch batch;
    std::string error;
  };
  const Case cases[] = {
      {"stale revision", BatchBuilder("op1", 10, "a", 2).set("r1", "p_name", text("x")).build(),
       "row batch schema revision 2 does not match current revision 1"},
      {"unknown field", BatchBuilder("op1", 10).set("r1", "p_name", text("x")).set("r2", "nope", text("x")).build(),
       "row field is not in database schema"},
      {"wrong kind", BatchBuilder("op1", 10).set("r1", "p_done", text("x")).build(),
       "row value kind does not match checkbox column"},
      {"unknown database",
       [] {
         auto b = BatchBuilder("op1", 10).set("r1", "p_name", text("x")).build();
         b.databaseId = "other";
         return b;
       }(),
       "row batch database is not reconciled"},
  };
  for (const auto& c : cases) {
    auto r = local(c.batch);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.what;
  }
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_row_state"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_outbox"), 0);
}

TEST_F(ApplyTest, ShadowDatabasesTakeBatchesOnlyInAProvenDualMigration) {
  auto shadow = tasks_schema(SqlStorageMode::Shadow);
  shadow.database_id = "db2";
  shadow.display_name = "Shadowed";
  shadow.sync_room_id = "db:db2";
  ASSERT_TRUE(apply_schema(shadow));
  auto batch = BatchBuilder("op1", 10).set("r1", "p_name", text("x")).build();
  batch.databaseId = "db2";
  const std::string refused = "invalid row-store schema: row operations require native storage or proven dual migration";
  EXPECT_EQ(local(batch).error().text(), refused);
  ASSERT_TRUE(db().exec(testing::prove_dual_sql("db2")));
  EXPECT_TRUE(local(batch));
  const std::string checkpoint = R"({"lastRowId":null,"count":0,"canonicalHash":")" + std::string(64, 'a') +
                                 R"(","schemaRevision":1,"snapshotUptoSeq":0,"complete":true})";
  auto evidence = db().prepare("INSERT INTO _morva_row_migration_evidence VALUES('db2',?1,?1,1,1,1)");
  ASSERT_TRUE(evidence->bind_text(1, checkpoint));
  ASSERT_TRUE(evidence->run());
  batch.opId = "op2";
  for (auto& c : batch.changes) {
    for (auto& f : c.fields) f.stamp.opId = "op2";
  }
  EXPECT_EQ(local(batch).error().text(), refused);
}

TEST_F(ApplyTest, LargeBatchesSplitIntoBoundedStatements) {
  auto b = BatchBuilder("op1", 10);
  for (int i = 0; i < 12001; ++i) b.set("r" + std::to_string(i), "p_name", text("n" + std::to_string(i)));
  auto r = local(b.build());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->changed_row_ids.size(), 12001u);
  EXPECT_EQ(scalar("SELECT count(*) FROM " + table), 12001);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_row_state"), 12001);
  EXPECT_EQ(name_of("r12000"), "n12000");
}

TEST(PhysicalWrites, ShapesDedupeAndTheBindingLimit) {
  auto col = [](const char* n) { return std::make_shared<const std::string>(n); };
  ColumnUpdates u = {{col("\"A\""), SqlValue(int64_t{1})}, {col("\"B\""), SqlValue(int64_t{2})},
                     {col("\"A\""), SqlValue(int64_t{3})}};
  dedupe_field_updates(u);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(*u[0].first, "\"A\"");
  EXPECT_EQ(u[0].second, SqlValue(int64_t{3}));
  ShapeCache cache;
  auto title_only = physical_upsert_shape({"\"_title\""}, cache);
  EXPECT_EQ(title_only->column_list, "\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"");
  EXPECT_EQ(title_only->set_list, "\"_title\"=excluded.\"_title\"");
  auto prop = physical_upsert_shape({"\"c\"", "\"_updated_at\""}, cache);
  EXPECT_EQ(prop->columns_per_row, 6u);
  EXPECT_EQ(prop->set_list, "\"c\"=excluded.\"c\",\"_updated_at\"=excluded.\"_updated_at\"");
  EXPECT_EQ(physical_upsert_shape({"\"c\"", "\"_updated_at\""}, cache), prop) << "cached";
  EXPECT_EQ(*physical_rows_per_statement(6), 5000u);
  EXPECT_EQ(*physical_rows_per_statement(30000), 1u);
  EXPECT_EQ(physical_rows_per_statement(30001).error().text(),
            "invalid row-store schema: physical row UPSERT requires 30001 bindings; maximum is 30000");
}

// Replicas that apply the same batches in any order end with equal rows,
// registers and timestamps.
TEST(ApplyConvergence, ShuffledArrivalOrdersConverge) {
  std::mt19937 rng(20261217);
  const std::vector<std::string> actors = {"a", "b", "c"};
  std::vector<RowOpBatch> batches;
  for (int i = 0; i < 60; ++i) {
    BatchBuilder b("op" + std::to_string(i), 1 + rng() % 25, actors[rng() % actors.size()]);
    int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes; ++c) {
      std::string row = "r" + std::to_string(rng() % 4);
      if (std::any_of(b.batch.changes.begin(), b.batch.changes.end(),
                      [&](const RowChange& rc) { return rc.rowId == row; })) {
        continue;
      }
      switch (rng() % 6) {
        case 0: b.remove(row, true); break;
        case 1: b.remove(row, false); break;
        case 2: b.set(row, "_title", text("t" + std::to_string(i))); [[fallthrough]];
        default: b.set(row, rng() % 2 ? "p_name" : "p_points",
                       rng() % 2 ? text("v" + std::to_string(i)) : integer(i));
      }
    }
    // Kinds must fit the columns: points take numbers, names text.
    for (auto& ch : b.batch.changes) {
      for (auto& f : ch.fields) {
        if (f.fieldId == "p_points") f.value = integer(static_cast<int64_t>(b.batch.hlc));
        if (f.fieldId == "p_name") f.value = text("n" + b.batch.opId);
      }
    }
    batches.push_back(b.build());
  }
  std::vector<std::string> reference_rows, reference_state;
  for (int replica = 0; replica < 4; ++replica) {
    morva::testing::TempDir dir;
    auto store = RowStore::open(dir.file("rows.sqlite3"), "vault-1", testing::test_content_key());
    ASSERT_TRUE(store);
    Db& db = (*store)->main();
    {
      auto tx = ImmediateTx::begin(db);
      auto schema = tasks_schema();
      auto catalog = schema::normalized_catalog(schema, std::nullopt);
      ASSERT_TRUE(schema::apply_database_schema(db, schema, *catalog));
      ASSERT_TRUE(tx->commit());
    }
    auto order = batches;
    if (replica > 0) std::shuffle(order.begin(), order.end(), rng);
    int64_t seq = 1;
    for (const auto& b : order) ASSERT_TRUE(apply_row_batch(seq++, db, b, false));
    auto dump = [&](const std::string& sql) {
      std::vector<std::string> out;
      auto st = db.prepare(sql);
      while (*st->step()) {
        std::string line;
        for (int i = 0; i < st->column_count(); ++i) {
          auto v = st->column(i);
          if (auto* s = std::get_if<std::string>(&v)) line += *s;
          if (auto* n = std::get_if<int64_t>(&v)) line += std::to_string(*n);
          if (auto* d = std::get_if<double>(&v)) line += std::to_string(*d);
          if (auto* blob = std::get_if<support::Bytes>(&v)) line += support::to_hex(*blob);
          line += "|";
        }
        out.push_back(line);
      }
      return out;
    };
    auto table = schema::quote_identifier(schema::derive_sql_name("db_", "Tasks", "db1", "table"));
    auto rows = dump("SELECT * FROM " + table + " ORDER BY \"_id\"");
    auto state = dump("SELECT row_id,versions,deleted_stamp FROM _morva_row_state ORDER BY row_id");
    if (replica == 0) {
      reference_rows = rows;
      reference_state = state;
      EXPECT_FALSE(rows.empty());
    } else {
      EXPECT_EQ(rows, reference_rows) << "replica " << replica;
      EXPECT_EQ(state, reference_state) << "replica " << replica;
    }
  }
}

}  // namespace
}  // namespace morva::row_store
