#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morva/row_store/migration.h"
#include "morva/row_store/schema.h"
#include "support/encoding.h"
#include "support/json/json.h"
#include "support/sha256.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;
using testing::tasks_schema;
using testing::text;
using Phase = RowMigrationPhase;

TEST(ProjectionValue, StorageClassAndColumnTypeDecide) {
  struct Case {
    SqlValue stored;
    LogicalType type;
    RowValue want;
  };
  const Case cases[] = {
      {SqlNull{}, LogicalType::Text, {RowValueKind::kNull, std::nullopt}},
      {int64_t{1}, LogicalType::Checkbox, {RowValueKind::kBoolean, "1"}},
      {int64_t{0}, LogicalType::Checkbox, {RowValueKind::kBoolean, "0"}},
      {int64_t{2}, LogicalType::Checkbox, {RowValueKind::kInteger, "2"}},
      {int64_t{1}, LogicalType::Number, {RowValueKind::kInteger, "1"}},
      {int64_t{-5}, LogicalType::Number, {RowValueKind::kInteger, "-5"}},
      {2.50, LogicalType::Number, {RowValueKind::kReal, "2.5"}},
      {3.0, LogicalType::Number, {RowValueKind::kReal, "3"}},
      {0.1, LogicalType::Number, {RowValueKind::kReal, "0.1"}},
      {1e21, LogicalType::Number, {RowValueKind::kReal, "1000000000000000000000"}},
      {-0.0, LogicalType::Number, {RowValueKind::kReal, "-0"}},
      {std::string(R"(["a","b"])"), LogicalType::MultiSelect, {RowValueKind::kJson, R"(["a","b"])"}},
      {std::string(R"(["r1"])"), LogicalType::Relation, {RowValueKind::kJson, R"(["r1"])"}},
      {std::string("hi"), LogicalType::Select, {RowValueKind::kText, "hi"}},
  };
  for (const auto& c : cases) {
    auto got = migration::projection_value(c.stored, c.type);
    ASSERT_TRUE(got) << static_cast<int>(c.type);
    EXPECT_EQ(*got, c.want) << (c.want.value ? *c.want.value : "null");
  }
  for (const SqlValue& bad : {SqlValue(support::Bytes{1}), SqlValue(std::numeric_limits<double>::infinity()),
                              SqlValue(std::nan(""))}) {
    EXPECT_EQ(migration::projection_value(bad, LogicalType::Number).error().detail(),
              "projection contains a non-canonical typed row value");
  }
}

// A shadow database walked through the migration the way the steps leave
// it: preflight, gate, backfill of two rows at relay sequence 7.
class MigrationPhases : public RowStoreFixture {
 protected:
  support::ManualClock clock{1700000000000};

  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema(SqlStorageMode::Shadow)));
  }
  Result<RowMigrationState> advance(Phase target) { return migration::run_advance(db(), "db1", target, clock); }
  std::string phase() {
    auto s = migration::load_state(db(), "db1");
    return s ? std::string(migration_phase_name(s->phase)) : s.error().text();
  }
  void preflight(uint32_t structure_version = 3) {
    MigrationPreflightInput in{"db1", "nb", std::nullopt, 2, 3, 0, 0, 0, 0, 3};
    ASSERT_TRUE(migration::run_preflight(db(), in, clock));
    if (structure_version != 3) {
      auto state = migration::load_state(db(), "db1");
      auto report = *state->preflight;
      report.structure_schema_version = structure_version;
      auto st = db().prepare("UPDATE _morva_row_migrations SET preflight=?1");
      auto json = support::json::write_text(report);
      ASSERT_TRUE(st->bind(1, SqlValue(support::Bytes(json.begin(), json.end()))));
      ASSERT_TRUE(st->run());
    }
  }
  ShadowRow row(const std::string& id, int64_t points) {
    return ShadowRow{id, "db1", "T " + id, id, 1, 2, false,
                     {{"p_name", text(id)}, {"p_points", testing::integer(points)},
                      {"p_done", RowValue{RowValueKind::kBoolean, "1"}}}};
  }
  void to_dual() {
    preflight();
    ASSERT_TRUE(advance(Phase::GatedV3));
    ASSERT_TRUE(advance(Phase::Shadow));
    MigrationBackfillBatch b{"db1", 1, 7, {row("a", 1), row("b", 2)}, false};
    ASSERT_TRUE(migration::run_backfill(db(), b, clock));
    ASSERT_TRUE(migration::run_backfill(db(), MigrationBackfillBatch{"db1", 1, 7, {}, true}, clock));
    auto dual = advance(Phase::Dual);
    ASSERT_TRUE(dual) << dual.error().text();
    confirm_horizon(7, 7);
  }
  void confirm_horizon(int64_t horizon, int64_t cursor) {
    ASSERT_TRUE(db().exec("DELETE FROM _morva_row_migration_horizons; DELETE FROM _morva_sync_cursors"));
    ASSERT_TRUE(db().exec("INSERT INTO _morva_row_migration_horizons VALUES('db1'," + std::to_string(horizon) +
                          ",1); INSERT INTO _morva_sync_cursors(room_id,last_seq) VALUES('db:db1'," +
                          std::to_string(cursor) + ")"));
  }
  RowMigrationEvidence evidence() {
    auto local = migration::projection_checkpoint(db(), "db1");
    EXPECT_TRUE(local) << local.error().text();
    return RowMigrationEvidence{"db1", *local, *local, true, true};
  }
  Result<RowMigrationState> attest(const RowMigrationEvidence& e) {
    return migration::run_record_evidence(db(), e, true, clock);
  }
  int64_t evidence_rows() { return scalar("SELECT count(*) FROM _morva_row_migration_evidence"); }
  void write_row(const std::string& id) {
    ASSERT_TRUE(db().exec("INSERT INTO " + schema::quote_identifier(table_of("db1")) +
                          "(_id,_title,_sort_key,_created_at,_updated_at) VALUES('" + id + "','x','x',1,1)"));
  }
};

TEST_F(MigrationPhases, RefusedTransitionsWriteNothing) {
  // Asking for the phase a database is in answers its state, also without a row.
  auto legacy = advance(Phase::Legacy);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->phase, Phase::Legacy);
  EXPECT_EQ(advance(Phase::Preflight).error().detail(), "migration cannot advance without preflight");
  preflight();
  struct Case {
    Phase target;
    const char* error;
  };
  const Case refused[] = {
      {Phase::Shadow, "migration transition preflight -> shadow is not allowed"},
      {Phase::Legacy, "migration transition preflight -> legacy is not allowed"},
      {Phase::Native, "migration transition preflight -> native is not allowed"},
  };
  for (const auto& c : refused) EXPECT_EQ(advance(c.target).error().detail(), c.error);
  EXPECT_EQ(phase(), "preflight");
  ASSERT_TRUE(advance(Phase::GatedV3));
  ASSERT_TRUE(advance(Phase::Shadow));
  EXPECT_EQ(advance(Phase::Dual).error().detail(), "dual transition requires a durable backfill checkpoint");
  ASSERT_TRUE(migration::run_backfill(db(), MigrationBackfillBatch{"db1", 1, 7, {row("a", 1)}, false}, clock));
  EXPECT_EQ(advance(Phase::Dual).error().detail(), "dual transition requires a complete current-revision backfill");
  EXPECT_EQ(phase(), "shadow");
  EXPECT_EQ(migration::run_advance(db(), "nope", Phase::Preflight, clock).error().kind(),
            RowStoreError::Kind::InvalidSchema);
}

TEST_F(MigrationPhases, GateNeedsStructureVersionThree) {
  preflight(2);
  EXPECT_EQ(advance(Phase::GatedV3).error().detail(), "generic structure schema v3 gate has not been observed");
  EXPECT_EQ(phase(), "preflight");
}

TEST_F(MigrationPhases, BackfillOfAnOlderRevisionDoesNotOpenDual) {
  preflight();
  ASSERT_TRUE(advance(Phase::GatedV3));
  ASSERT_TRUE(advance(Phase::Shadow));
  ASSERT_TRUE(migration::run_backfill(db(), MigrationBackfillBatch{"db1", 1, 7, {}, true}, clock));
  ASSERT_TRUE(apply_schema(tasks_schema(SqlStorageMode::Shadow, 2)));
  EXPECT_EQ(advance(Phase::Dual).error().detail(), "dual transition requires a complete current-revision backfill");
}

TEST_F(MigrationPhases, ProjectionNeedsASettledDualState) {
  preflight();
  EXPECT_EQ(migration::projection_checkpoint(db(), "db1").error().detail(),
            "projection checkpoint requires the dual shadow migration");
  to_dual();
  struct Case {
    const char* setup;
    const char* error;
  };
  const Case cases[] = {
      {"DELETE FROM _morva_row_migration_horizons", "projection checkpoint requires a relay-confirmed sync horizon"},
      {"UPDATE _morva_sync_cursors SET last_seq=6", "projection checkpoint cursor is not at its confirmed relay horizon"},
      {"UPDATE _morva_sync_cursors SET last_seq=8", "projection checkpoint cursor is not at its confirmed relay horizon"},
      {"DELETE FROM _morva_sync_cursors", "projection checkpoint requires a durable row sync cursor"},
      {"INSERT INTO _morva_outbox(op_id,database_id,payload,created_at) VALUES('o','db1',x'00',1)",
       "projection checkpoint requires an empty row outbox"},
      {"UPDATE _morva_databases SET sync_room_id=' '", "projection checkpoint database has no row room"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().exec("SAVEPOINT t"));
    ASSERT_TRUE(db().exec(c.setup)) << c.setup;
    EXPECT_EQ(migration::projection_checkpoint(db(), "db1").error().detail(), c.error) << c.setup;
    ASSERT_TRUE(db().exec("ROLLBACK TO t; RELEASE t"));
  }
  auto p = migration::projection_checkpoint(db(), "db1");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->count, 2u);
  EXPECT_EQ(p->last_row_id, "b");
  EXPECT_EQ(p->snapshot_upto_seq, 7);
  EXPECT_TRUE(p->complete);
  // The same rows chained under the backfill's labels give another digest.
  auto state = migration::load_state(db(), "db1");
  EXPECT_EQ(state->checkpoint->count, p->count);
  EXPECT_EQ(state->checkpoint->last_row_id, p->last_row_id);
  EXPECT_NE(state->checkpoint->canonical_hash, p->canonical_hash);
}

TEST_F(MigrationPhases, ProjectionFollowsRowsAndLiveColumns) {
  to_dual();
  const auto before = *migration::projection_checkpoint(db(), "db1");
  EXPECT_EQ(*migration::projection_checkpoint(db(), "db1"), before) << "deterministic";
  // A new live column without values adds a null cell to every row.
  auto wider = tasks_schema(SqlStorageMode::Shadow, 2);
  wider.columns.push_back({"p_tags", "Tags", std::nullopt, LogicalType::MultiSelect, 3, false});
  auto widened = apply_schema(wider);
  ASSERT_TRUE(widened) << widened.error().text();
  auto after = migration::projection_checkpoint(db(), "db1");
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_NE(after->canonical_hash, before.canonical_hash);
  EXPECT_EQ(after->count, before.count);

  // An empty table hashes to the chain's initial value.
  ASSERT_TRUE(db().exec("DELETE FROM " + schema::quote_identifier(table_of("db1"))));
  auto empty = migration::projection_checkpoint(db(), "db1");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0u);
  EXPECT_FALSE(empty->last_row_id);
  EXPECT_EQ(empty->canonical_hash,
            support::to_hex(support::sha256(support::as_bytes(std::string_view("morva-row-projection-chain-initial-v1")))));
}

TEST_F(MigrationPhases, EvidenceOnlyFromAnAttestedMatchingPeer) {
  preflight();
  auto early = migration::run_record_evidence(db(), RowMigrationEvidence{"db1", {}, {}, true, true}, false, clock);
  EXPECT_EQ(early.error().detail(), "migration evidence requires the dual shadow phase");
  EXPECT_EQ(migration::run_record_evidence(db(), RowMigrationEvidence{"  ", {}, {}, true, true}, false, clock)
                .error()
                .detail(),
            "migration evidence database id is required");
  to_dual();
  const auto good = evidence();
  EXPECT_EQ(migration::run_record_evidence(db(), good, false, clock).error().detail(),
            "migration evidence requires a relay-attested distinct-client projection proof; the generic schema gate "
            "is not such a proof");
  EXPECT_EQ(evidence_rows(), 0);

  auto upper_peer = good;
  for (auto& ch : upper_peer.peer.canonical_hash) ch = static_cast<char>(std::toupper(ch));
  auto no_gate = good;
  no_gate.database_v3_gate_observed = false;
  auto stale_local = good;
  stale_local.local.count += 1;
  stale_local.peer = stale_local.local;
  for (const auto& bad : {upper_peer, no_gate, stale_local})
    EXPECT_EQ(attest(bad).error().detail(), "migration evidence does not prove gated two-client parity");
  EXPECT_EQ(evidence_rows(), 0);

  auto recorded = attest(good);
  ASSERT_TRUE(recorded) << recorded.error().text();
  EXPECT_EQ(recorded->evidence, good);
  EXPECT_EQ(recorded->phase, Phase::Dual);
  EXPECT_EQ(scalar("SELECT notebook_gate_observed + database_v3_gate_observed FROM _morva_row_migration_evidence"), 2);
  ASSERT_TRUE(attest(good)) << "the same evidence again is a no-op";
  EXPECT_EQ(evidence_rows(), 1);
  auto loaded = migration::load_state(db(), "db1");
  EXPECT_EQ(loaded->evidence, good);
  // Row batches stop once evidence is recorded.
  testing::BatchBuilder batch("op-after", 10);
  batch.set("c", "p_name", text("late"));
  EXPECT_FALSE(apply_row_batch(std::nullopt, db(), batch.build(), true, clock));
}

TEST_F(MigrationPhases, RecordedEvidenceIsImmutable) {
  to_dual();
  const auto good = evidence();
  ASSERT_TRUE(attest(good));
  // A different peer proof cannot replace it, even one that also matches.
  write_row("c");
  auto other = evidence();
  EXPECT_EQ(attest(other).error().detail(), "migration evidence is immutable once persisted");
}

TEST_F(MigrationPhases, CutoverNeedsParityWithTheCurrentTable) {
  to_dual();
  EXPECT_EQ(advance(Phase::Verified).error().detail(), "verified/native transition requires persisted parity evidence");
  ASSERT_TRUE(attest(evidence()));
  // A row written after the evidence changes the projection.
  ASSERT_TRUE(db().exec("SAVEPOINT t"));
  write_row("late");
  EXPECT_EQ(migration::advance(db(), "db1", Phase::Verified, clock).error().detail(),
            "verified/native transition requires current gated two-client parity");
  ASSERT_TRUE(db().exec("ROLLBACK TO t; RELEASE t"));
  EXPECT_EQ(phase(), "dual");

  ASSERT_TRUE(advance(Phase::Verified));
  auto native = advance(Phase::Native);
  ASSERT_TRUE(native) << native.error().text();
  EXPECT_EQ(native->phase, Phase::Native);
  EXPECT_EQ(table_of("db1").empty(), false);
  EXPECT_EQ(scalar("SELECT storage_mode='native' FROM _morva_databases WHERE database_id='db1'"), 1);
  auto again = advance(Phase::Native);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->phase, Phase::Native);
  EXPECT_EQ(advance(Phase::Legacy).error().detail(), "native migration cannot advance further");
}

TEST_F(MigrationPhases, CutoverOfANativeDatabaseFailsInTheProjection) {
  to_dual();
  ASSERT_TRUE(attest(evidence()));
  ASSERT_TRUE(advance(Phase::Verified));
  ASSERT_TRUE(db().exec("UPDATE _morva_databases SET storage_mode='native'"));
  EXPECT_EQ(advance(Phase::Native).error().detail(), "projection checkpoint requires the dual shadow migration");
  EXPECT_EQ(phase(), "verified");
}

}  // namespace
}  // namespace morva::row_store
