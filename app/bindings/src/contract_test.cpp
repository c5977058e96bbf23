// The bindings against the real libmorva_core.so, loaded as the application
// loads it: the start-up check agrees with the built core, and every method
// whose body exists answers through its generated wrapper with the values
// and errors the application relies on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testing/await.h"

namespace morva::app::bindings {
namespace {

using namespace std::chrono_literals;

class VaultDir {
 public:
  VaultDir() {
    char pattern[] = "/tmp/morva-bindings-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~VaultDir() { std::filesystem::remove_all(path_); }
  std::string db() const { return path_ + "/vault.sqlite3"; }

 private:
  std::string path_;
};

std::shared_ptr<CoreLibrary> core_library() {
  static std::shared_ptr<CoreLibrary> lib = [] {
    setenv("MORVA_DISABLE_KEYCHAIN", "1", 1);
    auto opened = CoreLibrary::open(MORVA_CORE_LIBRARY);
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return std::shared_ptr<CoreLibrary>();
    }
    return *opened;
  }();
  return lib;
}

class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core_library());
    auto made = MorvaCore::create(core_library(), CallContext{background_, app_, 30s}, dir_.db(), "");
    ASSERT_TRUE(made) << describe(made.error());
    core_ = *made;
  }
  void TearDown() override { core_.reset(); }

  template <class T>
  CallResult<T> run(CoreCall<T> call) {
    std::optional<CallResult<T>> out;
    testing::await_into(std::move(call), &out);
    for (int i = 0; i < 20000 && !out; ++i) {
      app_->run_pending();
      if (!out) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(out.has_value()) << "the call never finished";
    if (!out) return support::fail(CallError(binding_error(BindingErrorKind::kTimedOut)));
    return std::move(*out);
  }

  template <class T>
  T ok(CoreCall<T> call) {
    auto r = run(std::move(call));
    EXPECT_TRUE(r) << describe(r.error());
    if constexpr (!std::is_void_v<T>) return r ? std::move(*r) : T{};
  }

  template <class T>
  std::string error_of(CoreCall<T> call) {
    auto r = run(std::move(call));
    return r ? "no error" : describe(r.error());
  }

  void set_up_vault() { ok(core_->vault_setup(SecretText("correct horse"))); }

  VaultDir dir_;
  std::shared_ptr<ThreadPoolExecutor> background_ = std::make_shared<ThreadPoolExecutor>(2);
  std::shared_ptr<ManualExecutor> app_ = std::make_shared<ManualExecutor>();
  std::shared_ptr<MorvaCore> core_;
};

const std::string kE = "morva::app::bindings::MorvaError.";

TEST(CoreContract, TheStartUpCheckAgreesWithTheBuiltCore) {
  ASSERT_TRUE(core_library());
  EXPECT_EQ(core_library()->check_interface(), InterfaceCheckResult::kPassed);
}

TEST(CoreContract, AnUnopenableVaultFailsConstructionWithTheCoresError) {
  auto pool = std::make_shared<ThreadPoolExecutor>(1);
  auto made = MorvaCore::create(core_library(), CallContext{pool, pool, 1s}, "/nonexistent-dir/for/sure/v.sqlite3", "");
  ASSERT_FALSE(made);
  const auto* e = std::get_if<MorvaError>(&made.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, MorvaError::Kind::kOther);
  EXPECT_EQ(e->message.rfind("database error: ", 0), 0u) << e->message;
}

TEST_F(ContractTest, VaultSetUpLockAndUnlock) {
  EXPECT_EQ(ok(core_->vault_status()), "uninitialized");
  EXPECT_EQ(error_of(core_->vault_unlock(SecretText("pw"))), kE + "VaultNotInitialized");
  set_up_vault();
  EXPECT_EQ(ok(core_->vault_status()), "unlocked");
  const std::string pub = ok(core_->identity_pub_hex());
  EXPECT_EQ(pub.size(), 64u);
  EXPECT_FALSE(ok(core_->get_vault_identity()).vault_id.empty());
  EXPECT_EQ(error_of(core_->vault_setup(SecretText("again"))), kE + "VaultAlreadyInitialized");
  EXPECT_EQ(error_of(core_->vault_setup_from_pairing(SecretText("again"), SecretText("morva://pair#x"))),
            kE + "VaultAlreadyInitialized");

  ok(core_->vault_lock());
  ok(core_->sync_stop());
  EXPECT_EQ(ok(core_->vault_status()), "locked");
  EXPECT_EQ(error_of(core_->identity_pub_hex()), kE + "VaultLocked");
  EXPECT_EQ(error_of(core_->vault_unlock(SecretText("wrong"))), kE + "WrongPassphrase");
  ok(core_->vault_unlock(SecretText("correct horse")));
  EXPECT_EQ(ok(core_->identity_pub_hex()), pub);
}

TEST_F(ContractTest, StoredPageDocumentsAndVaultWideTexts) {
  set_up_vault();
  EXPECT_EQ(ok(core_->get_page_doc("p1")), std::nullopt);
  ok(core_->save_page_doc("p1", "{\"b\": 1, \"a\": 2}"));
  EXPECT_EQ(ok(core_->get_page_doc("p1")), std::optional<std::string>("{\"a\":2,\"b\":1}"));
  EXPECT_EQ(error_of(core_->save_page_doc("p1", "{")).rfind(kE + "Other(message: \"serialization error: ", 0), 0u);

  ok(core_->set_applied_body_rev("room", 7));
  ok(core_->set_applied_body_rev("room", -2));
  EXPECT_EQ(ok(core_->get_applied_body_revs()), (std::map<std::string, int64_t>{{"room", -2}}));

  EXPECT_EQ(ok(core_->get_structure_doc()), std::nullopt);
  ok(core_->save_structure_doc("{\"fmt\":\"x\"}"));
  EXPECT_EQ(ok(core_->get_structure_doc()), std::optional<std::string>("{\"fmt\":\"x\"}"));
  EXPECT_EQ(ok(core_->local_extras()), std::nullopt);
  ok(core_->save_local_extras("{}"));
  EXPECT_EQ(ok(core_->local_extras()), std::optional<std::string>("{}"));
  ok(core_->save_search_index(""));
  EXPECT_EQ(ok(core_->get_search_index()), std::optional<std::string>(""));
}

TEST_F(ContractTest, Attachments) {
  set_up_vault();
  const AttachmentMeta meta = ok(core_->save_attachment(std::nullopt, "a.txt", "text/plain", "aGk="));
  EXPECT_EQ(meta.name, "a.txt");
  EXPECT_EQ(meta.size, 2);
  EXPECT_EQ(meta.source_page_id, std::nullopt);
  EXPECT_EQ(ok(core_->get_attachment_data(meta.id)), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(ok(core_->get_attachment_meta(meta.id)), meta);
  EXPECT_EQ(ok(core_->list_all_attachments()), std::vector<AttachmentMeta>{meta});

  ok(core_->rename_attachment(meta.id, "b.txt"));
  ok(core_->set_attachment_folder(meta.id, std::string("f1")));
  const AttachmentMeta moved = ok(core_->get_attachment_meta(meta.id));
  EXPECT_EQ(moved.name, "b.txt");
  EXPECT_EQ(moved.folder_id, std::optional<std::string>("f1"));

  ok(core_->register_remote_attachment("remote", "r.pdf", "application/pdf", 10, "2026-01-01", std::nullopt));
  EXPECT_EQ(ok(core_->list_all_attachments()).size(), 2u);
  const AttachmentMeta on_page = ok(core_->save_attachment(std::string("page-1"), "c.txt", "text/plain", ""));
  EXPECT_EQ(on_page.size, 0);
  EXPECT_EQ(ok(core_->list_attachments("page-1")), std::vector<AttachmentMeta>{on_page});
  EXPECT_TRUE(ok(core_->list_attachments("page-2")).empty());
  ok(core_->delete_attachment(meta.id));
  EXPECT_EQ(error_of(core_->get_attachment_meta(meta.id)), kE + "NotFound");
}

TEST_F(ContractTest, ResourceKeysAndSharedRecords) {
  set_up_vault();
  EXPECT_TRUE(ok(core_->list_page_resource_key_ids()).empty());
  EXPECT_EQ(ok(core_->delete_resource_keys("pages", {})), 0u);
  EXPECT_EQ(error_of(core_->delete_resource_keys("notebooks", {"a"})),
            kE + "Other(message: \"encryption error: delete_resource_keys: only the 'pages' namespace is eligible "
                 "for GC\")");
  EXPECT_EQ(error_of(core_->upsert_resource_key("pages", "p", "%%")).rfind(kE + "Other(message: \"base64 decode error: ", 0),
            0u);
  ok(core_->upsert_shared_notebook("nb", "editor"));
  ok(core_->upsert_shared_note("pg", "viewer"));
}

TEST_F(ContractTest, VersionHistory) {
  set_up_vault();
  const SecretText key("AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=");  // 32 bytes
  // The plaintext {"fmt":"morva-version-v1","update":"AAAA"} is 42 bytes.
  EXPECT_EQ(ok(core_->version_store("p", "v1", key, "AAAA", std::nullopt, "manual", std::string("label"))), 42);
  EXPECT_EQ(error_of(core_->version_store("p", "v2", key, "AAAA", std::nullopt, "Manual", std::nullopt)),
            kE + "Other(message: \"encryption error: Versionshistorie: unbekannter Versions-Typ "
                 "\u201eManual\u201c.\")");
  EXPECT_EQ(ok(core_->version_payload("p", "v1", key)), (VersionPayload{"AAAA", std::nullopt}));
  // Not on this device: the relay is asked, which a test process never reaches.
  EXPECT_EQ(error_of(core_->version_payload("p", "v2", key)).rfind(kE + "Other(message: \"relay error: http: ", 0), 0u);
  EXPECT_EQ(ok(core_->version_sync_all()), (AttachmentBackfillResult{0, {}}));
  EXPECT_EQ(ok(core_->version_gc("p", {"v1"})), 0u);
}

TEST_F(ContractTest, AMethodWithoutABodyFailsInTheBindings) {
  auto r = run(core_->structure_bootstrap());
  ASSERT_FALSE(r);
  const auto* e = std::get_if<BindingError>(&r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, BindingErrorKind::kMissingExport);
}

TEST_F(ContractTest, ManyCallsInFlightAtOnce) {
  set_up_vault();
  std::vector<std::optional<CallResult<std::string>>> out(32);
  for (auto& o : out) testing::await_into(core_->vault_status(), &o);
  for (int i = 0; i < 20000; ++i) {
    app_->run_pending();
    bool all = true;
    for (auto& o : out) all = all && o.has_value();
    if (all) break;
    std::this_thread::sleep_for(1ms);
  }
  for (auto& o : out) {
    ASSERT_TRUE(o.has_value());
    ASSERT_TRUE(*o);
    EXPECT_EQ(**o, "unlocked");
  }
  EXPECT_EQ(detail::parked_continuations(), 0u);
}

}  // namespace
}  // namespace morva::app::bindings
