#include <gtest/gtest.h>

#include "morva/crypto/keychain.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/grants.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/shared_records.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/relay_core.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using relay::loopback::Fault;
using testing::run;

class GrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = testing::unlocked_relay_core(dir.file("a.sqlite3"), relay_server);
    ASSERT_TRUE(core);
  }
  template <class Fn>
  auto with_store(Fn fn) {
    return testing::with_store(*core, std::move(fn));
  }
  void suspend(const std::string& page) {
    ASSERT_TRUE(with_store([&](sqlite::Connection& c) {
      return storage::write_pending_page_scope_rekey(c, storage::PendingPageScopeRekey{page, std::nullopt, "x"})
          .has_value();
    }));
  }
  size_t grant_requests() {
    size_t n = 0;
    for (const auto& r : relay_server.requests()) n += r.ends_with("/grants");
    return n;
  }

  morva::testing::TempDir dir;
  relay::loopback::LoopbackRelay relay_server;
  std::shared_ptr<MorvaCore> core;
};

TEST_F(GrantTest, BackfillGoesOnPastFailedPages) {
  auto empty = run(*core, core->relay_grant_page_rooms({}));
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->granted, 0u);
  EXPECT_TRUE(empty->failed.empty());
  EXPECT_TRUE(relay_server.requests().empty());

  auto vault_room = run(*core, core->relay_register_vault());
  ASSERT_TRUE(vault_room) << vault_room.error().message();
  suspend("sus");
  relay_server.inject(Fault{"POST", "/rooms/p3/grants", {}, 403, "refused", 0, 1});
  auto result = run(*core, core->relay_grant_page_rooms({"p1", "sus", "p3", "p:2/x", "p1"}));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->granted, 3u);
  EXPECT_EQ(result->failed, (std::vector<std::string>{"sus", "p3"}));
  EXPECT_EQ(grant_requests(), 4u);  // nothing for the suspended page
  EXPECT_EQ(relay_server.parent("p:2/x"), *vault_room);
  EXPECT_EQ(relay_server.parent("p1"), *vault_room);
  EXPECT_FALSE(relay_server.parent("p3"));
  auto requests = relay_server.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "POST /rooms/p%3A2%2Fx/grants"), requests.end());
  std::string body = *relay_server.last_body("/rooms/p%3A2%2Fx/grants");
  EXPECT_LT(body.find("\"callerPub\""), body.find("\"iat\""));
  EXPECT_LT(body.find("\"iat\""), body.find("\"parentRoomId\""));
  EXPECT_LT(body.find("\"parentRoomId\""), body.find("\"sig\""));

  // The granted room admits this vault's device: a token for it works.
  EXPECT_TRUE(run(*core, core->relay_page_session("p1")));

  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_EQ(run(*core, core->relay_grant_page_rooms({"p1"})).error().message(), "vault locked");
}

TEST_F(GrantTest, SinglePageGrantReturnsItsFailure) {
  ASSERT_TRUE(run(*core, core->relay_register_vault()));
  suspend("sus");
  struct Case {
    std::string page;
    std::optional<Fault> fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"p1", std::nullopt, ""},
      {"p2", Fault{"POST", "/rooms/p2/grants", {}, 403, "no", 0, 1}, "relay error: room grant returned 403 Forbidden"},
      {"p3", Fault{"POST", "/rooms/p3/grants", {}, 204, "", 0, 1}, ""},
      {"sus", std::nullopt, "relay error: page key is suspended for a pending scope rekey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.fault) relay_server.inject(*c.fault);
    auto r = run(*core, core->relay_grant_page_room(c.page));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(GrantTest, PagesJoinASharedNotebooksRoom) {
  auto refused = run(*core, core->relay_share_page_under_notebook("p1", "nb1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: notebook nb1 is not shared");
  EXPECT_TRUE(relay_server.requests().empty());

  relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
  ASSERT_TRUE(relay::testing::run(
      relay::register_room(http, relay_server.base(), "nb:nb1", *relay::require_identity(*core->state()))));
  ASSERT_TRUE(with_store([](sqlite::Connection& c) { return storage::upsert_shared_notebook(c, "nb1", "editor").has_value(); }));
  ASSERT_TRUE(run(*core, core->relay_share_page_under_notebook("p1", "nb1")));
  EXPECT_EQ(relay_server.parent("p1"), "nb:nb1");
  auto role = with_store([](sqlite::Connection& c) {
    auto st = c.prepare("SELECT role FROM shared_notes WHERE page_id = 'p1'");
    (void)st->step();
    return *st->get_text(0);
  });
  EXPECT_EQ(role, "editor");

  // A room that another device owns is not attached: "ok": false fails.
  relay_server.inject(Fault{"POST", "/rooms/p2/notebook", {}, 200, R"({"ok":false})", 0, 1});
  EXPECT_EQ(run(*core, core->relay_share_page_under_notebook("p2", "nb1")).error().message(),
            "relay error: relay refused the request");
}

TEST_F(GrantTest, VersionPayloadsTravelThroughThePageRoom) {
  auto vault_room = run(*core, core->relay_register_vault());
  ASSERT_TRUE(vault_room);
  const std::string key = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
  ASSERT_TRUE(run(*core, core->version_store("p", "v1", key, "AAAA", std::nullopt, "manual", std::nullopt)));
  auto sync = run(*core, core->version_sync_all());
  ASSERT_TRUE(sync) << sync.error().message();
  // Stored under the page's room, which was granted under the vault room.
  for (int i = 0; i < 50 && !relay_server.attachment("p", "ver-v1"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(relay_server.attachment("p", "ver-v1"));
  EXPECT_EQ(relay_server.parent("p"), *vault_room);

  relay::HttpsVersionRelay versions(core->state(), std::make_shared<relay::HttpsRelayClient>(relay_server.base()));
  auto fetched = run(*core, versions.get_blob("p", "ver-v1"));
  ASSERT_TRUE(fetched) << fetched.error().text();
  EXPECT_EQ(support::as_chars(*fetched), *relay_server.attachment("p", "ver-v1"));
  ASSERT_TRUE(run(*core, versions.delete_blob("p", "ver-v1")));
  EXPECT_FALSE(relay_server.attachment("p", "ver-v1"));
  EXPECT_TRUE(run(*core, versions.delete_blob("p", "ver-v1")));  // already gone
  EXPECT_EQ(run(*core, versions.get_blob("p", "ver-v1")).error().text(), "not found");
}

TEST_F(GrantTest, AttachmentBackfillCountsOnlyWhatWasSent) {
  // Saved while sync is off: nothing leaves, nothing is counted.
  auto a = run(*core, core->save_attachment_bytes(std::nullopt, "a.txt", "text/plain", support::to_bytes(std::string("aa"))));
  auto b = run(*core, core->save_attachment_bytes(std::nullopt, "b.txt", "text/plain", support::to_bytes(std::string("bb"))));
  auto c = run(*core, core->save_attachment_bytes(std::nullopt, "c.txt", "text/plain", support::to_bytes(std::string("cc"))));
  ASSERT_TRUE(a && b && c);
  auto off = run(*core, core->relay_sync_all_attachments());
  ASSERT_TRUE(off);
  EXPECT_EQ(off->uploaded, 0u);
  ASSERT_TRUE(run(*core, core->relay_sync_attachments("p")));
  EXPECT_TRUE(relay_server.requests().empty());

  auto vault_room = run(*core, core->relay_register_vault());
  ASSERT_TRUE(vault_room);
  // b has no bytes to send; c's upload is refused.
  ASSERT_TRUE(with_store([&](sqlite::Connection& conn) {
    return conn.exec("UPDATE attachments SET data_enc = X'' WHERE id = '" + b->id + "'").has_value();
  }));
  relay_server.inject(Fault{"PUT", "/rooms/" + std::string("vault%3A") + vault_room->substr(6) + "/attachments/" + c->id,
                            {}, 500, "down", 0, 1});
  auto result = run(*core, core->relay_sync_all_attachments());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->uploaded, 1u);
  EXPECT_EQ(result->failed, std::vector<std::string>{c->id});
  EXPECT_TRUE(relay_server.attachment(*vault_room, a->id));
  EXPECT_FALSE(relay_server.attachment(*vault_room, b->id));

  // Sent on the next run.
  auto again = run(*core, core->relay_sync_all_attachments());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->uploaded, 1u);
  EXPECT_TRUE(again->failed.empty());
  EXPECT_TRUE(relay_server.attachment(*vault_room, c->id));
}

TEST_F(GrantTest, LocalNotebookRoleDefaultsToViewer) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"INSERT INTO shared_notebooks (notebook_id, role, joined_at, epoch) VALUES ('n-null', NULL, 0, 0)", "n-null"},
      {"INSERT INTO shared_notebooks (notebook_id, role, joined_at, epoch) VALUES ('n-own', 'owner', 0, 0)", "n-own"},
      {"INSERT INTO shared_notebooks (notebook_id, role, joined_at, epoch) VALUES ('n-odd', 'Editor', 0, 0)", "n-odd"},
  };
  for (const auto& c : cases) {
    const std::string& sql = c.first;
    ASSERT_TRUE(with_store([&](sqlite::Connection& conn) { return conn.exec(sql).has_value(); })) << sql;
  }
  auto role = [&](const std::string& id) {
    return with_store([&](sqlite::Connection& c) { return *relay::local_notebook_role(c, id); });
  };
  EXPECT_EQ(role("missing"), "viewer");
  EXPECT_EQ(role("n-null"), "viewer");
  EXPECT_EQ(role("n-own"), "owner");
  EXPECT_EQ(role("n-odd"), "Editor");
}

}  // namespace
}  // namespace morva::ffi
