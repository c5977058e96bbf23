#include "morva/row_store/migration.h"

#include <gtest/gtest.h>

#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;

const std::string kHash(64, 'a');

MigrationBackfillCheckpoint complete_checkpoint() { return {"r9", 3, kHash, 1, 7, true}; }

TEST(MigrationRules, CheckpointsParityAndStoredForms) {
  EXPECT_TRUE(migration::validate_checkpoint(complete_checkpoint()));
  struct Case {
    const char* what;
    std::function<void(MigrationBackfillCheckpoint&)> edit;
  };
  const Case invalid[] = {
      {"revision 0", [](auto& c) { c.schema_revision = 0; }},
      {"63 characters", [](auto& c) { c.canonical_hash.pop_back(); }},
      {"not hex", [](auto& c) { c.canonical_hash[0] = 'g'; }},
      {"rows without last id", [](auto& c) { c.last_row_id.reset(); }},
      {"no rows with a last id", [](auto& c) { c.count = 0; }},
  };
  for (const auto& c : invalid) {
    auto cp = complete_checkpoint();
    c.edit(cp);
    EXPECT_EQ(migration::validate_checkpoint(cp).error().text(),
              "invalid row-store schema: invalid migration backfill checkpoint")
        << c.what;
  }
  auto upper = complete_checkpoint();
  upper.canonical_hash = std::string(64, 'A');
  EXPECT_FALSE(migration::checkpoints_match(complete_checkpoint(), upper)) << "letter case matters";
  auto incomplete = complete_checkpoint();
  incomplete.complete = false;
  EXPECT_FALSE(migration::checkpoints_match(incomplete, incomplete));
  auto no_horizon = complete_checkpoint();
  no_horizon.snapshot_upto_seq.reset();
  EXPECT_FALSE(migration::checkpoints_match(no_horizon, no_horizon));
  EXPECT_TRUE(migration::checkpoints_match(complete_checkpoint(), complete_checkpoint()));
  RowMigrationEvidence e{"db1", complete_checkpoint(), complete_checkpoint(), true, true};
  EXPECT_TRUE(migration::evidence_proves_parity(e));
  e.local.canonical_hash.pop_back();
  e.peer.canonical_hash.pop_back();
  EXPECT_FALSE(migration::evidence_proves_parity(e)) << "an invalid checkpoint is no parity, not an error";

  MigrationPreflightReport report{"db1", std::nullopt, 1, 2, 3, 4, 5, 6, 3, true, {}};
  const std::string text = support::json::write_text(report);
  EXPECT_NE(text.find(R"("resolvedNotebookId":null)"), std::string::npos) << text;
  EXPECT_EQ(*support::json::read_text<MigrationPreflightReport>(text, support::json::kSyncRecords), report);
}

TEST_F(RowStoreFixture, StoredStatesLoadOrFailWithTheirMessage) {
  ASSERT_TRUE(apply_schema(testing::tasks_schema(SqlStorageMode::Shadow)));
  auto legacy = migration::load_state(db(), "db1");
  ASSERT_TRUE(legacy) << legacy.error().text();
  EXPECT_EQ(legacy->phase, RowMigrationPhase::Legacy);
  EXPECT_FALSE(legacy->checkpoint || legacy->evidence || legacy->preflight || legacy->reason);
  EXPECT_EQ(migration::load_state(db(), "nope").error().text(), "invalid row-store schema: database nope is not reconciled");

  struct Case {
    const char* what;
    std::string sql;
    std::string error;  // empty: loads
  };
  const std::string checkpoint_row = "INSERT INTO _morva_row_backfill_checkpoints(database_id,row_count,"
                                     "canonical_hash,schema_revision,snapshot_upto_seq,complete,updated_at) "
                                     "VALUES('db1',0,'" + kHash + "',1,0,";
  const Case cases[] = {
      {"orphaned checkpoint", checkpoint_row + "1,1)", "legacy migration has orphaned checkpoint or evidence"},
      {"wrong case phase", "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1);"
                           "UPDATE _morva_row_migrations SET phase='Dual'",
       "__check"},
      {"dual without checkpoint",
       "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1)",
       "persisted dual-or-later migration lacks a complete checkpoint"},
      {"dual with an incomplete checkpoint",
       "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1);" + checkpoint_row +
           "0,1)",
       "persisted dual-or-later migration lacks a complete checkpoint"},
      {"completion flag 2",
       "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','shadow',1);" +
           checkpoint_row + "2,1)",
       "__check"},
      {"bad preflight",
       "INSERT INTO _morva_row_migrations(database_id,phase,preflight,updated_at) VALUES('db1','preflight',x'7b',1)",
       "invalid persisted migration preflight"},
      {"verified without evidence",
       "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','verified',1);" +
           checkpoint_row + "1,1)",
       "persisted verified-or-native migration lacks parity evidence"},
      {"peer evidence not JSON",
       "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1);" + checkpoint_row +
           "1,1);INSERT INTO _morva_row_migration_evidence VALUES('db1','{\"count\":0,\"canonicalHash\":\"" + kHash +
           "\",\"schemaRevision\":1,\"complete\":true}','x',1,1,1)",
       "invalid persisted peer migration evidence"},
      {"dual", "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1);" +
                   checkpoint_row + "1,1)",
       ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().exec("BEGIN"));
    if (std::string(c.error) == "__check") {
      // The tables' CHECK constraints keep these out of the file itself.
      EXPECT_FALSE(db().exec(c.sql)) << c.what;
    } else {
      ASSERT_TRUE(db().exec(c.sql)) << c.what;
      auto r = migration::load_state(db(), "db1");
      if (c.error.empty()) {
        ASSERT_TRUE(r) << c.what << ": " << r.error().text();
        EXPECT_EQ(r->phase, RowMigrationPhase::Dual);
        EXPECT_TRUE(r->checkpoint->complete);
      } else {
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.what;
      }
    }
    ASSERT_TRUE(db().exec("ROLLBACK"));
  }
}

}  // namespace
}  // namespace morva::row_store
