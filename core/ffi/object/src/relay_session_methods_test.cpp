#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "morva/commands/vault_docs.h"
#include "morva/crypto/keychain.h"
#include "morva/crypto/record.h"
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "testing/relay_core.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

using testing::run;
using relay::loopback::Fault;

// Pages "p-in-a" and "p-in-b" belong to notebooks a and b; others to none.
class FixedDocs final : public storage::StructureDocs {
 public:
  std::optional<std::string> page_notebook_id(std::string_view page_id) const override {
    if (page_id == "p-in-a") return "a";
    if (page_id == "p-in-b") return "b";
    return std::nullopt;
  }
};

class RelaySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreOptions o;
    o.vault_genesis = [this](std::string_view vault_id, std::string_view doc) -> error::Result<support::Bytes> {
      if (genesis_fails) return support::fail(error::Error::relay("cannot encode"));
      return support::to_bytes(std::string("genesis:") + std::string(vault_id) + ":" + std::string(doc));
    };
    core = testing::unlocked_relay_core(dir.file("a.sqlite3"), relay_server, std::move(o));
    ASSERT_TRUE(core);
    core->state()->set_structure_docs(std::make_shared<FixedDocs>());
  }
  relay::SigningIdentity identity() { return *relay::require_identity(*core->state()); }
  void register_room(const std::string& room) {
    relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
    ASSERT_TRUE(relay::testing::run(relay::register_room(http, relay_server.base(), room, identity())));
  }
  template <class Fn>
  auto with_store(Fn fn) {
    return testing::with_store(*core, std::move(fn));
  }
  // A token reply the relay sends once instead of its own.
  void next_token_reply(const std::string& body, const std::string& path = "/auth/token") {
    relay_server.inject(Fault{"POST", path, {}, 200, body, 0, 1});
  }

  morva::testing::TempDir dir;
  relay::loopback::LoopbackRelay relay_server;
  std::shared_ptr<MorvaCore> core;
  bool genesis_fails = false;
};

TEST_F(RelaySessionTest, VaultSessionOnlyAfterRegistration) {
  auto off = run(*core, core->relay_vault_session());
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "relay error: vault sync is not enabled");
  EXPECT_TRUE(relay_server.requests().empty());

  // No structure document yet: the room is registered, nothing uploaded.
  auto room = run(*core, core->relay_register_vault());
  ASSERT_TRUE(room) << room.error().message();
  std::string vault_id = run(*core, core->get_vault_identity())->vault_id;
  EXPECT_EQ(*room, "vault:" + vault_id);
  EXPECT_EQ(relay_server.owner(*room), identity().pub_hex);
  EXPECT_EQ(relay_server.requests(), std::vector<std::string>{"POST /rooms/vault%3A" + vault_id + "/register"});

  auto session = run(*core, core->relay_vault_session());
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->vault_room_id, *room);
  EXPECT_EQ(session->ws_url, "ws://" + relay_server.base().substr(7) + "/room/vault%3A" + vault_id);
  ASSERT_EQ(session->vk_b64.size(), 44u);
  EXPECT_EQ(session->vk_b64.back(), '=');
  auto vk = with_store([&](sqlite::Connection& c) {
    return storage::vault_content_key(c, *core->state()->vault_key())->key;
  });
  EXPECT_EQ(support::base64_decode(session->vk_b64), support::Bytes(vk.view().begin(), vk.view().end()));
  // The token admits the room.
  relay::HttpClient http(relay::HttpOptions{std::chrono::seconds(5)});
  ASSERT_TRUE(relay::testing::run(relay::upload_blob(http, "x", relay_server.base(), *room, "b", session->token)));
}

TEST_F(RelaySessionTest, RegistrationSeedsTheRoomWithTheSealedStructure) {
  ASSERT_TRUE(run(*core, commands::save_vault_doc(*core->state(), support::to_bytes(std::string("doc")))));
  std::string vault_id = run(*core, core->get_vault_identity())->vault_id;

  // Encoding fails before anything is sent; sync stays off.
  genesis_fails = true;
  auto failed = run(*core, core->relay_register_vault());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "relay error: cannot encode");
  EXPECT_TRUE(relay_server.requests().empty());

  // A failed compaction leaves sync off too; the room stays registered and
  // a second call repeats the whole sequence.
  genesis_fails = false;
  relay_server.inject(Fault{"POST", "/rooms/vault%3A" + vault_id + "/compact", {}, 500, "down", 0, 1});
  auto refused = run(*core, core->relay_register_vault());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "relay error: room compact returned 500 Internal Server Error");
  EXPECT_FALSE(run(*core, core->relay_vault_session()));

  auto room = run(*core, core->relay_register_vault());
  ASSERT_TRUE(room) << room.error().message();
  auto compact = relay_server.last_body("/rooms/vault%3A" + vault_id + "/compact");
  ASSERT_TRUE(compact);
  auto doc = support::json::parse_document(*compact, support::json::kSyncRecords);
  ASSERT_TRUE(doc);
  std::string blob_id = (*doc)["snapshotBlobId"].get<std::string>();
  EXPECT_TRUE(blob_id.starts_with("snap-")) << blob_id;
  EXPECT_EQ((*doc)["uptoSeq"].get<int64_t>(), 0);
  auto sealed = relay_server.blob(*room, blob_id);
  ASSERT_TRUE(sealed);
  auto vk = with_store([&](sqlite::Connection& c) {
    return storage::vault_content_key(c, *core->state()->vault_key())->key;
  });
  auto plain = crypto::wire_decrypt_b64(vk, *sealed);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(support::as_chars(*plain), "genesis:" + vault_id + ":doc");
  EXPECT_TRUE(run(*core, core->relay_vault_session()));
}

TEST_F(RelaySessionTest, PageKeysAndSessionsBindTheRelayEpoch) {
  register_room("p1");
  register_room("p-in-a");
  auto key = run(*core, core->relay_page_key("p1"));
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_TRUE(key->owned);
  EXPECT_EQ(key->room_id, "p1");
  EXPECT_EQ(key->epoch, 0);
  EXPECT_FALSE(key->canonical_notebook_id);
  EXPECT_EQ(key->ck_b64.size(), 44u);
  EXPECT_TRUE(key->ws_url.ends_with("/room/p1"));
  auto vault_page = with_store([&](sqlite::Connection& c) {
    return *storage::derived_page_key(c, *core->state()->vault_key(), "p1", std::nullopt);
  });
  EXPECT_EQ(key->ck_b64, support::base64_encode(vault_page.view()));

  auto session = run(*core, core->relay_page_session("p1"));
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->ck_b64, key->ck_b64);
  EXPECT_FALSE(session->token.empty());

  // A page whose own key differs from its vault page key is not owned.
  with_store([&](sqlite::Connection& c) {
    return storage::get_or_create_resource_key(c, *core->state()->vault_key(), "pages", "p1").has_value();
  });
  EXPECT_FALSE(run(*core, core->relay_page_key("p1"))->owned);

  struct Case {
    std::string page;
    std::string reply;
    std::string error;  // empty: succeeds
    std::optional<std::string> canonical;
  };
  const std::vector<Case> cases = {
      {"p1", R"({"token":"t","exp":1,"epoch":0,"canonicalNotebookRoomId":"nb:a"})", "", std::nullopt},
      {"p1", R"({"token":"t","exp":1,"epoch":-1})", "relay error: relay returned invalid page key epoch", {}},
      {"p1", R"({"token":"t","exp":1,"epoch":2})", "relay error: moved page token has no canonical notebook scope", {}},
      {"p1", R"({"token":"t","exp":1,"epoch":2,"canonicalNotebookRoomId":"nb:"})",
       "relay error: moved page token has invalid canonical notebook scope", {}},
      {"p1", R"({"token":"t","exp":1,"epoch":2,"canonicalNotebookRoomId":"vault:a"})",
       "relay error: moved page token has invalid canonical notebook scope", {}},
      {"p1", R"({"token":"t","exp":1,"epoch":2,"canonicalNotebookRoomId":"nb:a"})",
       "relay error: relay page epoch is ahead of the guarded local catalog scope", {}},
      {"p-in-b", R"({"token":"t","exp":1,"epoch":2,"canonicalNotebookRoomId":"nb:a"})",
       "relay error: relay page epoch is ahead of the guarded local catalog scope", {}},
      {"p-in-a", R"({"token":"t","exp":1,"epoch":2,"canonicalNotebookRoomId":"nb:a"})", "", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " " + c.reply);
    for (int kind = 0; kind < 3; ++kind) {
      if (kind < 2) {
        next_token_reply(c.reply);
      } else {
        next_token_reply("{\"tokens\":{\"" + c.page + "\":" + c.reply + "}}", "/auth/tokens");
      }
      std::optional<std::string> error;
      std::optional<std::string> canonical;
      int64_t epoch = 0;
      if (kind == 0) {
        auto r = run(*core, core->relay_page_key(c.page));
        if (r) {
          canonical = r->canonical_notebook_id;
        } else {
          error = r.error().message();
        }
      } else if (kind == 1) {
        auto r = run(*core, core->relay_page_session(c.page));
        if (r) {
          canonical = r->canonical_notebook_id;
        } else {
          error = r.error().message();
        }
      } else {
        auto r = run(*core, core->relay_batch_tokens({c.page}));
        if (!r) {
          error = r.error().message();
        } else {
          canonical = r->at(c.page).canonical_notebook_id;
          epoch = r->at(c.page).epoch;
        }
      }
      // The batch passes a negative epoch on without a scope; the caller
      // pairing it with a page key finds the epochs differ.
      bool batch_negative = kind == 2 && c.reply.find("\"epoch\":-1") != std::string::npos;
      if (c.error.empty() || batch_negative) {
        EXPECT_FALSE(error) << *error;
        EXPECT_EQ(canonical, c.canonical);
      } else {
        EXPECT_EQ(error.value_or("succeeded"), c.error);
      }
      if (batch_negative) {
        EXPECT_EQ(epoch, -1);
      }
    }
  }
}

TEST_F(RelaySessionTest, BatchTokensAreOneSortedRequest) {
  register_room("a");
  register_room("b");
  auto tokens = run(*core, core->relay_batch_tokens({"b", "a", "b", "unknown"}));
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_EQ(tokens->size(), 2u);  // the relay leaves out rooms it does not admit
  EXPECT_TRUE(tokens->contains("a") && tokens->contains("b"));
  auto body = support::json::parse_document(*relay_server.last_body("/auth/tokens"), support::json::kSyncRecords);
  EXPECT_EQ((*body)["roomIds"].dump(), R"(["a","b","unknown"])");

  ASSERT_TRUE(run(*core, core->relay_batch_tokens({})));
  body = support::json::parse_document(*relay_server.last_body("/auth/tokens"), support::json::kSyncRecords);
  EXPECT_EQ((*body)["roomIds"].dump(), "[]");

  next_token_reply(R"({"other":{}})", "/auth/tokens");
  auto bad = run(*core, core->relay_batch_tokens({"a"}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("relay error: relay response parse (")) << bad.error().message();
}

TEST_F(RelaySessionTest, BatchWaitsForAHeldPageLock) {
  register_room("a");
  auto guard = std::make_optional(run(*core, core->state()->lock_page_body("a")));
  auto pending = boost::asio::co_spawn(core->executor(), core->relay_batch_tokens({"a"}), boost::asio::use_future);
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(relay_server.last_body("/auth/tokens"));
  guard.reset();
  auto tokens = pending.get();
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_TRUE(tokens->contains("a"));
}

TEST_F(RelaySessionTest, SuspendedOrUnsharedPagesSendNothing) {
  register_room("p1");
  auto note = run(*core, core->relay_note_session("p1"));
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error().message(), "relay error: note is not shared (no content key)");

  auto ck = with_store([&](sqlite::Connection& c) {
    return *storage::get_or_create_resource_key(c, *core->state()->vault_key(), "pages", "p1");
  });
  auto shared = run(*core, core->relay_note_session("p1"));
  ASSERT_TRUE(shared) << shared.error().message();
  EXPECT_EQ(shared->ck_b64, support::base64_encode(ck.view()));
  EXPECT_EQ(shared->epoch, 0);
  size_t sent = relay_server.requests().size();

  ASSERT_TRUE(with_store([&](sqlite::Connection& c) {
    return storage::write_pending_page_scope_rekey(c, storage::PendingPageScopeRekey{"p1", std::nullopt, "a"})
        .has_value();
  }));
  const std::string suspended = "relay error: page key is suspended for a pending scope rekey";
  EXPECT_EQ(run(*core, core->relay_note_session("p1")).error().message(), suspended);
  EXPECT_EQ(run(*core, core->relay_page_key("p1")).error().message(), suspended);
  EXPECT_EQ(run(*core, core->relay_page_session("p1")).error().message(), suspended);
  EXPECT_EQ(run(*core, core->relay_batch_tokens({"p1", "other"})).error().message(), suspended);
  EXPECT_EQ(relay_server.requests().size(), sent);

  ASSERT_TRUE(run(*core, core->vault_lock()));
  EXPECT_EQ(run(*core, core->relay_register_vault()).error().message(), "vault locked");
  EXPECT_EQ(run(*core, core->relay_vault_session()).error().message(), "vault locked");
  EXPECT_EQ(relay_server.requests().size(), sent);
}

TEST(RelaySessionUnconfigured, CoreWithoutRelayClientRefuses) {
  morva::testing::TempDir dir;
  CoreOptions o;
  o.threads = 1;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  auto core = *MorvaCore::create(dir.file("a.sqlite3"), "", o);
  const std::string text = "relay error: no relay client is configured";
  EXPECT_EQ(run(*core, core->relay_vault_session()).error().message(), text);
  EXPECT_EQ(run(*core, core->relay_get_blob("r", "b")).error().message(), text);
  EXPECT_EQ(run(*core, core->relay_list_room_members("r")).error().message(), text);
}

}  // namespace
}  // namespace morva::ffi
