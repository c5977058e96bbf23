#include "morva/storage/page_docs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/storage/main_store.h"
#include "morva/storage/resource_keys.h"
#include "morva/testing/temp_dir.h"

namespace morva::storage {
namespace {

TEST(PageDocs, ReadBackInTheScopeItWasSealedIn) {
  morva::testing::TempDir dir;
  auto conn = std::move(*storage::open(dir.file("v.sqlite3")));
  auto vk = crypto::random_key();
  auto& clock = support::SystemClock::instance();
  // Seals the body the way the page body commands store it.
  auto put = [&](const char* id, std::optional<std::string_view> notebook, const nlohmann::json& body) {
    auto key = page_key_in_scope(conn, vk, id, notebook, clock);
    ASSERT_TRUE(key);
    auto st = conn.prepare("INSERT OR REPLACE INTO pages (id, sort_key, meta_enc, doc_enc, created_at, "
                           "updated_at) VALUES (?1, 'a0', x'00', ?2, 0, 0)");
    st->bind(1, std::string_view(id)).bind_blob(2, *crypto::encrypt_json(*key, "pages", id, body));
    ASSERT_TRUE(st->run());
  };
  EXPECT_FALSE(*read_page_doc(conn, vk, "p", std::nullopt, clock));
  nlohmann::json body = nlohmann::json::parse(R"({"b":1,"a":[true,null]})");
  put("p", std::nullopt, body);
  EXPECT_EQ(**read_page_doc(conn, vk, "p", std::nullopt, clock), body);
  put("p", std::nullopt, nlohmann::json("x"));
  EXPECT_EQ(**read_page_doc(conn, vk, "p", std::nullopt, clock), nlohmann::json("x"));
  // A body written in a notebook's scope opens only in that scope.
  put("q", "nb", body);
  EXPECT_EQ(**read_page_doc(conn, vk, "q", "nb", clock), body);
  EXPECT_FALSE(read_page_doc(conn, vk, "q", std::nullopt, clock));
  ASSERT_TRUE(conn.exec("UPDATE pages SET deleted_at = 1"));
  EXPECT_FALSE(*read_page_doc(conn, vk, "p", std::nullopt, clock));
}

}  // namespace
}  // namespace morva::storage
