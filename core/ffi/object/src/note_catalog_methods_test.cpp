#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "morva/codecs/sync/json_io.h"
#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/note_catalog/moves.h"
#include "morva/row_store/row_store.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;

// Stands in for the structure documents, the note room's sealing and the
// relay side of a move (which records what it was asked to do).
class FakeNoteHost final : public NoteCatalogHost {
 public:
  std::set<std::string> notebooks;
  int sealed = 0;
  std::vector<std::string> calls;
  int64_t epoch = 3;
  std::function<void(const codecs::NoteMove&)> on_prepare = [](const codecs::NoteMove&) {};
  std::function<CoreResult<std::vector<std::string>>(const codecs::NoteMove&, int64_t)> transition =
      [](const codecs::NoteMove&, int64_t) { return CoreResult<std::vector<std::string>>(); };
  boost::asio::awaitable<CoreResult<int64_t>> prepare_note_move_rooms(codecs::NoteMove move) override {
    calls.push_back("prepare " + move.moveId);
    on_prepare(move);
    co_return epoch;
  }
  boost::asio::awaitable<CoreResult<void>> rekey_page_to_notebook(codecs::NoteMove move, std::string bound) override {
    calls.push_back("rekey " + move.noteId + " " + bound);
    co_return CoreResult<void>();
  }
  boost::asio::awaitable<CoreResult<std::vector<std::string>>> move_page_key_epoch(codecs::NoteMove move,
                                                                                    int64_t at) override {
    calls.push_back("transition " + move.moveId + " " + std::to_string(at));
    co_return transition(move, at);
  }
  boost::asio::awaitable<CoreResult<void>> reopen_page_sessions(std::vector<std::string> ids) override {
    std::string line = "sessions";
    for (const auto& id : ids) line += " " + id;
    calls.push_back(line);
    co_return CoreResult<void>();
  }
  boost::asio::awaitable<CoreResult<void>> reopen_note_room_for_pending_moves(std::string notebook) override {
    calls.push_back("reopen " + notebook);
    co_return CoreResult<void>();
  }
  CoreResult<bool> notebook_in_structure(const std::string& id) override { return notebooks.count(id) > 0; }
  boost::asio::awaitable<CoreResult<support::Bytes>> seal_for_note_room(std::string notebook, std::string op,
                                                                         std::string plaintext) override {
    ++sealed;
    const std::string s = notebook + "|" + op + "|" + plaintext;
    co_return support::Bytes(s.begin(), s.end());
  }
};

std::string op_json(const std::string& note, const std::string& notebook, int64_t wall,
                    const std::string& title = "Hello") {
  return R"({"version":1,"opId":"op-)" + note + "-" + std::to_string(wall) + R"(","notebookId":")" + notebook +
         R"(","noteId":")" + note + R"(","actorPub":")" + std::string(64, 'a') + R"(","hlcWall":)" +
         std::to_string(wall) + R"(,"hlcCounter":0,"fields":[)" +
         R"({"fieldId":"kind","value":{"kind":"text","value":"page"},"tombstone":false},)" +
         R"({"fieldId":"title","value":{"kind":"text","value":")" + title + R"("},"tombstone":false},)" +
         R"({"fieldId":"sort_key","value":{"kind":"text","value":"a0"},"tombstone":false},)" +
         R"({"fieldId":"created_at","value":{"kind":"integer","value":1},"tombstone":false},)" +
         R"({"fieldId":"updated_at","value":{"kind":"integer","value":)" + std::to_string(wall) +
         R"(},"tombstone":false},)" +
         R"({"fieldId":"archived","value":{"kind":"boolean","value":false},"tombstone":false},)" +
         R"({"fieldId":"trashed","value":{"kind":"boolean","value":false},"tombstone":false},)" +
         R"({"fieldId":"body_state","value":{"kind":"text","value":"ready"},"tombstone":false}]})";
}

class NoteCatalogMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    host->notebooks = {"nb1", "nb2", "nb3", "shared", "revoked"};
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    o.note_catalog = host;
    core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
    ASSERT_TRUE(run(*core, core->vault_setup("pw")));
  }
  void share(const std::string& notebook, const std::string& role) {
    ASSERT_TRUE(run(*core, core->upsert_shared_notebook(notebook, role)));
  }
  row_store::Db& rows_db() {
    return std::dynamic_pointer_cast<row_store::RowStore>(*core->state()->require_row_store())->main();
  }
  int64_t rows_scalar(const std::string& sql) {
    auto st = rows_db().prepare(sql);
    EXPECT_TRUE(st && *st->step()) << sql;
    return *st->get_int(0);
  }
  morva::testing::TempDir dir;
  std::shared_ptr<FakeNoteHost> host = std::make_shared<FakeNoteHost>();
  std::shared_ptr<MorvaCore> core;
};

TEST_F(NoteCatalogMethods, LocalOpIsCommittedSealedAndReadBack) {
  auto applied = run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10)));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, R"({"duplicate":false,"changedNoteIds":["n1"],"generation":1})");
  EXPECT_EQ(rows_scalar("SELECT allowed FROM _morva_note_scopes WHERE notebook_id='nb1'"), 1);
  EXPECT_EQ(rows_scalar("SELECT count(*) FROM morva_note_outbox WHERE CAST(ciphertext AS TEXT) LIKE 'nb1|op-n1-10|{%'"),
            1);
  auto again = run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10)));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, R"({"duplicate":true,"changedNoteIds":[],"generation":1})");

  auto window = run(*core, core->note_catalog_window_json(R"({"surface":"ids","notebookId":"nb1","ids":["n1"]})"));
  ASSERT_TRUE(window) << window.error().message();
  EXPECT_NE(window->find(R"("title":"Hello")"), std::string::npos) << *window;

  auto trailing = run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10) + " x"));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message().rfind("serialization error: ", 0), 0u);
}

TEST_F(NoteCatalogMethods, RolesGateWritesAndRecordScopes) {
  share("shared", "viewer");
  share("revoked", "admin");
  const int sealed_before = host->sealed;
  struct Case {
    std::string notebook;
    std::string expected;
    std::optional<int64_t> scope;
  };
  const std::vector<Case> cases = {
      {"shared", "native row write denied for read-only collaborator", 1},
      {"revoked", "note catalog notebook role is unavailable or revoked", 0},
      {"elsewhere", "note catalog notebook is not present in the canonical structure", std::nullopt},
      {"  ", "notebook id is empty or exceeds its bound", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = run(*core, core->note_catalog_apply_local_json(op_json("n1", c.notebook, 10)));
    ASSERT_FALSE(r) << c.notebook;
    EXPECT_EQ(r.error().message(), c.expected) << c.notebook;
    const std::string scope_sql = "SELECT count(*) FROM _morva_note_scopes WHERE notebook_id='" + c.notebook + "'";
    EXPECT_EQ(rows_scalar(scope_sql), c.scope ? 1 : 0) << c.notebook;
    if (c.scope) {
      EXPECT_EQ(rows_scalar("SELECT allowed FROM _morva_note_scopes WHERE notebook_id='" + c.notebook + "'"),
                *c.scope);
    }
  }
  EXPECT_EQ(host->sealed, sealed_before + 1) << "only the viewer's op got as far as sealing";
  EXPECT_EQ(rows_scalar("SELECT count(*) FROM morva_note_registers"), 0);
  // A viewer still reads.
  auto read = run(*core, core->note_catalog_window_json(R"({"surface":"recents","notebookId":"shared"})"));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, R"({"notes":[],"nextCursor":null,"generation":0})");
  auto request = run(*core, core->note_catalog_window_json(R"({"surface":"recents","notebookId":"nb1","limit":0})"));
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().message(), "note catalog window limit must be 1...1000");
}

TEST_F(NoteCatalogMethods, DerivedIndexThroughTheCore) {
  ASSERT_TRUE(run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10, "Café"))));
  ASSERT_TRUE(run(*core, core->note_catalog_apply_local_json(op_json("n2", "nb1", 20, "Other"))));
  ASSERT_TRUE(run(*core, core->note_derived_upsert_json(
                             R"({"noteId":"n1","notebookId":"nb1","bodyText":"Grüße aus Zürich","backlinks":["n2"],)"
                             R"("references":[{"kind":"task","targetId":"t1"}]})")));
  auto hits = run(*core, core->note_derived_search_json("nb1", "zurich GRÜßE", 10));
  ASSERT_TRUE(hits) << hits.error().message();
  EXPECT_NE(hits->find(R"("noteId":"n1")"), std::string::npos) << *hits;
  auto links = run(*core, core->note_derived_backlinks_json("nb1", "n2", 10));
  ASSERT_TRUE(links);
  EXPECT_EQ(*links, R"([{"sourceNoteId":"n1","sourceTitle":"Café","targetNoteId":"n2"}])");
  auto refs = run(*core, core->note_derived_references_json("nb1", "task", "t1", 10));
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, R"([{"sourceNoteId":"n1","sourceTitle":"Café","targetId":"t1"}])");
  auto bad_kind = run(*core, core->note_derived_references_json("nb1", "Task", "t1", 10));
  ASSERT_FALSE(bad_kind);
  EXPECT_EQ(bad_kind.error().message(), "serialization error: unknown variant `Task`, expected `task` or `mention`");
  auto window = run(*core, core->note_catalog_window_json(R"({"surface":"ids","notebookId":"nb1","ids":["n1"]})"));
  ASSERT_TRUE(window);
  EXPECT_NE(window->find(R"("wordCount":3,"excerpt":"Grüße aus Zürich")"), std::string::npos) << *window;

  auto cleared = run(*core, core->note_derived_rebuild_clear_json("nb1"));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, R"({"notebookId":"nb1","cursorNoteId":null,"processedCount":0,"complete":false,)"
                      R"("cancelled":false,"generation":1})");
  auto batch = run(*core, core->note_derived_rebuild_batch_json(
                              R"({"notebookId":"nb1","batchId":"b1","projections":[{"noteId":"n2","notebookId":"nb1",)"
                              R"("bodyText":"x","backlinks":[],"references":[]}],"complete":true,"cancel":false})"));
  ASSERT_TRUE(batch) << batch.error().message();
  EXPECT_EQ(*batch, R"({"notebookId":"nb1","cursorNoteId":"n2","processedCount":1,"complete":true,)"
                    R"("cancelled":false,"generation":2})");
  ASSERT_TRUE(run(*core, core->note_derived_delete("n2", "nb1")));
  EXPECT_EQ(rows_scalar("SELECT count(*) FROM _morva_note_derived"), 0);
}

TEST_F(NoteCatalogMethods, MigrationStepsThroughTheCore) {
  auto state = run(*core, core->note_catalog_migration_state_json("nb1"));
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, R"({"notebookId":"nb1","phase":"legacy","preflight":null,"blockerReason":null,)"
                    R"("checkpoint":null,"evidence":null})");
  auto pre = run(*core, core->note_catalog_migration_preflight_json(
                            R"({"notebookId":"nb1","noteCount":1,"ambiguousScopeCount":0,"invalidParentCount":2,)"
                            R"("missingBodyKeyCount":0,"unsupportedLegacyCount":0})"));
  ASSERT_TRUE(pre) << pre.error().message();
  EXPECT_NE(pre->find(R"("blockerReason":"2 notes have an invalid or cross-notebook parent")"), std::string::npos);
  const auto advance = [&](const std::string& target, std::optional<std::string> evidence = std::nullopt) {
    auto r = run(*core, core->note_catalog_migration_advance_json("nb1", target, std::move(evidence)));
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(advance(R"("shadow")"),
            "relay error: note migration transition rejected: note migration preflight is blocked: 2 notes have an "
            "invalid or cross-notebook parent");
  ASSERT_TRUE(run(*core, core->note_catalog_migration_preflight_json(R"(["nb1",1,0,0,0,0])")));
  EXPECT_EQ(advance(R"({"shadow":null})"), "ok");
  EXPECT_EQ(advance(R"("Shadow")").rfind("serialization error: ", 0), 0u);
  EXPECT_EQ(advance(R"("dual")", "{}"),
            "caller-supplied note migration evidence is forbidden; use relay attestation");
  EXPECT_EQ(advance(R"("verified")"), "relay error: verified note migration requires relay attestation");
  auto batch = run(*core, core->note_catalog_migration_backfill_json(
                              R"({"notebookId":"nb1","batchId":"b1","ops":[)" + op_json("n1", "nb1", 5) +
                              R"(],"complete":true})"));
  ASSERT_TRUE(batch) << batch.error().message();
  EXPECT_NE(batch->find(R"("lastNoteId":"n1","noteCount":1)"), std::string::npos) << *batch;
  EXPECT_EQ(advance(R"("dual")"), "ok");
  EXPECT_EQ(advance(R"("native")"), "relay error: native note migration requires persisted verified evidence");
  auto dual = run(*core, core->note_catalog_migration_state_json("nb1"));
  ASSERT_TRUE(dual);
  EXPECT_NE(dual->find(R"("phase":"dual")"), std::string::npos);
}

TEST_F(NoteCatalogMethods, BridgeJournalThroughTheCore) {
  const std::string op = op_json("n1", "nb1", 10);
  std::string payload = "[";
  for (size_t i = 0; i < op.size(); ++i) payload += (i ? "," : "") + std::to_string(static_cast<uint8_t>(op[i]));
  payload += "]";
  const std::string hash = support::to_hex(support::sha256(support::as_bytes(op)));
  const std::string intent = R"({"opId":"b1","notebookId":"nb1","noteId":"n1","direction":"legacy_to_catalog",)"
                             R"("payload":)" + payload + R"(,"payloadHash":")" + hash +
                             R"(","legacyDone":false,"catalogDone":false})";
  ASSERT_TRUE(run(*core, core->note_bridge_upsert_json(intent)));
  auto claimed = run(*core, core->note_bridge_claim_json(10));
  ASSERT_TRUE(claimed);
  EXPECT_EQ(*claimed, "[" + intent + "]");
  struct Case {
    std::string request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"[]", "bridge catalog request must be an object"},
      {R"({"noteOp":{}})", "bridge catalog intent is required"},
      {R"({"intent":{}})", "bridge catalog noteOp is required"},
  };
  for (const auto& c : cases) {
    auto r = run(*core, core->note_bridge_apply_catalog_json(c.request));
    ASSERT_FALSE(r) << c.request;
    EXPECT_EQ(r.error().message(), c.expected);
  }
  auto applied = run(*core, core->note_bridge_apply_catalog_json(R"({"intent":)" + intent + R"(,"noteOp":)" + op + "}"));
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(*applied, R"({"duplicate":false,"changedNoteIds":["n1"],"generation":1})");
  auto early = run(*core, core->note_bridge_complete("b1"));
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early);
  ASSERT_TRUE(run(*core, core->note_bridge_mark_legacy_done("b1")));
  auto done = run(*core, core->note_bridge_complete("b1"));
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
}

TEST(NoteCatalogMethodsUnhosted, WithoutStructureNothingIsWritten) {
  morva::testing::TempDir dir;
  CoreOptions o;
  o.threads = 1;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  auto core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);
  auto locked = run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10)));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "vault locked");
  ASSERT_TRUE(run(*core, core->vault_setup("pw")));
  auto r = run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "structure doc not bootstrapped (call structure_bootstrap after unlock)");
  auto w = run(*core, core->note_catalog_window_json(R"({"surface":"recents","notebookId":"nb1"})"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "structure doc not bootstrapped (call structure_bootstrap after unlock)");
}

std::string move_json(const std::string& id, const std::string& note, const std::string& from, const std::string& to) {
  return R"({"version":1,"moveId":")" + id + R"(","noteId":")" + note + R"(","sourceNotebookId":")" + from +
         R"(","targetNotebookId":")" + to + R"(","targetParentId":null,"targetSortKey":"m0","actorPub":")" +
         std::string(64, 'c') + R"(","hlcWall":50,"hlcCounter":0})";
}

class NoteMoveMethods : public NoteCatalogMethods {
 protected:
  void SetUp() override {
    NoteCatalogMethods::SetUp();
    ASSERT_TRUE(run(*core, core->note_catalog_apply_local_json(op_json("n1", "nb1", 10))));
    ASSERT_TRUE(run(*core, core->note_catalog_notebook_role("nb2")));
    // The page's key change as the relay side makes it: prepared with the
    // room's epoch and carried to "local_rekeyed".
    host->transition = [this](const codecs::NoteMove& m, int64_t at) -> CoreResult<std::vector<std::string>> {
      auto& db = rows_db();
      EXPECT_TRUE(row_store::note_catalog::prepare_note_move(db, m, at, support::SystemClock::instance()));
      const auto& phases = row_store::note_catalog::kMoveEpochPhases;
      for (size_t i = 0; i + 2 < phases.size(); ++i) {
        EXPECT_TRUE(row_store::note_catalog::advance_note_move_epoch(db, m.moveId, phases[i], phases[i + 1], at,
                                                                     "blob", at + 1));
      }
      return std::vector<std::string>{"s2", "s1", "s2"};
    };
  }
  std::string ledger_phase(const std::string& move) {
    auto st = rows_db().prepare("SELECT epoch_phase FROM _morva_note_move_ledger WHERE move_id='" + move + "'");
    EXPECT_TRUE(st && *st->step());
    return *st->get_text(0);
  }
};

TEST_F(NoteMoveMethods, AMoveChangesThePageKeyAndQueuesOneCopyPerNotebookRoom) {
  auto moved = run(*core, core->note_catalog_move_json(move_json("m1", "n1", "nb1", "nb2")));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(*moved, R"({"duplicate":false,"changedNoteIds":["n1"],"generation":3})");
  EXPECT_EQ(host->calls, (std::vector<std::string>{"prepare m1", "transition m1 3", "sessions s1 s2", "reopen nb1",
                                                   "reopen nb2"}));
  EXPECT_EQ(ledger_phase("m1"), "catalog_applied");
  EXPECT_EQ(rows_scalar("SELECT count(*) FROM _morva_note_bindings WHERE note_id='n1' AND notebook_id='nb2'"), 1);
  for (const char* side : {"nb1|move:m1:source|{", "nb2|move:m1:target|{"}) {
    EXPECT_EQ(rows_scalar(std::string("SELECT count(*) FROM morva_note_outbox WHERE CAST(ciphertext AS TEXT) LIKE '") +
                          side + "%'"),
              1)
        << side;
  }
  // The start-up worker finds no unfinished move and asks both rooms to
  // deliver the copies still queued.
  host->calls.clear();
  auto resumed = run(*core, core->note_catalog_resume_moves_json(0));
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(*resumed, "[]");
  EXPECT_EQ(host->calls, (std::vector<std::string>{"reopen nb1"}));
  host->calls.clear();
  ASSERT_TRUE(run(*core, core->note_catalog_resume_moves_json(5000)));
  EXPECT_EQ(host->calls, (std::vector<std::string>{"reopen nb1", "reopen nb2"}));
}

TEST_F(NoteMoveMethods, RefusalsLeaveLedgerAndOutboxAsTheyWere) {
  share("shared", "editor");
  ASSERT_TRUE(run(*core, core->note_catalog_notebook_role("nb3")));
  ASSERT_TRUE(rows_db().exec("UPDATE _morva_note_scopes SET allowed=0 WHERE notebook_id='nb3'"));
  struct Case {
    std::string json;
    int64_t epoch;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"{", 3, "serialization error: "},
      {move_json("m1", "n1", "nb1", "shared"), 3, "cross-notebook body move requires relay ownership of both notebooks"},
      {move_json("m1", "n1", "nb1", "elsewhere"), 3, "note catalog notebook is not present in the canonical structure"},
      {move_json("m1", "nobody", "nb1", "nb2"), 3, "invalid row-store schema: note body key is unavailable"},
      {move_json("m1", "n1", "nb2", "nb1"), 3, "invalid row-store schema: note body scope is not currently authorized"},
      {move_json("m1", "n1", "nb1", "nb1"), 3, "invalid row-store schema: note move is invalid"},
      {move_json("m1", "n1", "nb1", "nb2"), -1, "relay error: relay returned invalid page key epoch"},
  };
  for (const auto& c : cases) {
    host->epoch = c.epoch;
    auto r = run(*core, core->note_catalog_move_json(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message().substr(0, c.expected.size()), c.expected) << c.json;
    EXPECT_EQ(rows_scalar("SELECT count(*) FROM _morva_note_move_ledger"), 0) << c.json;
    EXPECT_EQ(rows_scalar("SELECT count(*) FROM morva_note_outbox WHERE CAST(op_id AS TEXT) LIKE 'move:%'"), 0);
  }
}

TEST_F(NoteMoveMethods, ANoteMovedMeanwhileIsRekeyedWhereItIsAndItsMovesClosed) {
  host->on_prepare = [this](const codecs::NoteMove& m) {
    // Another move of the note has been prepared and has already bound it
    // to nb3 by the time the rooms are ready.
    auto other = m;
    other.moveId = "m-other";
    other.targetNotebookId = "nb3";
    ASSERT_TRUE(row_store::note_catalog::prepare_note_move(rows_db(), other, 7, support::SystemClock::instance()));
    ASSERT_TRUE(rows_db().exec("UPDATE _morva_note_bindings SET notebook_id='nb3' WHERE note_id='n1'"));
    ASSERT_TRUE(rows_db().exec("UPDATE morva_note_catalog SET notebook_id='nb3' WHERE note_id='n1'"));
  };
  auto r = run(*core, core->note_catalog_move_json(move_json("m1", "n1", "nb1", "nb2")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid row-store schema: note body scope is not currently authorized");
  EXPECT_EQ(host->calls, (std::vector<std::string>{"prepare m1", "rekey n1 nb3"}));
  EXPECT_EQ(ledger_phase("m-other"), "catalog_applied");
}

TEST_F(NoteMoveMethods, TheResumeWorkerRunsUnfinishedMovesInOrderAndStopsAtTheFirstFailure) {
  ASSERT_TRUE(run(*core, core->note_catalog_apply_local_json(op_json("n2", "nb1", 10))));
  auto prepare = [&](const std::string& id, const std::string& note) {
    auto m = codecs::from_json<codecs::NoteMove>(move_json(id, note, "nb1", "nb2"));
    ASSERT_TRUE(row_store::note_catalog::prepare_note_move(rows_db(), *m, 3, support::SystemClock::instance()));
  };
  prepare("m-b", "n1");
  prepare("m-a", "n2");
  ASSERT_TRUE(rows_db().exec("UPDATE _morva_note_move_ledger SET created_at=1"));
  host->transition = [](const codecs::NoteMove& m, int64_t) -> CoreResult<std::vector<std::string>> {
    return support::fail(CoreError::other("page key change failed for " + m.moveId));
  };
  auto failed = run(*core, core->note_catalog_resume_moves_json(10));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "page key change failed for m-a");
  EXPECT_EQ(host->calls, (std::vector<std::string>{"prepare m-a", "transition m-a 3"}));

  ASSERT_TRUE(rows_db().exec("UPDATE _morva_note_move_ledger SET actor_id=zeroblob(31) WHERE move_id='m-b'"));
  host->calls.clear();
  auto bad = run(*core, core->note_catalog_resume_moves_json(10));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid row-store schema: stored move actor has invalid length");
  EXPECT_TRUE(host->calls.empty());
}

}  // namespace
}  // namespace morva::ffi
