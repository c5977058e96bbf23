#include <gtest/gtest.h>

#include "morva/attachments/attachments.h"
#include "morva/crypto/keychain.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/key_roll.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/shared_records.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/relay_core.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using relay::loopback::Fault;
using testing::run;

// Every page whose id starts with "a-" belongs to notebook a.
class NotebookADocs final : public storage::StructureDocs {
 public:
  std::optional<std::string> page_notebook_id(std::string_view page_id) const override {
    if (page_id.starts_with("a-")) return "a";
    return std::nullopt;
  }
};

constexpr const char* kRoom = "nb:a";

class KeyRollTest : public ::testing::Test {
 protected:
  std::shared_ptr<MorvaCore> make_core(const char* file) {
    // Each core in a folder of its own: the row store lives beside the file.
    dirs.push_back(std::make_unique<morva::testing::TempDir>());
    auto c = testing::unlocked_relay_core(dirs.back()->file(file), relay_server);
    if (c) c->state()->set_structure_docs(std::make_shared<NotebookADocs>());
    return c;
  }
  template <class Fn>
  auto with_store(MorvaCore& core, Fn fn) {
    return testing::with_store(core, std::move(fn));
  }
  crypto::Key notebook_key(MorvaCore& core) {
    return with_store(core, [&](sqlite::Connection& c) {
      return *storage::get_or_create_resource_key(c, *core.state()->vault_key(), "notebooks", "a");
    });
  }
  int64_t epoch(MorvaCore& core) {
    return with_store(core, [](sqlite::Connection& c) { return storage::shared_notebook_epoch(c, "a")->value_or(-1); });
  }
  void exec(MorvaCore& core, const std::string& sql) {
    ASSERT_TRUE(with_store(core, [&](sqlite::Connection& c) { return c.exec(sql).has_value(); })) << sql;
  }
  // Stores the notebook key given (or a new one) and marks the notebook shared.
  void share(MorvaCore& core, const std::string& role, std::optional<crypto::Key> key = std::nullopt) {
    ASSERT_TRUE(with_store(core, [&](sqlite::Connection& c) {
      if (key) {
        auto wrapped = crypto::wrap_content_key(*core.state()->vault_key(), "notebooks", "a", *key);
        auto st = c.prepare(
            "INSERT INTO resource_keys (resource_type, resource_id, wrapped_key, created_at) "
            "VALUES ('notebooks', 'a', ?1, 0)");
        st->bind_blob(1, *wrapped);
        if (!st->run()) return false;
      } else if (!storage::get_or_create_resource_key(c, *core.state()->vault_key(), "notebooks", "a")) {
        return false;
      }
      return storage::upsert_shared_notebook(c, "a", role).has_value();
    }));
  }
  // Two pages of notebook a: a-1 with a derived key, a-2 with a key of its
  // own and a page-keyed attachment.
  void write_pages(MorvaCore& core) {
    ASSERT_TRUE(run(core, core.save_page_doc("a-1", R"({"text":"one"})")));
    ASSERT_TRUE(run(core, core.save_page_doc("a-2", R"({"text":"two"})")));
    exec(core, "UPDATE pages SET notebook_id = 'a'");
    // The own key is created after the body, so the body moves under it.
    ASSERT_TRUE(with_store(core, [&](sqlite::Connection& c) {
      const crypto::Key dek = *core.state()->vault_key();
      auto derived = *storage::page_key_in_scope(c, dek, "a-2", "a");
      auto own = *storage::get_or_create_resource_key(c, dek, "pages", "a-2");
      if (auto rr = relay::reencrypt_page_content(c, "a-2", derived, own, false); !rr) {
        ADD_FAILURE() << "reencrypt: " << rr.error().text();
        return false;
      }
      crypto::StoredMeta meta{"f.txt", "text/plain", 2, std::nullopt, std::nullopt};
      auto meta_enc = crypto::encrypt_stored_meta(own, attachments::legacy_meta_aad("a-2"), "att-1", meta);
      auto data_enc =
          crypto::encrypt_record(own, attachments::legacy_data_aad("a-2"), "att-1", support::to_bytes(std::string("hi")));
      auto st = c.prepare(
          "INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at, remote_state, key_scope) "
          "VALUES ('att-1', 'a-2', ?1, ?2, 2, '2026-01-01', 'uploaded', 'page')");
      st->bind_blob(1, *meta_enc).bind_blob(2, *data_enc);
      auto ran = st->run();
      if (!ran) ADD_FAILURE() << "insert: " << ran.error().text();
      return ran.has_value();
    }));
  }
  // Everything stored still opens with the keys now stored.
  void expect_readable(MorvaCore& core) {
    EXPECT_EQ(run(core, core.get_page_doc("a-1"))->value_or("none"), R"({"text":"one"})");
    EXPECT_EQ(run(core, core.get_page_doc("a-2"))->value_or("none"), R"({"text":"two"})");
    auto data = run(core, core.get_attachment_data("att-1"));
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(support::as_chars(*data), "hi");
  }
  void register_room(MorvaCore& owner) {
    relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
    ASSERT_TRUE(relay::testing::run(
        relay::register_room(http, relay_server.base(), kRoom, *relay::require_identity(*owner.state()))));
  }
  void admit(MorvaCore& owner, MorvaCore& member) {
    relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
    auto invite = relay::testing::run(relay::create_invite(http, relay_server.base(), kRoom,
                                                           *relay::require_identity(*owner.state()), "editor"));
    ASSERT_TRUE(invite);
    ASSERT_TRUE(relay::testing::run(relay::claim_invite(http, relay_server.base(), kRoom, invite->inviteId,
                                                        invite->claimCode, *relay::require_identity(*member.state()))));
  }

  std::vector<std::unique_ptr<morva::testing::TempDir>> dirs;
  relay::loopback::LoopbackRelay relay_server;
};

TEST_F(KeyRollTest, MemberAdoptsTheOwnersNewKey) {
  auto owner = make_core("owner.sqlite3");
  auto member = make_core("member.sqlite3");
  register_room(*owner);
  admit(*owner, *member);
  share(*owner, "owner");
  write_pages(*owner);
  share(*member, "editor", notebook_key(*owner));

  // A sync with nothing rolled yet only registers the exchange key.
  ASSERT_TRUE(run(*member, member->relay_sync_notebook("a")));
  EXPECT_EQ(epoch(*member), 0);
  const auto member_pub = *relay::require_identity(*member->state());
  EXPECT_TRUE(relay_server.x_pub(kRoom, member_pub.pub_hex));

  const auto old_key = notebook_key(*owner);
  auto rolled = run(*owner, owner->relay_rotate_notebook_key("a"));
  ASSERT_TRUE(rolled) << rolled.error().message();
  EXPECT_EQ(epoch(*owner), 1);
  EXPECT_EQ(relay_server.key_epoch(kRoom), 1);
  EXPECT_NE(notebook_key(*owner), old_key);
  expect_readable(*owner);
  auto publish = support::json::parse_document(*relay_server.last_body("/rooms/nb%3Aa/keyroll"),
                                               support::json::kSyncRecords);
  ASSERT_EQ((*publish)["entries"].size(), 1u);  // the owner registered no exchange key
  EXPECT_EQ((*publish)["entries"][0]["targetPub"].get<std::string>(), member_pub.pub_hex);

  ASSERT_TRUE(run(*member, member->relay_sync_notebook("a")));
  EXPECT_EQ(epoch(*member), 1);
  EXPECT_EQ(notebook_key(*member), notebook_key(*owner));

  // A second roll raises the epoch again with another key; a member whose
  // epoch is already current adopts nothing more.
  const auto first = notebook_key(*owner);
  ASSERT_TRUE(run(*owner, owner->relay_rotate_notebook_key("a")));
  EXPECT_EQ(epoch(*owner), 2);
  EXPECT_NE(notebook_key(*owner), first);
  ASSERT_TRUE(run(*member, member->relay_sync_notebook("a")));
  ASSERT_TRUE(run(*member, member->relay_sync_notebook("a")));
  EXPECT_EQ(epoch(*member), 2);
  EXPECT_EQ(notebook_key(*member), notebook_key(*owner));
  expect_readable(*owner);
}

// A roll interrupted at each step: the vault stays readable, and the
// stored key, the pages and the epoch move together or not at all.
TEST_F(KeyRollTest, InterruptedRollsLeaveTheVaultUsable) {
  auto owner = make_core("owner.sqlite3");
  register_room(*owner);
  share(*owner, "owner");
  write_pages(*owner);
  ASSERT_TRUE(run(*owner, owner->relay_sync_notebook("a")));  // the owner's own exchange key

  struct Case {
    const char* name;
    std::optional<Fault> fault;
    std::string error;
    bool local_changes;
  };
  const std::vector<Case> cases = {
      {"clean roll", std::nullopt, "", true},
      {"member list fails", Fault{"GET", "/rooms/nb%3Aa/members", {}, 500, "down", 0, 1},
       "relay error: relay returned 500 Internal Server Error: down", true},
      {"publish refused", Fault{"POST", "/rooms/nb%3Aa/keyroll", {}, 200, R"({"ok":false})", 0, 1},
       "relay error: relay refused the request", true},
      {"publish fails", Fault{"POST", "/rooms/nb%3Aa/keyroll", {}, 503, "busy", 0, 1},
       "relay error: relay returned 503 Service Unavailable: busy", true},
  };
  int64_t expected_epoch = epoch(*owner);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = notebook_key(*owner);
    if (c.fault) relay_server.inject(*c.fault);
    auto r = run(*owner, owner->relay_rotate_notebook_key("a"));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    if (c.local_changes) ++expected_epoch;
    EXPECT_EQ(epoch(*owner), expected_epoch);
    EXPECT_EQ(notebook_key(*owner) != before, c.local_changes);
    expect_readable(*owner);
    relay_server.clear_faults();
  }

  // A page that no longer opens stops the local step before anything is
  // written or sent: key, epoch and every other page stay as they were.
  ASSERT_TRUE(run(*owner, owner->save_page_doc("a-3", R"({"text":"three"})")));
  exec(*owner, "UPDATE pages SET notebook_id = 'a', doc_enc = X'0102' WHERE id = 'a-3'");
  const auto before = notebook_key(*owner);
  const size_t sent = relay_server.requests().size();
  auto broken = run(*owner, owner->relay_rotate_notebook_key("a"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(notebook_key(*owner), before);
  EXPECT_EQ(epoch(*owner), expected_epoch);
  EXPECT_EQ(relay_server.requests().size(), sent);
  expect_readable(*owner);

  // Without a notebook key there is nothing to roll.
  exec(*owner, "DELETE FROM pages WHERE id = 'a-3'");
  exec(*owner, "DELETE FROM resource_keys WHERE resource_type = 'notebooks'");
  auto keyless = run(*owner, owner->relay_rotate_notebook_key("a"));
  ASSERT_FALSE(keyless);
  EXPECT_EQ(keyless.error().message(), "relay error: notebook has no key locally");
  EXPECT_EQ(run(*owner, owner->relay_sync_notebook("a")).error().message(),
            "relay error: notebook has no key locally");
  EXPECT_EQ(relay_server.requests().size(), sent);
}

TEST_F(KeyRollTest, SyncReadsTheRollCarefully) {
  auto owner = make_core("owner.sqlite3");
  register_room(*owner);
  // Not shared: nothing is sent at all.
  ASSERT_TRUE(run(*owner, owner->relay_sync_notebook("a")));
  EXPECT_TRUE(relay_server.requests().size() == 1u);  // the room registration
  share(*owner, "owner");
  write_pages(*owner);
  const auto key = notebook_key(*owner);

  struct Case {
    std::string reply;
    std::string error;  // empty: succeeds without adopting
  };
  const std::vector<Case> cases = {
      {R"({"sealed":null})", "relay error: relay response parse ("},
      {R"({"epoch":3})", ""},
      {R"({"epoch":0,"sealed":"AAAA"})", ""},
      {R"({"epoch":5,"sealed":"not base64!"})", "base64 decode error: sealed notebook key is not valid Base64"},
      {R"({"epoch":5,"sealed":"AAAA"})", "encryption error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    relay_server.inject(Fault{"GET", "/rooms/nb%3Aa/keyroll", {}, 200, c.reply, 0, 1});
    auto r = run(*owner, owner->relay_sync_notebook("a"));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    }
    EXPECT_EQ(epoch(*owner), 0);
    EXPECT_EQ(notebook_key(*owner), key);
  }
  expect_readable(*owner);
}

}  // namespace
}  // namespace morva::ffi
