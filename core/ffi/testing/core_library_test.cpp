// libmorva_core.so as the application meets it: loaded with dlopen, checked
// at start-up, constructed, and its vault methods called through the
// exported functions with futures polled, completed and freed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/ffi/testing/library_client.h"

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

TEST(MorvaCoreLibrary, OnlyMethodsWithBodiesHaveEntryPoints) {
  EXPECT_TRUE(lib().has("morva_lib_fn_method_morvacore_vault_status"));
  EXPECT_FALSE(lib().has("morva_lib_fn_method_morvacore_structure_bootstrap"));
  EXPECT_TRUE(lib().has("morva_lib_checksum_method_morvacore_structure_bootstrap"));
}

}  // namespace
