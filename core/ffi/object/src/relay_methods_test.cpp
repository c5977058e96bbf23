#include <gtest/gtest.h>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/pairing.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/run.h"
#include "morva/relay/testing/run_io.h"

namespace morva::ffi {
namespace {

using testing::run;

class DeviceLinkTest : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core(const char* file, const std::string& relay_base) {
    CoreOptions o;
    o.threads = 2;
    o.keychain = std::make_shared<crypto::MemoryKeychain>();
    o.relay = std::make_shared<relay::HttpsRelayClient>(relay_base,
                                                        relay::HttpOptions{std::chrono::seconds(5)});
    auto c = MorvaCore::create(dir.file(file), relay_base, o);
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  static void enable_sync(MorvaCore& core) {
    run(core, [&]() -> boost::asio::awaitable<void> {
      auto store = co_await core.state()->lock_store();
      EXPECT_TRUE(storage::set_vault_sync_enabled(store.conn(), true));
    }());
  }

  morva::testing::TempDir dir;
  relay::loopback::LoopbackRelay relay_server;
};

TEST_F(DeviceLinkTest, SecondCorePairsFromTheCodeThroughTheRelay) {
  auto first = make_core("a.sqlite3", relay_server.base());
  ASSERT_TRUE(run(*first, first->vault_setup("first passphrase")));

  auto off = run(*first, first->relay_create_device_link());
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "relay error: vault sync is not enabled \xE2\x80\x94 enable sync before pairing");
  EXPECT_TRUE(relay_server.requests().empty());

  enable_sync(*first);
  auto link = run(*first, first->relay_create_device_link());
  ASSERT_TRUE(link) << link.error().message();
  EXPECT_TRUE(link->room_id.starts_with("pair:"));

  // The second core is configured for another relay: the code's one counts.
  auto second = make_core("b.sqlite3", std::string(relay::kDiscardBase));
  auto paired = run(*second, second->vault_setup_from_pairing("second passphrase", link->code));
  ASSERT_TRUE(paired) << paired.error().message();
  EXPECT_EQ(*run(*second, second->identity_pub_hex()), *run(*first, first->identity_pub_hex()));
  EXPECT_EQ(run(*second, second->get_vault_identity())->vault_id, run(*first, first->get_vault_identity())->vault_id);
  EXPECT_EQ(*second->state()->vault_key(), *first->state()->vault_key());

  // The code admits one device only, and after finishing nothing is left.
  auto third = make_core("c.sqlite3", std::string(relay::kDiscardBase));
  auto again = run(*third, third->vault_setup_from_pairing("third passphrase", link->code));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message().find(link->code), std::string::npos);
  EXPECT_FALSE(third->state()->vault_key());

  auto not_pair = run(*first, first->relay_finish_device_link("vault:x"));
  ASSERT_FALSE(not_pair);
  EXPECT_EQ(not_pair.error().message(), "relay error: not a pair room");
  std::string sealed = *relay_server.blob(link->room_id, "pair-bundle");
  ASSERT_TRUE(run(*first, first->relay_finish_device_link(link->room_id)));
  EXPECT_NE(*relay_server.blob(link->room_id, "pair-bundle"), sealed);
}

TEST_F(DeviceLinkTest, LockedVaultSendsNothing) {
  auto core = make_core("a.sqlite3", relay_server.base());
  auto link = run(*core, core->relay_create_device_link());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(), "vault locked");
  auto finish = run(*core, core->relay_finish_device_link("pair:x"));
  ASSERT_FALSE(finish);
  EXPECT_TRUE(relay_server.requests().empty());
}

TEST_F(DeviceLinkTest, MembersAndRolesThroughTheCore) {
  auto core = make_core("a.sqlite3", relay_server.base());
  ASSERT_TRUE(run(*core, core->vault_setup("passphrase")));
  const auto owner = *relay::require_identity(*core->state());
  const auto guest = relay::SigningIdentity::from_seed(crypto::random_key());
  relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
  auto sync = [&](auto task) { return relay::testing::run(std::move(task)); };
  ASSERT_TRUE(sync(relay::register_room(http, relay_server.base(), "nb:n1", owner)));
  auto invite = sync(relay::create_invite(http, relay_server.base(), "nb:n1", owner, "viewer"));
  ASSERT_TRUE(invite);
  ASSERT_TRUE(sync(relay::claim_invite(http, relay_server.base(), "nb:n1", invite->inviteId, invite->claimCode, guest)));

  auto members = run(*core, core->relay_list_room_members("nb:n1"));
  ASSERT_TRUE(members) << members.error().message();
  ASSERT_EQ(members->size(), 2u);
  for (const auto& m : *members) {
    EXPECT_EQ(m.is_self, m.pub_hex == owner.pub_hex);
    EXPECT_EQ(m.is_owner, m.pub_hex == owner.pub_hex);
    EXPECT_EQ(m.role, m.is_owner ? "owner" : "viewer");
  }
  auto guest_role = [&] {
    for (const auto& m : relay_server.members("nb:n1"))
      if (m.pub == guest.pub_hex) return m.role;
    return std::string("gone");
  };
  // Anything but exactly "editor" is sent as "viewer".
  ASSERT_TRUE(run(*core, core->relay_set_member_role("nb:n1", guest.pub_hex, "editor")));
  EXPECT_EQ(guest_role(), "editor");
  ASSERT_TRUE(run(*core, core->relay_set_member_role("nb:n1", guest.pub_hex, "Editor")));
  EXPECT_EQ(guest_role(), "viewer");
  ASSERT_TRUE(run(*core, core->relay_remove_member("nb:n1", guest.pub_hex)));
  EXPECT_EQ(guest_role(), "gone");
  auto again = run(*core, core->relay_remove_member("nb:n1", guest.pub_hex));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "relay error: relay refused the request");
  auto foreign = run(*core, core->relay_list_room_members("nb:other"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "relay error: relay returned 404 Not Found: no such room");
}

TEST_F(DeviceLinkTest, BlobsOfARoomThroughTheCore) {
  auto core = make_core("a.sqlite3", relay_server.base());
  auto locked = run(*core, core->relay_get_blob("nb:n1", "b"));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "vault locked");
  ASSERT_TRUE(run(*core, core->vault_setup("passphrase")));
  relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
  ASSERT_TRUE(relay::testing::run(
      relay::register_room(http, relay_server.base(), "nb:n1", *relay::require_identity(*core->state()))));

  ASSERT_TRUE(run(*core, core->relay_put_blob("nb:n1", "snap/1", "not base64 at all")));
  EXPECT_EQ(relay_server.blob("nb:n1", "snap/1"), "not base64 at all");
  EXPECT_EQ(*run(*core, core->relay_get_blob("nb:n1", "snap/1")), "not base64 at all");
  auto missing = run(*core, core->relay_get_blob("nb:n1", "other"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found");
  relay_server.inject(relay::loopback::Fault{"GET", "/rooms/", {}, 403, "nope", 0, 1});
  auto refused = run(*core, core->relay_get_blob("nb:n1", "snap/1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: blob fetch returned 403 Forbidden");
}

}  // namespace
}  // namespace morva::ffi
