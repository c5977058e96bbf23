#include "morva/attachments/attachments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "morva/crypto/keys.h"
#include "morva/storage/main_store.h"
#include "morva/storage/resource_keys.h"
#include "morva/testing/temp_dir.h"
#include "support/encoding.h"

namespace morva::attachments {
namespace {

using Kind = error::Error::Kind;
using support::Bytes;

class AttachmentsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string path = dir.file("vault.sqlite3");
  support::ManualClock clock{1700000000000};
  sqlite::Connection conn = std::move(*storage::open(path, clock));
  Key vk = crypto::random_key();

  AttachmentMeta save(std::optional<std::string_view> page, const std::string& name,
                      const std::string& bytes) {
    clock.advance(1);
    auto m = insert_saved(conn, vk, page, name, "text/plain", support::as_bytes(bytes), clock);
    EXPECT_TRUE(m) << m.error();
    return *m;
  }
  Bytes read(const std::string& id) {
    auto c = local_ciphertext(conn, id);
    EXPECT_TRUE(c && *c);
    return *decrypt_local(conn, vk, id, **c, clock);
  }
};

TEST_F(AttachmentsTest, SaveGetAndRead) {
  AttachmentMeta m = save("page-1", "a.txt", "hello");
  EXPECT_EQ(m.id.size(), 36u);
  EXPECT_EQ(m.id[14], '7');
  EXPECT_EQ(m.source_page_id, "page-1");
  EXPECT_EQ(m.size, 5);
  EXPECT_EQ(m.created_at, "1700000000001");
  EXPECT_EQ(*get_meta(conn, vk, m.id, clock), m);
  EXPECT_EQ(support::as_chars(read(m.id)), "hello");
  AttachmentMeta empty = save(std::string_view(""), "e", "");
  EXPECT_FALSE(empty.source_page_id);
  EXPECT_EQ(empty.size, 0);
  EXPECT_TRUE(read(empty.id).empty());
  EXPECT_EQ(get_meta(conn, vk, "nope", clock).error().kind(), Kind::NotFound);
  EXPECT_EQ(*local_ids_for_page(conn, "page-1"), std::vector<std::string>{m.id});
  EXPECT_EQ(*local_ids_for_page(conn, ""), std::vector<std::string>{empty.id});
}

TEST_F(AttachmentsTest, SameBytesGetDifferentKeys) {
  AttachmentMeta a = save(std::nullopt, "same", "bytes");
  AttachmentMeta b = save(std::nullopt, "same", "bytes");
  EXPECT_NE(a.id, b.id);
  Key ka = *vault_attachment_key(conn, vk, a.id, clock);
  Key kb = *vault_attachment_key(conn, vk, b.id, clock);
  EXPECT_NE(ka, kb);
  auto row = *load_meta_row(conn, a.id);
  // Bound to its own id and to the vault scope.
  EXPECT_FALSE(crypto::decrypt_stored_meta(ka, "attachment-meta:vault", b.id, row.meta_enc));
  EXPECT_FALSE(crypto::decrypt_stored_meta(ka, legacy_meta_aad(row.page_id), a.id, row.meta_enc));
  EXPECT_TRUE(crypto::decrypt_stored_meta(ka, "attachment-meta:vault", a.id, row.meta_enc));
}

TEST_F(AttachmentsTest, KeyScopeIsExactlyPage) {
  AttachmentMeta a = save("P", "x", "data");
  // The same row read as page scope fails; any other spelling is vault scope.
  ASSERT_TRUE(conn.exec("UPDATE attachments SET key_scope = 'PAGE'"));
  EXPECT_TRUE(get_meta(conn, vk, a.id, clock));
  ASSERT_TRUE(conn.exec("UPDATE attachments SET key_scope = 'page'"));
  EXPECT_EQ(get_meta(conn, vk, a.id, clock).error().text().rfind("encryption error: decrypt record", 0),
            0u);
  // A page-scope row written under the page key reads with it.
  Key page_key = *storage::page_key(conn, vk, "P", clock);
  Bytes meta = *crypto::encrypt_stored_meta(page_key, "attachment-meta:P", "old",
                                            {"old.txt", "text/plain", 3, 7, 9});
  Bytes data = *crypto::encrypt_record(page_key, "attachment:P", "old", support::as_bytes("abc"));
  auto st = conn.prepare(
      "INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at) VALUES "
      "('old', 'P', ?1, ?2, 3, '5')");
  st->bind_blob(1, meta).bind_blob(2, data);
  ASSERT_TRUE(st->run());
  EXPECT_EQ(get_meta(conn, vk, "old", clock)->name, "old.txt");
  EXPECT_EQ(support::as_chars(read("old")), "abc");
  ASSERT_TRUE(rename(conn, vk, "old", "new.txt", clock));
  auto row = *load_meta_row(conn, "old");
  auto stored = *crypto::decrypt_stored_meta(page_key, "attachment-meta:P", "old", row.meta_enc);
  EXPECT_EQ(stored, (crypto::StoredMeta{"new.txt", "text/plain", 3, 7, 9}));
}

TEST_F(AttachmentsTest, RegisterKeepsFirstRowAndDownloadIsKept) {
  ASSERT_TRUE(insert_registered(conn, vk, "remote-1", "r.bin", "app/x", 4, "2024", "F", clock));
  ASSERT_TRUE(insert_registered(conn, vk, "remote-1", "other", "app/y", 9, "x", std::nullopt, clock));
  AttachmentMeta m = *get_meta(conn, vk, "remote-1", clock);
  EXPECT_EQ(m, (AttachmentMeta{"remote-1", std::nullopt, "r.bin", "app/x", 4, "2024", "F"}));
  EXPECT_FALSE(*local_ciphertext(conn, "remote-1"));
  EXPECT_FALSE(*local_ciphertext(conn, "missing"));
  Key k = *vault_attachment_key(conn, vk, "remote-1", clock);
  Bytes record = *crypto::encrypt_record(k, "attachment:vault", "remote-1", support::as_bytes("abcd"));
  Bytes wrong = *crypto::encrypt_record(k, "attachment:vault", "remote-2", support::as_bytes("abcd"));
  EXPECT_FALSE(keep_download(conn, vk, "remote-1", wrong, clock));
  EXPECT_FALSE(*local_ciphertext(conn, "remote-1")) << "a failed download stores nothing";
  EXPECT_EQ(support::as_chars(*keep_download(conn, vk, "remote-1", record, clock)), "abcd");
  EXPECT_EQ(**local_ciphertext(conn, "remote-1"), record);
  EXPECT_EQ(support::as_chars(read("remote-1")), "abcd");
  // A row deleted meanwhile is not recreated.
  ASSERT_TRUE(remove(conn, "remote-1"));
  EXPECT_TRUE(keep_download(conn, vk, "remote-1", record, clock));
  EXPECT_FALSE(*crypto_scope(conn, "remote-1"));
  EXPECT_TRUE(remove(conn, "remote-1"));
}

TEST_F(AttachmentsTest, ListOrdersByTextAndFailsAsAWhole) {
  ASSERT_TRUE(insert_registered(conn, vk, "a", "n999", "m", 1, "999", std::nullopt, clock));
  ASSERT_TRUE(insert_registered(conn, vk, "b", "n1000", "m", 1, "1000", std::nullopt, clock));
  auto all = *list_all(conn, vk, clock);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "b");
  ASSERT_TRUE(set_folder(conn, "a", "folder"));
  EXPECT_EQ(get_meta(conn, vk, "a", clock)->folder_id, "folder");
  ASSERT_TRUE(set_folder(conn, "a", std::nullopt));
  EXPECT_FALSE(get_meta(conn, vk, "a", clock)->folder_id);
  ASSERT_TRUE(conn.exec("UPDATE attachments SET meta_enc = x'00' WHERE id = 'a'"));
  EXPECT_EQ(list_all(conn, vk, clock).error().kind(), Kind::Crypto);
  EXPECT_TRUE(get_meta(conn, vk, "b", clock));
  EXPECT_EQ(rename(conn, vk, "zzz", "n", clock).error().kind(), Kind::NotFound);
}

TEST(AttachmentData, DecodesOnlyCanonicalPaddedBase64) {
  EXPECT_TRUE(decode_attachment_data("", "f")->empty());
  EXPECT_EQ(*decode_attachment_data("+/8=", "f"), (Bytes{0xfb, 0xff}));
  for (const char* bad : {"+/8", "-_8=", "+/8=\n", "+/9=", "@@@@"}) {
    auto r = decode_attachment_data(bad, "f");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "encryption error: Anhang: ungültige Daten (Base64).");
  }
  EXPECT_FALSE(check_attachment_size(104857600, "f"));
  EXPECT_EQ(check_attachment_size(104857601, "big.mov")->text(),
            "encryption error: Anhang „big.mov“ ist zu groß (100 MiB). Maximal 100 MiB sind "
            "erlaubt.");
  EXPECT_EQ(check_attachment_size(157286400, "x")->detail(),
            "Anhang „x“ ist zu groß (150 MiB). Maximal 100 MiB sind erlaubt.");
}

// No plaintext of a sealed column reaches the database files.
TEST_F(AttachmentsTest, MarkerNeverReachesTheFiles) {
  const std::string marker = "MARKER-7f3c-plaintext";
  AttachmentMeta m = save("page-" + marker, marker + ".txt", marker + marker);
  ASSERT_TRUE(rename(conn, vk, m.id, "renamed-" + marker, clock));
  ASSERT_TRUE(insert_registered(conn, vk, "r", marker, marker, 1, "1", std::nullopt, clock));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), {});
    // The page id is a plaintext column by design; strip it before scanning.
    for (size_t at = raw.find("page-" + marker); at != std::string::npos;
         at = raw.find("page-" + marker, at)) {
      raw.replace(at, 5 + marker.size(), "page-");
    }
    EXPECT_EQ(raw.find(marker), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace morva::attachments
