#include <gtest/gtest.h>

#include "morva/commands/version_payload.h"
#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;

// The relay plugged into the core object is the one version history asks:
// a version that is not on this device comes from the page's room and is
// kept, still sealed, so the next read needs no relay.
TEST(VersionMethods, PayloadsComeFromTheConfiguredRelayAndAreCached) {
  morva::testing::TempDir dir;
  auto relay = std::make_shared<commands::InMemoryVersionRelay>();
  CoreOptions o;
  o.threads = 2;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  o.version_relay = relay;
  auto core = *MorvaCore::create(dir.file("vault.sqlite3"), "", o);

  const crypto::Key key = crypto::random_key();
  const std::string key_b64 = support::base64_encode(key.view());
  auto plain = commands::versions::build_payload("AAAA", std::string(R"({"title":"t"})"));
  ASSERT_TRUE(plain);
  relay->put("page", "ver-remote", *commands::versions::seal_payload(key, "remote", *plain));

  for (int read = 0; read < 2; ++read) {
    auto got = run(*core, core->version_payload("page", "remote", key_b64));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->update_b64, "AAAA");
    EXPECT_EQ(got->meta_json, R"({"title":"t"})");
  }
  EXPECT_EQ(relay->gets(), 1);

  auto wrong = run(*core, core->version_payload("page", "remote", support::base64_encode(
                                                                      crypto::random_key().view())));
  EXPECT_EQ(wrong.error().message().rfind("encryption error: ", 0), 0u) << wrong.error().message();
  EXPECT_EQ(*run(*core, core->version_gc("page", {})), 0u);
}

}  // namespace
}  // namespace morva::ffi
