// Schema gates and the row migration attestation through the core object,
// against the loopback relay.
#include <gtest/gtest.h>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/row_store.h"
#include "morva/testing/temp_dir.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using relay::loopback::Fault;
using testing::run;

class RelayMigrationMethods : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core(const char* file) {
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    o.relay = std::make_shared<relay::HttpsRelayClient>(relay_server.base(),
                                                        relay::HttpOptions{std::chrono::seconds(5)});
    // Each core in a folder of its own: the row file sits beside the store.
    dirs.push_back(std::make_unique<morva::testing::TempDir>());
    auto c = MorvaCore::create(dirs.back()->file(file), relay_server.base(), o);
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  std::shared_ptr<MorvaCore> unlocked_core(const char* file) {
    auto core = make_core(file);
    EXPECT_TRUE(run(*core, core->vault_setup("passphrase")));
    return core;
  }
  template <class Task>
  static auto sync(Task task) {
    return relay::testing::run(std::move(task));
  }
  relay::SigningIdentity identity(MorvaCore& core) { return *relay::require_identity(*core.state()); }

  std::vector<std::unique_ptr<morva::testing::TempDir>> dirs;
  relay::loopback::LoopbackRelay relay_server;
  relay::HttpClient http{relay::HttpOptions{std::chrono::seconds(5)}};
};

TEST_F(RelayMigrationMethods, GateRoomsAreCheckedBeforeAnythingElse) {
  auto core = make_core("a.sqlite3");  // locked: the room check still comes first
  for (const char* room : {"", "vault:v", "page-1", "nb", "notes"}) {
    auto r = run(*core, core->relay_activate_structure_schema_v3_gate(room));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "relay error: structure schema gate requires an nb:, db:, or notes: room") << room;
  }
  for (const char* blank : {"", "  ", "\t\xE2\x80\x83"}) {
    auto r = run(*core, core->relay_activate_note_catalog_schema_v4_gate(blank));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "note catalog schema gate requires a notebook id");
  }
  EXPECT_EQ(run(*core, core->relay_activate_structure_schema_v3_gate("db:d")).error().message(), "vault locked");
  EXPECT_EQ(run(*core, core->relay_activate_task_schema_v2_gate("n")).error().message(), "vault locked");
  EXPECT_TRUE(relay_server.requests().empty());
}

TEST_F(RelayMigrationMethods, OwnerRaisesTheFloorAndOlderTokensStop) {
  auto core = unlocked_core("a.sqlite3");
  auto owner = identity(*core);
  ASSERT_TRUE(sync(relay::register_room(http, relay_server.base(), "notes: alpha", owner)));
  auto gate = run(*core, core->relay_activate_note_catalog_schema_v4_gate(" alpha"));
  ASSERT_TRUE(gate) << gate.error().message();
  EXPECT_EQ(gate->room_id, "notes: alpha");
  EXPECT_EQ(gate->minimum_schema_version, 4);
  EXPECT_GT(gate->activated_at, 0);
  EXPECT_EQ(gate->disconnected_sockets, 0);
  EXPECT_EQ(relay_server.schema_floor("notes: alpha"), 4);
  EXPECT_NE(relay_server.last_body("/rooms/notes%3A%20alpha/schema-gate").value_or("").find("\"minimumSchemaVersion\":4,"),
            std::string::npos);
  EXPECT_TRUE(sync(relay::fetch_auth_token(http, relay_server.base(), "notes: alpha", owner)));

  // Only the owner gates.
  ASSERT_TRUE(sync(relay::register_room(http, relay_server.base(), "db:other",
                                        relay::SigningIdentity::from_seed(crypto::random_key()))));
  auto refused = run(*core, core->relay_activate_structure_schema_v3_gate("db:other"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: relay returned 403 Forbidden: only the owner gates");

  ASSERT_TRUE(sync(relay::register_room(http, relay_server.base(), "nb:n", owner)));
  auto task = run(*core, core->relay_activate_task_schema_v2_gate("n"));
  ASSERT_TRUE(task) << task.error().message();
  EXPECT_EQ(task->notebook_id, "n");
  EXPECT_EQ(task->room_id, "nb:n");
  EXPECT_EQ(task->minimum_schema_version, 2);
}

TEST_F(RelayMigrationMethods, GateEvidenceMustProveTheFloorAsked) {
  auto core = unlocked_core("a.sqlite3");
  const auto answer = [](const char* room, int64_t floor, const char* at, int64_t sockets) {
    return std::string("{\"roomId\":\"") + room + "\",\"minimumSchemaVersion\":" + std::to_string(floor) +
           ",\"activatedAt\":" + at + ",\"disconnectedSockets\":" + std::to_string(sockets) + ",\"extra\":1}";
  };
  const std::string invalid = "relay error: invalid structure schema gate evidence";
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
  } cases[] = {
      {answer("notes:alpha", 4, "17", 0), ""},
      {answer("notes:alpha", 5, "17", 0), ""},
      {answer("notes:alpha", 3, "17", 0), invalid},
      {answer("notes:alpha", 4, "0", 0), invalid},
      {answer("notes:alpha", 4, "17", -1), invalid},
      {answer("notes:beta", 4, "17", 0), invalid},
      {answer("notes:alpha", 4, "1.5", 0), "relay error: relay response parse ("},
      {"{\"roomId\":\"notes:alpha\",\"minimumSchemaVersion\":4,\"activatedAt\":17}",
       "relay error: relay response parse (missing field `disconnectedSockets`"},
  };
  for (const auto& c : cases) {
    relay_server.inject(Fault{"POST", "/rooms/notes%3Aalpha/schema-gate", {}, 200, c.body, 0, 1});
    auto r = run(*core, core->relay_activate_note_catalog_schema_v4_gate("alpha"));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.body << ": " << r.error().message();
      EXPECT_EQ(r->room_id, "notes:alpha");
      EXPECT_EQ(r->activated_at, 17);
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    }
  }
  relay_server.inject(Fault{"POST", "/rooms/nb%3Aalpha/task-schema-gate", {}, 200, answer("nb:alpha", 1, "1", 5), 0, 1});
  EXPECT_EQ(run(*core, core->relay_activate_task_schema_v2_gate("alpha")).error().message(),
            "relay error: invalid task schema gate evidence");
}

// A database walked to the dual phase with the same two rows on each device,
// confirmed up to relay sequence 7.
void to_dual(MorvaCore& core) {
  row_store::DatabaseSchema s;
  s.database_id = "db1";
  s.display_name = "Tasks";
  s.schema_revision = 1;
  s.storage_mode = row_store::SqlStorageMode::Shadow;
  s.sync_room_id = "db:db1";
  s.columns = {{"p_name", "Name", std::nullopt, row_store::LogicalType::Text, 0, false}};
  ASSERT_TRUE(run(core, core.row_store_reconcile_shadow(s, {})));
  row_store::MigrationPreflightInput in{"db1", "nb", std::nullopt, 2, 1, 0, 0, 0, 0, 3};
  ASSERT_TRUE(run(core, core.row_store_migration_preflight(in)));
  ASSERT_TRUE(run(core, core.row_store_migration_advance("db1", row_store::RowMigrationPhase::GatedV3)));
  ASSERT_TRUE(run(core, core.row_store_migration_advance("db1", row_store::RowMigrationPhase::Shadow)));
  auto row = [](const std::string& id) {
    return row_store::ShadowRow{id, "db1", "T " + id, id, 1, 2, false,
                                {{"p_name", {row_store::RowValueKind::kText, id}}}};
  };
  ASSERT_TRUE(run(core, core.row_store_migration_backfill({"db1", 1, 7, {row("a"), row("b")}, false})));
  ASSERT_TRUE(run(core, core.row_store_migration_backfill({"db1", 1, 7, {}, true})));
  auto dual = run(core, core.row_store_migration_advance("db1", row_store::RowMigrationPhase::Dual));
  ASSERT_TRUE(dual) << dual.error().message();
  auto store = std::dynamic_pointer_cast<row_store::RowStore>(*core.state()->require_row_store());
  ASSERT_TRUE(store->main().exec(
      "INSERT INTO _morva_row_migration_horizons VALUES('db1',7,1);"
      "INSERT INTO _morva_sync_cursors(room_id,last_seq) VALUES('db:db1',7)"));
}

TEST_F(RelayMigrationMethods, TwoDevicesAttestTheSameProjection) {
  auto a = unlocked_core("a.sqlite3");
  auto b = unlocked_core("b.sqlite3");

  auto blank = run(*a, a->row_store_migration_attest_projection("  "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "relay error: row migration database id is required");
  auto early = run(*a, a->row_store_migration_attest_projection("db1"));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(),
            "relay error: row migration checkpoint unavailable: invalid row-store schema: database db1 is not "
            "reconciled");
  EXPECT_TRUE(relay_server.requests().empty());

  to_dual(*a);
  to_dual(*b);
  auto owner = identity(*a);
  ASSERT_TRUE(sync(relay::register_room(http, relay_server.base(), "db:db1", owner)));
  auto invite = sync(relay::create_invite(http, relay_server.base(), "db:db1", owner, "editor"));
  ASSERT_TRUE(invite);
  ASSERT_TRUE(sync(relay::claim_invite(http, relay_server.base(), "db:db1", invite->inviteId, invite->claimCode,
                                       identity(*b))));

  // Alone in the room, the first device records nothing.
  auto alone = run(*a, a->row_store_migration_attest_projection("db1"));
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().message(),
            "relay error: row migration requires a matching relay attestation from a distinct authorized client");
  EXPECT_FALSE(run(*a, a->row_store_migration_state("db1"))->evidence);

  auto met = run(*b, b->row_store_migration_attest_projection("db1"));
  ASSERT_TRUE(met) << met.error().message();
  ASSERT_TRUE(met->evidence);
  EXPECT_EQ(met->evidence->local, met->evidence->peer);
  EXPECT_EQ(met->evidence->local.count, 2u);
  EXPECT_TRUE(met->evidence->notebook_gate_observed && met->evidence->database_v3_gate_observed);

  auto back = run(*a, a->row_store_migration_attest_projection("db1"));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(run(*a, a->row_store_migration_state("db1"))->evidence, back->evidence);

  // Attesting again with the same projection finds the same evidence kept.
  auto again = run(*a, a->row_store_migration_attest_projection("db1"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->evidence, back->evidence);
}

}  // namespace
}  // namespace morva::ffi
