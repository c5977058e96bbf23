// libmorva_core.so as the application meets it: loaded with dlopen, checked
// at start-up, constructed, and its vault methods called through the
// exported functions with futures polled, completed and freed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testing/library_client.h"
#include "morva/relay/loopback/loopback_relay.h"

namespace {

using namespace morva_test;  // NOLINT: the client is the test's vocabulary

TEST(MorvaCoreLibrary, StartUpCheckAgreesWithTheInterfaceDescription) {
  EXPECT_EQ(lib().fn<uint32_t()>("ffi_morva_lib_contract_version")(), 26u);
#define MORVA_CHECKSUM(name, value, signature) \
  EXPECT_EQ(lib().fn<uint16_t()>(#name)(), value) << #name;
#include "core/ffi/interface_checksums.inc"
#undef MORVA_CHECKSUM
}

TEST(MorvaCoreLibrary, ExportsNothingButTheCallInterface) {
  std::string cmd = std::string("nm -D --defined-only ") + MORVA_TEST_LIBRARY + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) GTEST_SKIP() << "nm is not available";
  char line[512];
  int exported = 0;
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    std::string name = l.substr(l.find_last_of(' ') + 1);
    name.erase(name.find_last_not_of("\n") + 1);
    if (l.find(" T ") == std::string::npos && l.find(" D ") == std::string::npos && l.find(" B ") == std::string::npos)
      continue;
    ++exported;
    EXPECT_TRUE(name.rfind("morva_lib_", 0) == 0 || name.rfind("ffi_morva_lib_", 0) == 0)
        << name;
  }
  pclose(p);
  if (exported == 0) GTEST_SKIP() << "nm listed nothing";
  EXPECT_FALSE(lib().has("_ZN5morva3ffi12buffer_fromENSt6__spanIKhLm18446744073709551615EEE"));
}

class VaultDir {
 public:
  VaultDir() {
    char pattern[] = "/tmp/morva-ffi-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~VaultDir() { std::filesystem::remove_all(path_); }
  std::string db() const { return path_ + "/vault.sqlite3"; }

 private:
  std::string path_;
};

std::string call_text(const Core& core, const std::string& method, CallStatus* st) {
  return take_text(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>(method)(core.clone()), st));
}

void call_with_passphrase(const Core& core, const std::string& method, const std::string& passphrase,
                          CallStatus* st) {
  finish_void(core.method<uint64_t(void*, CallBuffer)>(method)(core.clone(), buffer(passphrase)), st);
}

TEST(MorvaCoreLibrary, VaultLifecycleThroughTheExportedFunctions) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  EXPECT_EQ(call_text(core, "vault_status", &st), "uninitialized");

  // Locked or absent vaults answer with their own error cases.
  finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("identity_pub_hex")(core.clone()), &st);
  ASSERT_NE(st.code, 0);
  Bytes first_error = take(st.error_buf);
  EXPECT_TRUE(first_error == be32(1) || first_error == be32(3)) << first_error.size();
  st = fresh();
  call_with_passphrase(core, "vault_unlock", "pw", &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(3));  // VaultNotInitialized

  st = fresh();
  call_with_passphrase(core, "vault_setup", "correct horse", &st);
  ASSERT_EQ(st.code, 0) << (st.code ? take_text(st.error_buf) : "");
  EXPECT_EQ(call_text(core, "vault_status", &st), "unlocked");
  std::string pub = call_text(core, "identity_pub_hex", &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(pub.size(), 64u);
  Bytes identity = take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("get_vault_identity")(core.clone()), &st));
  ASSERT_GE(identity.size(), 4u);
  EXPECT_EQ(identity.size(), 4u + ((size_t{identity[2]} << 8) | identity[3]));  // one nested string

  call_with_passphrase(core, "vault_setup", "again", &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(2));  // VaultAlreadyInitialized
  st = fresh();
  finish_void(core.method<uint64_t(void*, CallBuffer, CallBuffer)>("vault_setup_from_pairing")(
                  core.clone(), buffer(std::string("again")), buffer(std::string("morva://pair#x"))),
              &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(2));  // an initialised vault is never paired over

  st = fresh();
  finish_void(core.method<uint64_t(void*)>("vault_lock")(core.clone()), &st);
  EXPECT_EQ(st.code, 0);
  finish_void(core.method<uint64_t(void*)>("sync_stop")(core.clone()), &st);
  EXPECT_EQ(st.code, 0);
  call_with_passphrase(core, "vault_unlock", "wrong", &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), (Bytes{0, 0, 0, 4}));  // WrongPassphrase, nothing else
  st = fresh();
  call_with_passphrase(core, "vault_unlock", "correct horse", &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(call_text(core, "identity_pub_hex", &st), pub);
}

// Reads one nested string at `*at` and moves past it.
std::string read_nested(const Bytes& b, size_t* at) {
  size_t n = (size_t{b[*at]} << 24) | (size_t{b[*at + 1]} << 16) | (size_t{b[*at + 2]} << 8) | b[*at + 3];
  std::string s(b.begin() + static_cast<long>(*at + 4), b.begin() + static_cast<long>(*at + 4 + n));
  *at += 4 + n;
  return s;
}

TEST(MorvaCoreLibrary, StoredRecordsAndAttachmentsCrossInTheirForms) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);

  auto get_page = core.method<uint64_t(void*, CallBuffer)>("get_page_doc");
  EXPECT_EQ(take(finish<CallBuffer>("buffer", get_page(core.clone(), buffer(std::string("p1"))), &st)), Bytes{0});
  finish_void(core.method<uint64_t(void*, CallBuffer, CallBuffer)>("save_page_doc")(
                  core.clone(), buffer(std::string("p1")), buffer(std::string("{\"b\": 1, \"a\": 2}"))),
              &st);
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  EXPECT_EQ(take(finish<CallBuffer>("buffer", get_page(core.clone(), buffer(std::string("p1"))), &st)),
            cat({Bytes{1}, nested("{\"a\":2,\"b\":1}")}));

  finish_void(core.method<uint64_t(void*, CallBuffer, int64_t)>("set_applied_body_rev")(
                  core.clone(), buffer(std::string("room")), 7),
              &st);
  EXPECT_EQ(take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("get_applied_body_revs")(core.clone()), &st)),
            cat({be32(1), nested("room"), Bytes{0, 0, 0, 0, 0, 0, 0, 7}}));

  auto save = core.method<uint64_t(void*, CallBuffer, CallBuffer, CallBuffer, CallBuffer)>("save_attachment");
  Bytes meta = take(finish<CallBuffer>(
      "buffer",
      save(core.clone(), buffer(Bytes{0}), buffer(std::string("a.txt")), buffer(std::string("text/plain")),
           buffer(std::string("aGk="))),
      &st));
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  size_t at = 0;
  std::string id = read_nested(meta, &at);
  EXPECT_EQ(meta[at++], 0);  // no source page
  EXPECT_EQ(read_nested(meta, &at), "a.txt");
  EXPECT_EQ(read_nested(meta, &at), "text/plain");
  EXPECT_EQ(Bytes(meta.begin() + static_cast<long>(at), meta.begin() + static_cast<long>(at + 8)),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  at += 8;
  read_nested(meta, &at);  // created at
  EXPECT_EQ(meta[at++], 0);  // no folder
  EXPECT_EQ(at, meta.size());

  auto data = core.method<uint64_t(void*, CallBuffer)>("get_attachment_data");
  EXPECT_EQ(take(finish<CallBuffer>("buffer", data(core.clone(), buffer(id)), &st)), cat({be32(2), Bytes{'h', 'i'}}));
  auto folder = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("set_attachment_folder");
  finish_void(folder(core.clone(), buffer(id), buffer(Bytes{2})), &st);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(take_text(st.error_buf), "Failed to convert arg 'folder_id': unexpected tag byte for Option");
}

TEST(MorvaCoreLibrary, VersionHistoryCrossesInItsForms) {
  morva::relay::loopback::LoopbackRelay relay_server;
  VaultDir dir;
  Core core(dir.db(), relay_server.base());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  const std::string key = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";  // 32 bytes

  auto store = core.method<uint64_t(void*, CallBuffer, CallBuffer, CallBuffer, CallBuffer, CallBuffer,
                                    CallBuffer, CallBuffer)>("version_store");
  auto store_version = [&](const std::string& version, const std::string& kind, CallStatus* status) {
    return finish<int64_t>("i64",
                           store(core.clone(), buffer(std::string("p")), buffer(version), buffer(key),
                                 buffer(std::string("AAAA")), buffer(Bytes{0}), buffer(kind),
                                 buffer(cat({Bytes{1}, nested("label")}))),
                           status);
  };
  // The plaintext {"fmt":"morva-version-v1","update":"AAAA"} is 42 bytes.
  EXPECT_EQ(store_version("v1", "manual", &st), 42);
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  store_version("v2", "Manual", &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf),
            cat({be32(6), nested("encryption error: Versionshistorie: unbekannter Versions-Typ "
                                 "\u201eManual\u201c.")}));

  auto payload = core.method<uint64_t(void*, CallBuffer, CallBuffer, CallBuffer)>("version_payload");
  st = fresh();
  EXPECT_EQ(take(finish<CallBuffer>("buffer",
                                    payload(core.clone(), buffer(std::string("p")), buffer(std::string("v1")),
                                            buffer(key)),
                                    &st)),
            cat({nested("AAAA"), Bytes{0}}));
  // Not on this device: the page's room is asked, which this relay does not know.
  finish<CallBuffer>("buffer",
                     payload(core.clone(), buffer(std::string("p")), buffer(std::string("v2")), buffer(key)),
                     &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: relay returned 403 Forbidden: not a member")}));

  st = fresh();
  // Sync is off: nothing is uploaded and nothing fails.
  EXPECT_EQ(take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("version_sync_all")(core.clone()), &st)),
            cat({Bytes(8, 0), be32(0)}));
  auto gc = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("version_gc");
  EXPECT_EQ(finish<uint32_t>("u32", gc(core.clone(), buffer(std::string("p")), buffer(cat({be32(1), nested("v1")}))),
                             &st),
            0u);
  EXPECT_EQ(st.code, 0);
}

Bytes be64(uint64_t v) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// A shadowed database "Tasks" with one text property, in its nested form.
Bytes tasks_schema_bytes() {
  return cat({nested("db1"), Bytes{0}, nested("Tasks"), Bytes{0}, be64(1), be32(1) /* Shadow */, nested("db:db1"),
              be64(1000), be32(1),
              cat({nested("p_name"), nested("Name"), Bytes{0}, be32(1) /* Text */, be32(0), Bytes{0}}), be32(0)});
}

TEST(MorvaCoreLibrary, RowStoreMethodsCrossInTheirForms) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  auto catalog = core.method<uint64_t(void*, CallBuffer)>("row_store_catalog");
  finish<CallBuffer>("buffer", catalog(core.clone(), buffer(std::string("db1"))), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(1));  // VaultLocked before any vault is open
  st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(take(finish<CallBuffer>("buffer", catalog(core.clone(), buffer(std::string("db1"))), &st)),
            cat({nested("unavailable"), be32(0)}));

  const Bytes row = cat({nested("r1"), nested("db1"), nested("Title"), nested("a0"), be64(1), be64(2), Bytes{1},
                         be32(1), cat({nested("p_name"), be32(4) /* Text */, Bytes{1}, nested("Milk")})});
  finish_void(core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_reconcile_shadow")(
                  core.clone(), buffer(tasks_schema_bytes()), buffer(cat({be32(1), row}))),
              &st);
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  Bytes ready = take(finish<CallBuffer>("buffer", catalog(core.clone(), buffer(std::string("db1"))), &st));
  const Bytes head = cat({nested("ready"), be32(1), nested("db1"), nested("Tasks"), Bytes{1}});
  ASSERT_GT(ready.size(), head.size());
  EXPECT_EQ(Bytes(ready.begin(), ready.begin() + static_cast<long>(head.size())), head);

  // A shadowed database that no migration step has touched is Legacy.
  EXPECT_EQ(take(finish<CallBuffer>("buffer",
                                    core.method<uint64_t(void*, CallBuffer)>("row_store_migration_state")(
                                        core.clone(), buffer(std::string("db1"))),
                                    &st)),
            cat({nested("db1"), be32(1), Bytes{0}, Bytes{0}, Bytes{0}, Bytes{0}}));

  // A property count the catalog does not have is refused.
  const Bytes wrong = cat({nested("db1"), Bytes{0}, Bytes{0}, be64(1), be32(2), be64(0), be64(0), be32(0), be32(0),
                           be32(3)});
  finish<CallBuffer>("buffer",
                     core.method<uint64_t(void*, CallBuffer)>("row_store_migration_preflight")(core.clone(),
                                                                                              buffer(wrong)),
                     &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("invalid row-store schema: preflight property count does "
                                                     "not match persisted catalog")}));
  st = fresh();
  // The preflight of that database: one live property, a notebook, v3.
  const Bytes input = cat({nested("db1"), Bytes{1}, nested("nb"), Bytes{0}, be64(1), be32(1), be64(0), be64(0),
                           be32(0), be32(0), be32(3)});
  EXPECT_EQ(take(finish<CallBuffer>("buffer",
                                    core.method<uint64_t(void*, CallBuffer)>("row_store_migration_preflight")(
                                        core.clone(), buffer(input)),
                                    &st)),
            cat({nested("db1"), be32(2) /* Preflight */, Bytes{1},
                 cat({nested("db1"), Bytes{1}, nested("nb"), be64(1), be32(1), be64(0), be64(0), be32(0), be32(0),
                      be32(3), Bytes{1}, be32(0)}),
                 Bytes{0}, Bytes{0}, Bytes{0}}));
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);

  // Backfill batches cross in their form; a negative snapshot sequence is
  // refused, and a database still in Preflight takes no rows.
  auto backfill = core.method<uint64_t(void*, CallBuffer)>("row_store_migration_backfill");
  for (const auto& [seq, message] :
       {std::pair{cat({Bytes{1}, be64(~uint64_t{0})}), "invalid migration backfill batch"},
        std::pair{Bytes{0}, "backfill requires an eligible shadow migration"}}) {
    st = fresh();
    finish<CallBuffer>("buffer",
                       backfill(core.clone(), buffer(cat({nested("db1"), be64(1), seq, be32(1), row, Bytes{0}}))),
                       &st);
    ASSERT_EQ(st.code, 1);
    EXPECT_EQ(take(st.error_buf), cat({be32(6), nested(std::string("invalid row-store schema: ") + message)}));
  }
  st = fresh();

  // The phase moves one step at a time; the steps that need proofs refuse.
  auto advance = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_migration_advance");
  const Bytes gated = take(finish<CallBuffer>(
      "buffer", advance(core.clone(), buffer(std::string("db1")), buffer(be32(3) /* GatedV3 */)), &st));
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  const Bytes gated_head = cat({nested("db1"), be32(3)});
  EXPECT_EQ(Bytes(gated.begin(), gated.begin() + static_cast<long>(gated_head.size())), gated_head);
  const Bytes checkpoint = cat({Bytes{0}, be64(0), nested(std::string(64, 'a')), be64(1), Bytes{1}, be64(7), Bytes{1}});
  const std::pair<std::function<uint64_t()>, std::string> refused[] = {
      {[&] { return advance(core.clone(), buffer(std::string("db1")), buffer(be32(7) /* Native */)); },
       "migration transition gated_v3 -> native is not allowed"},
      {[&] {
         return core.method<uint64_t(void*, CallBuffer)>("row_store_migration_projection_checkpoint")(
             core.clone(), buffer(std::string("db1")));
       },
       "projection checkpoint requires the dual shadow migration"},
      {[&] {
         return core.method<uint64_t(void*, CallBuffer)>("row_store_migration_record_evidence")(
             core.clone(), buffer(cat({nested("db1"), checkpoint, checkpoint, Bytes{1}, Bytes{1}})));
       },
       "migration evidence requires the dual shadow phase"},
  };
  for (const auto& [call, message] : refused) {
    st = fresh();
    finish<CallBuffer>("buffer", call(), &st);
    ASSERT_EQ(st.code, 1) << message;
    EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("invalid row-store schema: " + message)}));
  }
  st = fresh();

  const Bytes stamp = cat({be64(5), nested("actor"), nested("op1")});
  const Bytes batch = cat({Bytes{0, 1}, nested("op1"), nested("db1"), be64(1), nested("actor"), be64(5), be32(1),
                           cat({nested("r1"), be32(1),
                                cat({nested("p_name"), cat({be32(4), Bytes{1}, nested("Oat milk")}), stamp}),
                                Bytes{0}})});
  auto apply = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_apply_local_batch");
  finish<CallBuffer>("buffer", apply(core.clone(), buffer(batch), buffer(be32(3) /* Viewer */)), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("native row write denied for read-only collaborator")}));
  st = fresh();
  finish<CallBuffer>("buffer", apply(core.clone(), buffer(batch), buffer(be32(1) /* Owner */)), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf),
            cat({be32(6), nested("invalid row-store schema: row operations require native storage or proven dual "
                                 "migration")}));
}

TEST(MorvaCoreLibrary, NoteCatalogAndDerivedIndexMethodsCrossInTheirForms) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  auto search = core.method<uint64_t(void*, CallBuffer, CallBuffer, uint32_t)>("note_derived_search_json");
  finish<CallBuffer>("buffer", search(core.clone(), buffer(std::string("nb1")), buffer(std::string("x")), 5), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(1));  // VaultLocked
  st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);

  // Text without a letter or digit answers at once, even without a scope.
  EXPECT_EQ(take_text(finish<CallBuffer>(
                "buffer", search(core.clone(), buffer(std::string("nb1")), buffer(std::string(" ?! ")), 5), &st)),
            "[]");
  ASSERT_EQ(st.code, 0);
  const std::string scope = "invalid row-store schema: derived note projection notebook scope is not authenticated";
  const auto expect_error = [&](uint64_t future, const std::string& message, bool is_void = false) {
    CallStatus s = fresh();
    if (is_void) {
      finish_void(future, &s);
    } else {
      finish<CallBuffer>("buffer", future, &s);
    }
    ASSERT_EQ(s.code, 1) << message;
    EXPECT_EQ(take(s.error_buf), cat({be32(6), nested(message)}));
  };
  expect_error(search(core.clone(), buffer(std::string("nb1")), buffer(std::string("café")), 5), scope);
  expect_error(search(core.clone(), buffer(std::string("nb1")), buffer(std::string("café")), 0),
               "SQL query limit exceeded: note search limit must be 1...1000");
  expect_error(core.method<uint64_t(void*, CallBuffer, CallBuffer, uint32_t)>("note_derived_backlinks_json")(
                   core.clone(), buffer(std::string("nb1")), buffer(std::string("n1")), 5),
               scope);
  expect_error(core.method<uint64_t(void*, CallBuffer, CallBuffer, CallBuffer, uint32_t)>(
                   "note_derived_references_json")(core.clone(), buffer(std::string("nb1")),
                                                   buffer(std::string("Task")), buffer(std::string("t")), 5),
               "serialization error: unknown variant `Task`, expected `task` or `mention`");
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_derived_upsert_json")(
                   core.clone(), buffer(std::string(R"({"noteId":"n1","notebookId":"nb1","bodyText":"",)"
                                                    R"("backlinks":[],"references":[]})"))),
               scope, true);
  expect_error(core.method<uint64_t(void*, CallBuffer, CallBuffer)>("note_derived_delete")(
                   core.clone(), buffer(std::string("n1")), buffer(std::string("a\tb"))),
               "invalid row-store schema: invalid notebook id", true);
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_derived_rebuild_clear_json")(
                   core.clone(), buffer(std::string("nb1"))),
               scope);
  {
    CallStatus s = fresh();
    finish<CallBuffer>("buffer",
                       core.method<uint64_t(void*, CallBuffer)>("note_derived_rebuild_batch_json")(
                           core.clone(), buffer(std::string("{\"notebookId\":1}"))),
                       &s);
    ASSERT_EQ(s.code, 1);
    EXPECT_EQ(take_text(s.error_buf).find("serialization error: "), 8u);
  }
  // Without structure documents no notebook has a role: nothing is written.
  const std::string no_structure = "structure doc not bootstrapped (call structure_bootstrap after unlock)";
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_catalog_window_json")(
                   core.clone(), buffer(std::string(R"({"surface":"recents","notebookId":"nb1"})"))),
               no_structure);
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_catalog_window_json")(
                   core.clone(), buffer(std::string(R"({"surface":"recents","notebookId":"a b"})"))),
               "invalid note catalog notebookId");
  const std::string op =
      R"({"version":1,"opId":"o1","notebookId":"nb1","noteId":"n1","actorPub":")" + std::string(64, 'a') +
      R"(","hlcWall":1,"hlcCounter":0,"fields":[{"fieldId":"title","value":{"kind":"text","value":"t"},)"
      R"("tombstone":false}]})";
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_catalog_apply_local_json")(core.clone(), buffer(op)),
               no_structure);
  // Moves: the roles come first, and the start-up worker has nothing to
  // finish on a fresh vault.
  const std::string move =
      R"({"version":1,"moveId":"m1","noteId":"n1","sourceNotebookId":"nb1","targetNotebookId":"nb2",)"
      R"("targetParentId":null,"targetSortKey":"a0","actorPub":")" + std::string(64, 'c') +
      R"(","hlcWall":1,"hlcCounter":0})";
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_catalog_move_json")(core.clone(), buffer(move)),
               no_structure);
  {
    CallStatus s = fresh();
    finish<CallBuffer>("buffer",
                       core.method<uint64_t(void*, CallBuffer)>("note_catalog_move_json")(
                           core.clone(), buffer(std::string(R"({"version":1})"))),
                       &s);
    ASSERT_EQ(s.code, 1);
    EXPECT_EQ(take_text(s.error_buf).find("serialization error: missing field `moveId`"), 8u);
  }
  EXPECT_EQ(take_text(finish<CallBuffer>("buffer",
                                         core.method<uint64_t(void*, uint32_t)>("note_catalog_resume_moves_json")(
                                             core.clone(), 0),
                                         &st)),
            "[]");
  ASSERT_EQ(st.code, 0);

  // The migration record needs no structure documents.
  auto advance = core.method<uint64_t(void*, CallBuffer, CallBuffer, CallBuffer)>(
      "note_catalog_migration_advance_json");
  expect_error(advance(core.clone(), buffer(std::string("nb1")), buffer(std::string("\"shadow\"")), buffer(Bytes{0})),
               "relay error: note migration transition rejected: note migration preflight is required");
  EXPECT_EQ(take_text(finish<CallBuffer>(
                "buffer",
                core.method<uint64_t(void*, CallBuffer)>("note_catalog_migration_preflight_json")(
                    core.clone(), buffer(std::string(R"({"notebookId":"nb1","noteCount":0,"ambiguousScopeCount":0,)"
                                                     R"("invalidParentCount":0,"missingBodyKeyCount":0,)"
                                                     R"("unsupportedLegacyCount":0})"))),
                &st)),
            R"({"notebookId":"nb1","phase":"legacy","preflight":{"notebookId":"nb1","noteCount":0,)"
            R"("nativeEligible":true,"reasons":[]},"blockerReason":null,"checkpoint":null,"evidence":null})");
  ASSERT_EQ(st.code, 0);
  EXPECT_NE(take_text(finish<CallBuffer>("buffer",
                                         advance(core.clone(), buffer(std::string("nb1")),
                                                 buffer(std::string("\"shadow\"")), buffer(Bytes{0})),
                                         &st))
                .find(R"("phase":"shadow")"),
            std::string::npos);
  EXPECT_NE(take_text(finish<CallBuffer>("buffer",
                                         core.method<uint64_t(void*, CallBuffer)>("note_catalog_migration_backfill_json")(
                                             core.clone(), buffer(std::string(R"({"notebookId":"nb1","batchId":"b",)"
                                                                              R"("ops":[],"complete":true})"))),
                                         &st))
                .find(R"("noteCount":0)"),
            std::string::npos);
  EXPECT_NE(take_text(finish<CallBuffer>("buffer",
                                         core.method<uint64_t(void*, CallBuffer)>("note_catalog_migration_state_json")(
                                             core.clone(), buffer(std::string("nb1"))),
                                         &st))
                .find(R"("complete":true)"),
            std::string::npos);
  ASSERT_EQ(st.code, 0);

  // The bridge journal: nothing to claim, unknown ids are no error, and the
  // catalog half needs the notebook's role.
  EXPECT_EQ(take_text(finish<CallBuffer>("buffer", core.method<uint64_t(void*, uint32_t)>("note_bridge_claim_json")(
                                                       core.clone(), 0),
                                         &st)),
            "[]");
  finish_void(core.method<uint64_t(void*, CallBuffer)>("note_bridge_mark_legacy_done")(core.clone(),
                                                                                         buffer(std::string("x"))),
              &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(finish<int8_t>("i8",
                           core.method<uint64_t(void*, CallBuffer)>("note_bridge_complete")(core.clone(),
                                                                                            buffer(std::string("x"))),
                           &st),
            0);
  ASSERT_EQ(st.code, 0);
  expect_error(core.method<uint64_t(void*, CallBuffer)>("note_bridge_upsert_json")(
                   core.clone(), buffer(std::string(R"({"opId":"b","notebookId":"nb1","noteId":"n",)"
                                                    R"("direction":"legacy_to_catalog","payload":[1],)"
                                                    R"("payloadHash":"00","legacyDone":false,"catalogDone":false})"))),
               "invalid row-store schema: bridge payload or hash is invalid", true);
}

TEST(MorvaCoreLibrary, AnUnopenableStoreFailsConstructionWithItsError) {
  CallStatus st = fresh();
  void* none = lib().fn<void*(CallBuffer, CallBuffer, CallStatus*)>("morva_lib_fn_constructor_morvacore_new")(
      buffer(std::string("/nonexistent-dir/for/sure/vault.sqlite3")), buffer(std::string()), &st);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(st.code, 1);
  Bytes e = take(st.error_buf);
  ASSERT_GE(e.size(), 8u);
  EXPECT_EQ(Bytes(e.begin(), e.begin() + 4), be32(6));
  std::string message(e.begin() + 8, e.end());
  EXPECT_EQ(message.rfind("database error: ", 0), 0u) << message;
}

TEST(MorvaCoreLibrary, ConstructionNeverWritesTheRelayUrlIntoTheEnvironment) {
  VaultDir dir;
  setenv("MORVA_RELAY_URL", "https://before", 1);
  auto construct = lib().fn<void*(CallBuffer, CallBuffer, CallStatus*)>("morva_lib_fn_constructor_morvacore_new");
  auto release = lib().fn<void(void*, CallStatus*)>("morva_lib_fn_free_morvacore");
  CallStatus st = fresh();
  void* core = construct(buffer(dir.db()), buffer(std::string("https://relay.example")), &st);
  ASSERT_NE(core, nullptr);
  EXPECT_STREQ(getenv("MORVA_RELAY_URL"), "https://before");
  release(core, &st);
  EXPECT_EQ(st.code, 0);
  unsetenv("MORVA_RELAY_URL");
}

TEST(MorvaCoreLibrary, OnlyMethodsWithBodiesHaveEntryPoints) {
  EXPECT_TRUE(lib().has("morva_lib_fn_method_morvacore_vault_status"));
  EXPECT_FALSE(lib().has("morva_lib_fn_method_morvacore_structure_bootstrap"));
  EXPECT_TRUE(lib().has("morva_lib_checksum_method_morvacore_structure_bootstrap"));
}

TEST(MorvaCoreLibrary, RelayMethodsCrossWithTheirTexts) {
  morva::relay::loopback::LoopbackRelay relay_server;
  VaultDir dir;
  Core core(dir.db(), relay_server.base());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);

  finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("relay_create_device_link")(core.clone()), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf),
            cat({be32(6), nested("relay error: vault sync is not enabled \xE2\x80\x94 enable sync before pairing")}));
  st = fresh();
  finish_void(core.method<uint64_t(void*, CallBuffer)>("relay_finish_device_link")(core.clone(),
                                                                                   buffer(std::string("vault:x"))),
              &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: not a pair room")}));
  EXPECT_TRUE(relay_server.requests().empty());

  st = fresh();
  finish<CallBuffer>("buffer",
                     core.method<uint64_t(void*, CallBuffer)>("relay_list_room_members")(core.clone(),
                                                                                        buffer(std::string("nb:x"))),
                     &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: relay returned 404 Not Found: no such room")}));
  EXPECT_EQ(relay_server.requests().size(), 1u);
}

TEST(MorvaCoreLibrary, RoomBlobAndPageRelayMethodsCross) {
  morva::relay::loopback::LoopbackRelay relay_server;
  VaultDir dir;
  Core core(dir.db(), relay_server.base());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  // The code and, for an error, its text.
  const auto outcome = [&](uint64_t future, bool is_void) {
    CallStatus s = fresh();
    if (is_void) {
      finish_void(future, &s);
    } else {
      take(finish<CallBuffer>("buffer", future, &s));
    }
    std::string text;
    if (s.code == 1) {
      const Bytes err = take(s.error_buf);
      if (err.size() > 8) text.assign(err.begin() + 8, err.end());
    }
    return std::pair<int, std::string>(s.code, text);
  };
  const auto str = [](const char* t) { return buffer(std::string(t)); };
  using M1 = uint64_t(void*, CallBuffer);
  using M2 = uint64_t(void*, CallBuffer, CallBuffer);
  using M3 = uint64_t(void*, CallBuffer, CallBuffer, CallBuffer);
  struct Case {
    const char* name;
    std::function<uint64_t()> call;
    bool is_void;
    std::pair<int, std::string> want;
  };
  const Case cases[] = {
      {"relay_set_member_role", [&] { return core.method<M3>("relay_set_member_role")(core.clone(), str("nb:x"), str("aa"), str("editor")); },
       true, {1, "relay error: relay returned 404 Not Found: no such room"}},
      {"relay_remove_member", [&] { return core.method<M2>("relay_remove_member")(core.clone(), str("nb:x"), str("aa")); },
       true, {1, "relay error: relay returned 404 Not Found: no such room"}},
      {"relay_put_blob", [&] { return core.method<M3>("relay_put_blob")(core.clone(), str("nb:x"), str("b1"), str("AA==")); },
       true, {1, "relay error: relay returned 403 Forbidden: not a member"}},
      {"relay_get_blob", [&] { return core.method<M2>("relay_get_blob")(core.clone(), str("nb:x"), str("b1")); },
       false, {1, "relay error: relay returned 403 Forbidden: not a member"}},
      {"relay_page_session", [&] { return core.method<M1>("relay_page_session")(core.clone(), str("p-none")); },
       false, {1, "relay error: relay returned 403 Forbidden: not a member"}},
      {"relay_page_key", [&] { return core.method<M1>("relay_page_key")(core.clone(), str("p-none")); },
       false, {1, "relay error: relay returned 403 Forbidden: not a member"}},
      {"relay_note_session", [&] { return core.method<M1>("relay_note_session")(core.clone(), str("p-none")); },
       false, {1, "relay error: note is not shared (no content key)"}},
      {"relay_grant_page_room", [&] { return core.method<M1>("relay_grant_page_room")(core.clone(), str("p-none")); },
       true, {1, "relay error: room grant returned 404 Not Found"}},
      {"relay_share_page_under_notebook",
       [&] { return core.method<M2>("relay_share_page_under_notebook")(core.clone(), str("p-none"), str("nb-none")); },
       true, {1, "relay error: notebook nb-none is not shared"}},
      {"relay_sync_attachments", [&] { return core.method<M1>("relay_sync_attachments")(core.clone(), str("p-none")); },
       true, {0, ""}},
      {"note_bridge_apply_catalog_json",
       [&] { return core.method<M1>("note_bridge_apply_catalog_json")(core.clone(), str("{}")); },
       false, {1, "bridge catalog intent is required"}},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.call(), c.is_void), c.want) << c.name;
}

TEST(MorvaCoreLibrary, SharingSchemaGateAndAttestationMethodsCross) {
  morva::relay::loopback::LoopbackRelay relay_server;
  VaultDir dir;
  Core core(dir.db(), relay_server.base());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  using M1 = uint64_t(void*, CallBuffer);
  const auto call = [&](const char* name, const char* arg) {
    CallStatus s = fresh();
    Bytes out = take(finish<CallBuffer>("buffer", core.method<M1>(name)(core.clone(), buffer(std::string(arg))), &s));
    return s.code == 0 ? std::pair<int, Bytes>(0, out) : std::pair<int, Bytes>(s.code, take(s.error_buf));
  };
  const auto other = [](const std::string& text) { return std::pair<int, Bytes>(1, cat({be32(6), nested(text)})); };

  // Refusals made here, before any request.
  EXPECT_EQ(call("relay_activate_structure_schema_v3_gate", "vault:v"),
            other("relay error: structure schema gate requires an nb:, db:, or notes: room"));
  EXPECT_EQ(call("relay_activate_note_catalog_schema_v4_gate", "  "),
            other("note catalog schema gate requires a notebook id"));
  EXPECT_EQ(call("row_store_migration_attest_projection", " "),
            other("relay error: row migration database id is required"));
  EXPECT_EQ(call("row_store_migration_attest_projection", "db1"),
            other("relay error: row migration checkpoint unavailable: invalid row-store schema: database db1 is not "
                  "reconciled"));
  EXPECT_TRUE(relay_server.requests().empty());

  // Notebook sharing: nothing shared yet, a room the relay does not know,
  // and a link that does not read.
  st = fresh();
  EXPECT_EQ(take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("relay_list_shared_notebooks")(core.clone()),
                                    &st)),
            be32(0));
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(call("relay_accept_notebook_invite", "https://example.org/invite"),
            other("relay error: not a morva invite link"));
  st = fresh();
  finish<CallBuffer>("buffer",
                     core.method<uint64_t(void*, CallBuffer, CallBuffer)>("relay_share_notebook")(
                         core.clone(), buffer(std::string("n1")), buffer(std::string("editor"))),
                     &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: relay returned 404 Not Found: no such room")}));
  st = fresh();
  EXPECT_EQ(take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("relay_list_shared_notes")(core.clone()),
                                    &st)),
            be32(0));
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(call("relay_refresh_notebook_role", "n1"), other("relay error: relay returned 404 Not Found: no such room"));
  EXPECT_EQ(call("relay_refresh_note_role", "p1"), other("relay error: relay returned 404 Not Found: no such room"));
  relay_server.inject({"GET", "/rooms/nb%3An1/members", {}, 403, "not a member", 0, 1});
  EXPECT_EQ(call("relay_refresh_notebook_role", "n1"), std::pair(0, Bytes{0})) << "refused, and no sharing row";

  // The relay's answers, refused and accepted, in their record forms.
  EXPECT_EQ(call("relay_activate_structure_schema_v3_gate", "db:d"),
            other("relay error: relay returned 404 Not Found: no such room"));
  relay_server.inject({"POST", "/rooms/db%3Ad/schema-gate", {}, 200,
                       "{\"roomId\":\"db:d\",\"minimumSchemaVersion\":4,\"activatedAt\":17,\"disconnectedSockets\":0}",
                       0, 1});
  EXPECT_EQ(call("relay_activate_structure_schema_v3_gate", "db:d"),
            std::pair(0, cat({nested("db:d"), be64(4), be64(17), be64(0)})));
  relay_server.inject({"POST", "/rooms/notes%3An/schema-gate", {}, 200,
                       "{\"roomId\":\"notes:n\",\"minimumSchemaVersion\":5,\"activatedAt\":9,\"disconnectedSockets\":2}",
                       0, 1});
  EXPECT_EQ(call("relay_activate_note_catalog_schema_v4_gate", "n"),
            std::pair(0, cat({nested("notes:n"), be64(5), be64(9), be64(2)})));
  relay_server.inject({"POST", "/rooms/nb%3An/task-schema-gate", {}, 200,
                       "{\"roomId\":\"nb:n\",\"minimumSchemaVersion\":2,\"activatedAt\":1,\"disconnectedSockets\":5}",
                       0, 1});
  EXPECT_EQ(call("relay_activate_task_schema_v2_gate", "n"),
            std::pair(0, cat({nested("n"), nested("nb:n"), be64(2), be64(1), be64(5)})));
}

TEST(MorvaCoreLibrary, VaultRegistrationAndSessionsCrossInTheirForms) {
  morva::relay::loopback::LoopbackRelay relay_server;
  VaultDir dir;
  Core core(dir.db(), relay_server.base());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);

  st = fresh();
  finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("relay_vault_session")(core.clone()), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: vault sync is not enabled")}));

  st = fresh();
  std::string room = call_text(core, "relay_register_vault", &st);
  ASSERT_EQ(st.code, 0);
  EXPECT_TRUE(room.starts_with("vault:")) << room;

  st = fresh();
  Bytes session = take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("relay_vault_session")(core.clone()), &st));
  ASSERT_EQ(st.code, 0);
  size_t at = 0;
  std::string ws_url = read_nested(session, &at);
  std::string token = read_nested(session, &at);
  std::string vk = read_nested(session, &at);
  EXPECT_EQ(read_nested(session, &at), room);
  EXPECT_EQ(at, session.size());
  EXPECT_TRUE(ws_url.starts_with("ws://127.0.0.1:")) << ws_url;
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(vk.size(), 44u);

  // One room asked twice: one token in the map, keyed by the room id.
  st = fresh();
  Bytes tokens = take(finish<CallBuffer>(
      "buffer",
      core.method<uint64_t(void*, CallBuffer)>("relay_batch_tokens")(core.clone(),
                                                                      buffer(cat({be32(2), nested(room), nested(room)}))),
      &st));
  ASSERT_EQ(st.code, 0);
  ASSERT_GE(tokens.size(), 4u);
  EXPECT_EQ(Bytes(tokens.begin(), tokens.begin() + 4), be32(1));
  at = 4;
  EXPECT_EQ(read_nested(tokens, &at), room);

  // Key rolls: a notebook that is not shared has nothing to sync, and one
  // without a key has nothing to roll; neither sends anything.
  size_t sent = relay_server.requests().size();
  st = fresh();
  finish_void(core.method<uint64_t(void*, CallBuffer)>("relay_sync_notebook")(core.clone(), buffer(std::string("n1"))),
              &st);
  EXPECT_EQ(st.code, 0);
  st = fresh();
  finish_void(
      core.method<uint64_t(void*, CallBuffer)>("relay_rotate_notebook_key")(core.clone(), buffer(std::string("n1"))),
      &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("relay error: notebook has no key locally")}));
  EXPECT_EQ(relay_server.requests().size(), sent);

  // A grant backfill: a count and the pages that failed.
  st = fresh();
  Bytes grants = take(finish<CallBuffer>(
      "buffer",
      core.method<uint64_t(void*, CallBuffer)>("relay_grant_page_rooms")(core.clone(),
                                                                          buffer(cat({be32(1), nested("p1")}))),
      &st));
  ASSERT_EQ(st.code, 0);
  EXPECT_EQ(grants, cat({Bytes{0, 0, 0, 0, 0, 0, 0, 1}, be32(0)}));

  st = fresh();
  EXPECT_EQ(take(finish<CallBuffer>(
                "buffer", core.method<uint64_t(void*)>("relay_sync_all_attachments")(core.clone()), &st)),
            cat({Bytes(8, 0), be32(0)}));
  EXPECT_EQ(st.code, 0);
}

TEST(MorvaCoreLibrary, RowWindowAndSqlMethodsCrossInTheirForms) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  auto cancel = core.method<void(void*, CallBuffer, CallStatus*)>("row_store_cancel_query");
  cancel(core.clone(), buffer(std::string("q")), &st);
  ASSERT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(1)) << "VaultLocked before any vault is open";
  st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  cancel(core.clone(), buffer(std::string("q")), &st);
  EXPECT_EQ(st.code, 0) << "nothing runs under that id: no failure";

  // Failures come back as Other with the row store's text.
  auto other = [&](uint64_t future, const std::string& suffix) {
    st = fresh();
    if (suffix == "u64") {
      finish<uint64_t>(suffix, future, &st);
    } else {
      finish<CallBuffer>(suffix, future, &st);
    }
    EXPECT_EQ(st.code, 1);
    Bytes e = take(st.error_buf);
    EXPECT_EQ(Bytes(e.begin(), e.begin() + 4), be32(6));
    size_t at = 4;
    return read_nested(e, &at);
  };
  const Bytes none{0};
  EXPECT_EQ(other(core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_page_count")(
                      core.clone(), buffer(std::string("db1")), buffer(none)),
                  "u64"),
            "invalid row-store schema: database db1 is not reconciled");
  EXPECT_EQ(other(core.method<uint64_t(void*, CallBuffer, CallBuffer, uint32_t, CallBuffer)>("row_store_page_window")(
                      core.clone(), buffer(std::string("db1")), buffer(none), 1001, buffer(none)),
                  "buffer"),
            "SQL query limit exceeded: row window limit exceeds 1000");
  auto json = core.method<uint64_t(void*, CallBuffer)>("row_store_page_window_json");
  EXPECT_EQ(other(json(core.clone(), buffer(std::string(R"({"databaseId":"db1","direction":"forward","limit":0,)"
                                                        R"("includeTotalCount":false,"propertyIds":[],"sorts":[],)"
                                                        R"("filter":{}})"))),
                  "buffer"),
            "row filter node must contain exactly one of filter or group");
  EXPECT_EQ(other(json(core.clone(), buffer(std::string(R"({"databaseId":" ","direction":"forward","limit":0,)"
                                                        R"("includeTotalCount":false,"propertyIds":[],"sorts":[]})"))),
                  "buffer"),
            "invalid row-store schema: row window database id is required");

  // One query: its columns, one row, no revisions, then the elapsed time.
  auto sql = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_sql_query");
  st = fresh();
  Bytes result = take(finish<CallBuffer>(
      "buffer",
      sql(core.clone(), buffer(std::string("q1")), buffer(cat({nested("SELECT 1 AS one, NULL"), be32(0), be32(0)}))),
      &st));
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  const Bytes head = cat({be32(2), nested("one"), Bytes{0}, nested("NULL"), Bytes{0}, be32(1), be32(2),
                          nested("integer"), Bytes{1}, nested("1"), nested("null"), Bytes{0}, Bytes{0}});
  ASSERT_EQ(result.size(), head.size() + 8 + 8);
  EXPECT_EQ(Bytes(result.begin(), result.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(Bytes(result.end() - 8, result.end()), cat({be32(0), be32(0)}));
  EXPECT_EQ(other(sql(core.clone(), buffer(std::string("q1")),
                      buffer(cat({nested("DELETE FROM notes"), be32(0), be32(0)}))),
                  "buffer"),
            "SQL query rejected: only SELECT or WITH ... SELECT is allowed");
  EXPECT_EQ(take(finish<CallBuffer>("buffer",
                                    core.method<uint64_t(void*, CallBuffer)>("row_store_explain_query_plan")(
                                        core.clone(), buffer(std::string("SELECT 1"))),
                                    &st)),
            cat({be32(1), nested("SCAN CONSTANT ROW")}));

  // Saved queries: save, rename, list, delete.
  st = fresh();
  Bytes saved = take(finish<CallBuffer>(
      "buffer",
      core.method<uint64_t(void*, CallBuffer)>("row_store_save_query")(
          core.clone(), buffer(cat({Bytes{1}, nested("s1"), Bytes{1}, nested("db1"), nested(" All "),
                                    nested("SELECT 1")}))),
      &st));
  ASSERT_EQ(st.code, 0) << take_text(st.error_buf);
  const Bytes saved_head = cat({nested("s1"), Bytes{1}, nested("db1"), nested("All"), nested("SELECT 1")});
  ASSERT_EQ(saved.size(), saved_head.size() + 16);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<long>(saved_head.size())), saved_head);
  Bytes renamed = take(finish<CallBuffer>("buffer",
                                          core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_rename_query")(
                                              core.clone(), buffer(std::string("s1")), buffer(std::string("Mine"))),
                                          &st));
  const Bytes renamed_head = cat({nested("s1"), Bytes{1}, nested("db1"), nested("Mine")});
  EXPECT_EQ(Bytes(renamed.begin(), renamed.begin() + static_cast<long>(renamed_head.size())), renamed_head);
  auto list = core.method<uint64_t(void*, CallBuffer)>("row_store_list_saved_queries");
  Bytes listed = take(finish<CallBuffer>("buffer", list(core.clone(), buffer(std::string("db1"))), &st));
  EXPECT_EQ(Bytes(listed.begin(), listed.begin() + 4), be32(1));
  finish_void(core.method<uint64_t(void*, CallBuffer)>("row_store_delete_query")(core.clone(),
                                                                                 buffer(std::string("s1"))),
              &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(take(finish<CallBuffer>("buffer", list(core.clone(), buffer(std::string("db1"))), &st)), be32(0));
}

}  // namespace

TEST(MorvaCoreLibrary, CachedRolesRoomClosesAndTheSyncSwitchWorkWhileLocked) {
  VaultDir dir;
  Core core(dir.db());
  CallStatus st = fresh();
  call_with_passphrase(core, "vault_setup", "pw", &st);
  ASSERT_EQ(st.code, 0);
  auto two = [&](const char* name) { return core.method<uint64_t(void*, CallBuffer, CallBuffer)>(name); };
  finish_void(two("upsert_shared_notebook")(core.clone(), buffer(std::string("nb1")), buffer(std::string("viewer"))),
              &st);
  finish_void(two("upsert_shared_note")(core.clone(), buffer(std::string("p1")), buffer(std::string("editor"))), &st);
  ASSERT_EQ(st.code, 0);
  finish_void(core.method<uint64_t(void*)>("vault_lock")(core.clone()), &st);
  ASSERT_EQ(st.code, 0);

  auto role = [&](const char* method, const std::string& id) {
    Bytes out = take(finish<CallBuffer>("buffer", core.method<uint64_t(void*, CallBuffer)>(method)(core.clone(), buffer(id)),
                                        &st));
    EXPECT_EQ(st.code, 0) << method;
    return out;
  };
  EXPECT_EQ(role("notebook_role_local", "nb1"), cat({Bytes{1}, nested("viewer")}));
  EXPECT_EQ(role("notebook_role_local", "nb2"), Bytes{0});
  EXPECT_EQ(role("note_role_local", "p1"), cat({Bytes{1}, nested("editor")}));
  EXPECT_EQ(role("note_role_local", "P1"), Bytes{0});  // ids compare byte for byte

  // Nothing runs, so closing is a no-op that succeeds, also twice.
  for (const char* close : {"close_database_row_room", "close_database_row_room", "close_note_catalog_room"}) {
    finish_void(core.method<uint64_t(void*, CallBuffer)>(close)(core.clone(), buffer(std::string("x"))), &st);
    EXPECT_EQ(st.code, 0) << close;
  }
  finish_void(core.method<uint64_t(void*)>("sync_disable")(core.clone()), &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(finish<int8_t>("i8", core.method<uint64_t(void*)>("sync_enabled")(core.clone()), &st), 0);
  EXPECT_EQ(st.code, 0);
}
