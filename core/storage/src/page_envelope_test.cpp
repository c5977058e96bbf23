#include "morva/storage/page_envelope.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/storage/main_store.h"
#include "morva/storage/page_docs.h"
#include "morva/storage/resource_keys.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::sevo_persistence {
namespace {

SevoPageEnvelope sample() {
  SevoPageEnvelope e{std::string(kEnvelopeFormat), kEnvelopeFormatVersion,
                     std::string(kEnvelopeBackend), std::string(kEnvelopeBackendVersion),
                     " page-1 ", "AQID", {"BA==", "BQY="}, ""};
  e.refresh_checksum();
  return e;
}

TEST(PageEnvelope, ChecksumFollowsTheLayout) {
  SevoPageEnvelope e = sample();
  // Rebuilt by hand from the documented byte sequence.
  support::Bytes b = support::to_bytes("morva-sevo-page-envelope-checksum-v1");
  b.push_back(0);
  auto text = [&](std::string_view s) {
    support::put_be<uint64_t>(b, s.size());
    b.insert(b.end(), s.begin(), s.end());
  };
  text("morva.sevo-page-envelope");
  support::put_be<uint16_t>(b, 1);
  text("sevo");
  text("1.13.9");
  text(" page-1 ");
  text("AQID");
  support::put_be<uint64_t>(b, 2);
  text("BA==");
  text("BQY=");
  EXPECT_EQ(e.checksum, "sha256:" + support::to_hex(support::sha256(b)));
  EXPECT_EQ(e.checksum.size(), 71u);
  EXPECT_TRUE(e.validate());
  EXPECT_EQ(*e.delta_log_bytes(), 3u);
  SevoPageEnvelope swapped = e;
  std::swap(swapped.delta_log[0], swapped.delta_log[1]);
  EXPECT_NE(swapped.computed_checksum(), e.checksum);
}

TEST(PageEnvelope, ValidationReportsTheFirstFault) {
  struct Case {
    const char* name;
    void (*edit)(SevoPageEnvelope&);
    bool refresh;
    const char* text;
  };
  const Case cases[] = {
      {"format", [](SevoPageEnvelope& e) { e.format = "x"; }, true,
       "invalid Sevo page envelope: unsupported format \"x\""},
      {"version", [](SevoPageEnvelope& e) { e.format_version = 2; }, true,
       "invalid Sevo page envelope: unsupported format version 2"},
      {"backend", [](SevoPageEnvelope& e) { e.backend = "yjs"; }, true,
       "invalid Sevo page envelope: unsupported backend \"yjs\""},
      {"backend version", [](SevoPageEnvelope& e) { e.backend_version.clear(); }, true,
       "invalid Sevo page envelope: backend version is empty"},
      {"blank page", [](SevoPageEnvelope& e) { e.page_id = " \t\xe3\x80\x80"; }, true,
       "invalid Sevo page envelope: page id must not be empty"},
      {"snapshot", [](SevoPageEnvelope& e) { e.snapshot = "AQI"; }, true,
       "invalid Sevo page envelope base64: invalid or non-canonical Base64 text"},
      {"empty delta", [](SevoPageEnvelope& e) { e.delta_log.push_back(""); }, true,
       "invalid Sevo page envelope: a delta blob must not be empty"},
      {"tampered delta", [](SevoPageEnvelope& e) { e.delta_log[0] = "BB=="; }, false,
       "invalid Sevo page envelope base64: invalid or non-canonical Base64 text"},
      {"changed field", [](SevoPageEnvelope& e) { e.delta_log[0] = "Bw=="; }, false,
       "Sevo page envelope checksum mismatch"},
  };
  for (const auto& c : cases) {
    SevoPageEnvelope e = sample();
    c.edit(e);
    if (c.refresh) e.refresh_checksum();
    auto r = e.validate();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_FALSE(e.delta_log_bytes()) << c.name;
  }
}

TEST(PageDocs, ReadBackInTheScopeItWasSealedIn) {
  testing::TempDir dir;
  auto conn = std::move(*storage::open(dir.file("v.sqlite3")));
  auto vk = crypto::random_key();
  auto& clock = support::SystemClock::instance();
  // Seals the body the way the page body commands store it.
  auto put = [&](const char* id, std::optional<std::string_view> notebook, const nlohmann::json& body) {
    auto key = storage::page_key_in_scope(conn, vk, id, notebook, clock);
    ASSERT_TRUE(key);
    auto st = conn.prepare("INSERT OR REPLACE INTO pages (id, sort_key, meta_enc, doc_enc, created_at, "
                           "updated_at) VALUES (?1, 'a0', x'00', ?2, 0, 0)");
    st->bind(1, std::string_view(id)).bind_blob(2, *crypto::encrypt_json(*key, "pages", id, body));
    ASSERT_TRUE(st->run());
  };
  EXPECT_FALSE(*storage::read_page_doc(conn, vk, "p", std::nullopt, clock));
  nlohmann::json body = nlohmann::json::parse(R"({"b":1,"a":[true,null]})");
  put("p", std::nullopt, body);
  EXPECT_EQ(**storage::read_page_doc(conn, vk, "p", std::nullopt, clock), body);
  put("p", std::nullopt, nlohmann::json("x"));
  EXPECT_EQ(**storage::read_page_doc(conn, vk, "p", std::nullopt, clock), nlohmann::json("x"));
  // A body written in a notebook's scope opens only in that scope.
  put("q", "nb", body);
  EXPECT_EQ(**storage::read_page_doc(conn, vk, "q", "nb", clock), body);
  EXPECT_FALSE(storage::read_page_doc(conn, vk, "q", std::nullopt, clock));
  ASSERT_TRUE(conn.exec("UPDATE pages SET deleted_at = 1"));
  EXPECT_FALSE(*storage::read_page_doc(conn, vk, "p", std::nullopt, clock));
}

}  // namespace
}  // namespace morva::sevo_persistence
