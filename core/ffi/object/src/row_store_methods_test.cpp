#include <gtest/gtest.h>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/row_store/row_store.h"
#include "morva/testing/temp_dir.h"
#include "testing/core_fixture.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;

row_store::DatabaseSchema shadowed_tasks() {
  row_store::DatabaseSchema s;
  s.database_id = "db1";
  s.display_name = "Tasks";
  s.schema_revision = 1;
  s.storage_mode = row_store::SqlStorageMode::Shadow;
  s.sync_room_id = "db:db1";
  s.columns = {{"p_name", "Name", std::nullopt, row_store::LogicalType::Text, 0, false}};
  return s;
}

row_store::RowOpBatch name_batch(const std::string& op, uint64_t hlc, const std::string& value) {
  row_store::FieldStamp stamp{hlc, "actor", op};
  return {1, op, "db1", 1, "actor", hlc, {{"r1", {{"p_name", {row_store::RowValueKind::kText, value}, stamp}}, {}}}};
}

using RowStoreMethods = testing::CoreFixture;

TEST_F(RowStoreMethods, LockedVaultComesFirstThenTheRole) {
  for (auto role : {row_store::LocalRowWriteRole::Owner, row_store::LocalRowWriteRole::Viewer}) {
    auto r = run(*core, core->row_store_apply_local_batch(name_batch("op1", 5, "x"), role));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "vault locked");
  }
  EXPECT_EQ(run(*core, core->row_store_catalog("db1")).error().message(), "vault locked");
}

TEST_F(RowStoreMethods, LocalBatchesReachTheEncryptedFileAndItsOutbox) {
  ASSERT_TRUE(run(*core, core->vault_setup("pw")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("vault.rows-v1.sqlite3")));
  ASSERT_TRUE(run(*core, core->row_store_reconcile_shadow(shadowed_tasks(), {})));
  auto catalog = run(*core, core->row_store_catalog("db1"));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->state, "ready");
  ASSERT_EQ(catalog->tables.at(0).columns.size(), 1u);

  auto refused = run(*core, core->row_store_apply_local_batch(name_batch("op1", 5, "x"),
                                                               row_store::LocalRowWriteRole::Owner));
  EXPECT_EQ(refused.error().message(),
            "invalid row-store schema: row operations require native storage or proven dual migration");
  // Prove a dual migration in the file, as the migration steps would.
  auto store = std::dynamic_pointer_cast<row_store::RowStore>(core->state()->row_store_if_open());
  ASSERT_TRUE(store);
  {
    auto guard = store->try_lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(store->main().exec(
        "INSERT INTO _morva_row_migrations(database_id,phase,updated_at) VALUES('db1','dual',1);"
        "INSERT INTO _morva_row_backfill_checkpoints(database_id,row_count,canonical_hash,schema_revision,complete,"
        "updated_at) VALUES('db1',0,'" + std::string(64, 'a') + "',1,1,1)"));
  }
  for (auto role : {row_store::LocalRowWriteRole::Viewer, row_store::LocalRowWriteRole::Unknown}) {
    auto denied = run(*core, core->row_store_apply_local_batch(name_batch("op1", 5, "x"), role));
    EXPECT_EQ(denied.error().message(), "native row write denied for read-only collaborator");
  }
  auto applied = run(*core, core->row_store_apply_local_batch(name_batch("op1", 5, "x"),
                                                               row_store::LocalRowWriteRole::Editor));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(applied->changed_row_ids, std::vector<std::string>{"r1"});
  EXPECT_EQ(applied->generation, 5u);
  auto guard = store->try_lock();
  ASSERT_TRUE(guard);
  auto st = store->main().prepare("SELECT count(*) FROM _morva_outbox WHERE op_id='op1'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_int(0), 1);
}

TEST_F(RowStoreMethods, LockingClosesTheRowStore) {
  ASSERT_TRUE(run(*core, core->vault_setup("pw")));
  ASSERT_TRUE(core->state()->row_store_if_open());
  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_FALSE(core->state()->row_store_if_open());
  EXPECT_EQ(run(*core, core->row_store_catalog("db1")).error().message(), "vault locked");
  ASSERT_TRUE(run(*core, core->vault_unlock("pw")));
  EXPECT_EQ(run(*core, core->row_store_catalog("db1"))->state, "unavailable");
}

}  // namespace
}  // namespace morva::ffi
