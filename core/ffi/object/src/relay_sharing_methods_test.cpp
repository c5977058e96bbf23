// Sharing a notebook and accepting its invite link through the core
// object, between cores that meet at the loopback relay.
#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/relay/client/invite_link.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/testing/run_io.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/shared_records.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/relay_core.h"

namespace morva::ffi {
namespace {

using relay::loopback::Fault;
using testing::run;

class NotebookSharing : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core(bool with_structure = true) {
    dirs.push_back(std::make_unique<morva::testing::TempDir>());
    CoreOptions o;
    if (with_structure) {
      o.place_joined_notebook = [this](std::string notebook_id) -> boost::asio::awaitable<CoreResult<void>> {
        placed.push_back(std::move(notebook_id));
        co_return CoreResult<void>();
      };
    }
    return testing::unlocked_relay_core(dirs.back()->file("vault.sqlite3"), relay_server, std::move(o));
  }
  void exec(MorvaCore& core, const std::string& sql) {
    ASSERT_TRUE(testing::with_store(core, [&](sqlite::Connection& c) { return c.exec(sql).has_value(); })) << sql;
  }
  int64_t count(MorvaCore& core, const std::string& sql) {
    return testing::with_store(core, [&](sqlite::Connection& c) {
      auto st = c.prepare(sql);
      return st && *st->step() ? *st->get_int64(0) : -1;
    });
  }
  std::optional<std::string> role(MorvaCore& core, const std::string& notebook_id) {
    return testing::with_store(core, [&](sqlite::Connection& c) { return *storage::shared_notebook_role(c, notebook_id); });
  }
  crypto::Key stored_key(MorvaCore& core, const std::string& notebook_id) {
    return testing::with_store(core, [&](sqlite::Connection& c) {
      auto row = *storage::get_resource_key(c, "notebooks", notebook_id);
      return *crypto::unwrap_content_key(*core.state()->vault_key(), "notebooks", notebook_id, *row);
    });
  }
  // The owner's notebook room with two live pages and a deleted one.
  std::shared_ptr<MorvaCore> owner_with_pages() {
    auto owner = make_core();
    auto id = *relay::require_identity(*owner->state());
    relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
    EXPECT_TRUE(relay::testing::run(relay::register_room(http, relay_server.base(), "nb:n1", id)));
    for (const char* page : {"p1", "p2", "p3"}) {
      EXPECT_TRUE(run(*owner, owner->save_page_doc(page, R"({"text":"x"})")));
    }
    exec(*owner, "UPDATE pages SET notebook_id = 'n1'");
    exec(*owner, "UPDATE pages SET deleted_at = 1 WHERE id = 'p3'");
    return owner;
  }

  std::vector<std::unique_ptr<morva::testing::TempDir>> dirs;
  relay::loopback::LoopbackRelay relay_server;
  std::vector<std::string> placed;
};

TEST_F(NotebookSharing, OwnerSharesAndAnInviteeJoinsWithTheSameKey) {
  auto owner = owner_with_pages();
  EXPECT_TRUE(run(*owner, owner->relay_list_shared_notebooks())->empty());

  auto first = run(*owner, owner->relay_share_notebook("n1", "Editor"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->link.starts_with("morva://invite#"));
  EXPECT_EQ(support::base64_decode(first->wrapped_key_b64)->size(), 72u);
  EXPECT_EQ(role(*owner, "n1"), "owner");
  EXPECT_EQ(count(*owner, "SELECT count(*) FROM shared_notes WHERE role = 'editor'"), 2);
  EXPECT_EQ(relay_server.parent("p1"), "nb:n1");
  EXPECT_EQ(relay_server.parent("p2"), "nb:n1");
  EXPECT_FALSE(relay_server.parent("p3")) << "a deleted page is not shared";

  // Sharing again: a new link, the same key, one list entry.
  auto second = run(*owner, owner->relay_share_notebook("n1", "editor"));
  ASSERT_TRUE(second);
  EXPECT_NE(second->link, first->link);
  EXPECT_EQ(second->wrapped_key_b64, first->wrapped_key_b64);
  EXPECT_EQ(*run(*owner, owner->relay_list_shared_notebooks()), std::vector<std::string>{"n1"});

  // "Editor" is not "editor": the first link admits a viewer.
  auto invitee = make_core();
  auto joined = run(*invitee, invitee->relay_accept_notebook_invite(first->link));
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->notebook_id, "n1");
  EXPECT_EQ(joined->role, "viewer");
  EXPECT_EQ(support::base64_decode(joined->wrapped_key_b64)->size(), 72u);
  EXPECT_EQ(stored_key(*invitee, "n1"), stored_key(*owner, "n1"));
  EXPECT_EQ(role(*invitee, "n1"), "viewer");
  EXPECT_EQ(count(*invitee, "SELECT count(*) FROM notebooks WHERE id = 'n1' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(placed, std::vector<std::string>{"n1"});
  EXPECT_TRUE(relay_server.x_pub("nb:n1", relay::require_identity(*invitee->state())->pub_hex));

  // Joining again through the editor link changes only the role.
  auto again = run(*invitee, invitee->relay_accept_notebook_invite(second->link));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->role, "viewer") << "a member keeps the role it has at the relay";
  EXPECT_EQ(again->wrapped_key_b64, joined->wrapped_key_b64);
  EXPECT_EQ(count(*invitee, "SELECT count(*) FROM notebooks"), 1);
}

TEST_F(NotebookSharing, RefusedJoinsWriteNothing) {
  auto owner = owner_with_pages();
  auto shared = run(*owner, owner->relay_share_notebook("n1", "editor"));
  ASSERT_TRUE(shared);
  auto invitee = make_core();
  const auto rows = [&] {
    return count(*invitee, "SELECT (SELECT count(*) FROM resource_keys WHERE resource_type = 'notebooks') + "
                           "(SELECT count(*) FROM notebooks) + (SELECT count(*) FROM shared_notebooks)");
  };

  // A relay that answers the claim with "ok": false admitted nobody.
  relay_server.inject(Fault{"POST", "/rooms/nb%3An1/claims", {}, 200, "{\"ok\":false,\"role\":\"editor\"}", 0, 1});
  auto refused = run(*invitee, invitee->relay_accept_notebook_invite(shared->link));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: invite claim was refused");
  relay_server.inject(Fault{"POST", "/rooms/nb%3An1/claims", {}, 403, "invite refused", 0, 1});
  EXPECT_EQ(run(*invitee, invitee->relay_accept_notebook_invite(shared->link)).error().message(),
            "relay error: relay returned 403 Forbidden: invite refused");
  EXPECT_EQ(rows(), 0);

  // A link that is not a notebook's is refused before the claim.
  auto page_link = relay::build_invite_link("p1", "i", "c", crypto::random_key());
  size_t sent = relay_server.requests().size();
  auto not_notebook = run(*invitee, invitee->relay_accept_notebook_invite(*page_link));
  ASSERT_FALSE(not_notebook);
  EXPECT_EQ(not_notebook.error().message(), "relay error: not a notebook invite link");
  auto garbled = run(*invitee, invitee->relay_accept_notebook_invite("morva://invite#not-a-payload"));
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().message().find("not-a-payload"), std::string::npos);
  EXPECT_EQ(relay_server.requests().size(), sent);
  EXPECT_EQ(rows(), 0);
}

TEST_F(NotebookSharing, WithoutStructureDocumentsTheJoinStaysRecorded) {
  auto owner = owner_with_pages();
  auto shared = run(*owner, owner->relay_share_notebook("n1", "editor"));
  ASSERT_TRUE(shared);
  auto invitee = make_core(/*with_structure=*/false);
  auto joined = run(*invitee, invitee->relay_accept_notebook_invite(shared->link));
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "structure doc not bootstrapped (call structure_bootstrap after unlock)");
  EXPECT_EQ(role(*invitee, "n1"), "editor");
  EXPECT_EQ(stored_key(*invitee, "n1"), stored_key(*owner, "n1"));
}

TEST_F(NotebookSharing, OwnRolesFollowTheMemberLists) {
  auto owner = owner_with_pages();
  auto shared = run(*owner, owner->relay_share_notebook("n1", "viewer"));
  ASSERT_TRUE(shared);
  auto invitee = make_core();
  ASSERT_TRUE(run(*invitee, invitee->relay_accept_notebook_invite(shared->link)));
  const std::string invitee_pub = relay::require_identity(*invitee->state())->pub_hex;
  using Role = std::optional<std::string>;

  EXPECT_EQ(*run(*owner, owner->relay_refresh_notebook_role("n1")), Role("owner"));
  EXPECT_EQ(*run(*invitee, invitee->relay_refresh_notebook_role("n1")), Role("viewer"));
  ASSERT_TRUE(run(*owner, owner->relay_set_member_role("nb:n1", invitee_pub, "editor")));
  EXPECT_EQ(*run(*invitee, invitee->relay_refresh_notebook_role("n1")), Role("editor"));
  EXPECT_EQ(role(*invitee, "n1"), "editor");

  // A failure that is not the relay's refusal changes nothing.
  relay_server.inject(Fault{"GET", "/rooms/nb%3An1/members", {}, 500, "busy", 0, 1});
  auto failed = run(*invitee, invitee->relay_refresh_notebook_role("n1"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "relay error: relay returned 500 Internal Server Error: busy");
  EXPECT_EQ(role(*invitee, "n1"), "editor");

  // Removed: the relay refuses the list, and the local row says so.
  ASSERT_TRUE(run(*owner, owner->relay_remove_member("nb:n1", invitee_pub)));
  EXPECT_EQ(*run(*invitee, invitee->relay_refresh_notebook_role("n1")), Role("revoked"));
  EXPECT_EQ(role(*invitee, "n1"), "revoked");
  auto stranger = make_core();
  EXPECT_EQ(*run(*stranger, stranger->relay_refresh_notebook_role("n1")), Role());
  EXPECT_EQ(role(*stranger, "n1"), Role());

  // Notes: the owner of a page room counts as an editor; a refused list is
  // an error, not "no role".
  EXPECT_EQ(*run(*owner, owner->relay_list_shared_notes()), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(*run(*owner, owner->relay_refresh_note_role("p1")), Role("editor"));
  auto refused = run(*invitee, invitee->relay_refresh_note_role("p1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: relay returned 403 Forbidden: not a member");
  EXPECT_TRUE(run(*invitee, invitee->relay_list_shared_notes())->empty());
}

TEST_F(NotebookSharing, LockedVaultSharesNothing) {
  auto core = make_core();
  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_EQ(run(*core, core->relay_share_notebook("n1", "editor")).error().message(), "vault locked");
  EXPECT_EQ(run(*core, core->relay_accept_notebook_invite("morva://invite#x")).error().message(), "vault locked");
  EXPECT_TRUE(relay_server.requests().empty());
}

}  // namespace
}  // namespace morva::ffi
