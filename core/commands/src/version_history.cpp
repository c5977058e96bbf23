#include "morva/commands/version_history.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "support/log.h"
#include "morva/storage/settings.h"
#include "morva/storage/util.h"

namespace morva::commands {

namespace asio = boost::asio;
using error::Error;
using support::Bytes;

namespace {

struct WipedString {
  std::string s;
  ~WipedString() { support::secure_zero(s.data(), s.capacity()); }
};

struct StoredRow {
  std::string id;
  std::string remote_state;
};

}  // namespace

std::shared_ptr<VersionHistory> VersionHistory::create(std::shared_ptr<storage::AppState> state,
                                                       std::shared_ptr<VersionRelay> relay,
                                                       asio::any_io_executor background) {
  return std::shared_ptr<VersionHistory>(
      new VersionHistory(std::move(state), std::move(relay), std::move(background)));
}

Task<int64_t> VersionHistory::version_store(std::string page_id, std::string version_id,
                                            std::string key_b64, std::string update_b64,
                                            std::optional<std::string> meta_json, std::string kind,
                                            std::optional<std::string> label) {
  support::WipeOnExit wipe_key{key_b64};
  if (auto r = versions::validate_kind(kind); !r) co_return support::fail(std::move(r.error()));
  auto key = versions::decode_key(key_b64);
  if (!key) co_return support::fail(std::move(key.error()));
  auto built = versions::build_payload(update_b64, meta_json);
  if (!built) co_return support::fail(std::move(built.error()));
  WipedString plain{std::move(*built)};
  auto blob = versions::seal_payload(*key, version_id, plain.s);
  if (!blob) co_return support::fail(std::move(blob.error()));
  const int64_t created_at = storage::now_ms(state_->clock());

  bool sync_on = false;
  {
    auto store = co_await state_->lock_store();
    auto st = store->prepare(
        "INSERT INTO history_versions (id, resource_type, resource_id, kind, label, summary_enc, "
        "payload_enc, created_at, remote_state) VALUES (?1, 'page', ?2, ?3, ?4, NULL, ?5, ?6, "
        "'local')");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, version_id).bind(2, page_id).bind(3, kind).bind_blob(5, *blob).bind(6, created_at);
    if (label) st->bind(4, *label); else st->bind_null(4);
    if (auto r = st->run(); !r) co_return support::fail(std::move(r.error()));
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    sync_on = *enabled;
  }
  if (sync_on && !versions::is_auto_kind(kind)) spawn_version_upload(page_id, version_id);
  co_return static_cast<int64_t>(plain.s.size());
}

Task<VersionPayload> VersionHistory::version_payload(std::string page_id, std::string version_id,
                                                     std::string key_b64) {
  support::WipeOnExit wipe_key{key_b64};
  auto key = versions::decode_key(key_b64);
  if (!key) co_return support::fail(std::move(key.error()));

  std::optional<Bytes> blob;
  {
    auto store = co_await state_->lock_store();
    auto st = store->prepare(
        "SELECT payload_enc FROM history_versions WHERE id = ?1 AND resource_type = 'page' AND "
        "resource_id = ?2 AND remote_state != 'skip'");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, version_id).bind(2, page_id);
    auto row = st->step();
    if (!row) co_return support::fail(std::move(row.error()));
    if (*row) {
      auto b = st->get_blob(0);
      if (!b) co_return support::fail(std::move(b.error()));
      blob = std::move(*b);
    }
  }

  const bool fetched = !blob;
  if (fetched) {
    auto got = co_await relay_->get_blob(page_id, versions::blob_id(version_id));
    if (!got) co_return support::fail(std::move(got.error()));
    blob = std::move(*got);
  }

  // Opening verifies the blob, so only a blob that authenticates under the
  // version key is ever cached.
  auto payload = versions::open_payload(*key, version_id, *blob);
  if (!payload) co_return support::fail(std::move(payload.error()));

  if (fetched) {
    // Cached as received, still sealed under the version key. Marked
    // 'cached' rather than 'uploaded': another device owns the blob, and
    // pruning here must not delete it from the room.
    auto store = co_await state_->lock_store();
    auto st = store->prepare(
        "INSERT OR IGNORE INTO history_versions (id, resource_type, resource_id, kind, label, "
        "summary_enc, payload_enc, created_at, remote_state) VALUES (?1, 'page', ?2, 'auto', "
        "NULL, NULL, ?3, ?4, 'cached')");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, version_id).bind(2, page_id).bind_blob(3, *blob).bind(
        4, storage::now_ms(state_->clock()));
    if (auto r = st->run(); !r) co_return support::fail(std::move(r.error()));
  }
  co_return std::move(*payload);
}

Task<bool> VersionHistory::upload_version(std::string page_id, std::string version_id) {
  std::optional<Bytes> payload;
  {
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    if (!*enabled) co_return false;
    auto st = store->prepare(
        "SELECT payload_enc FROM history_versions WHERE id = ?1 AND remote_state = 'local'");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, version_id);
    auto row = st->step();
    if (!row) co_return support::fail(std::move(row.error()));
    if (!*row) co_return false;
    auto b = st->get_blob(0);
    if (!b) co_return support::fail(std::move(b.error()));
    payload = std::move(*b);
  }

  if (auto grant = co_await relay_->ensure_page_grant(page_id); !grant) {
    support::log::line("morva: ", "version upload grant for page " + page_id + " failed (" +
                     grant.error().text() + "); trying PUT anyway");
  }
  auto put = co_await relay_->put_blob(page_id, versions::blob_id(version_id), std::move(*payload));
  if (!put) co_return support::fail(std::move(put.error()));

  auto store = co_await state_->lock_store();
  auto st = store->prepare("UPDATE history_versions SET remote_state = ?2 WHERE id = ?1");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, version_id).bind(2, std::string_view("uploaded"));
  if (auto r = st->run(); !r) co_return support::fail(std::move(r.error()));
  co_return true;
}

Task<AttachmentBackfillResult> VersionHistory::version_sync_all() {
  std::vector<std::pair<std::string, std::string>> due;  // version id, page id
  {
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    if (!*enabled) co_return AttachmentBackfillResult{};
    const int64_t cutoff = storage::now_ms(state_->clock()) - kAutoVersionDelayMs;
    auto st = store->prepare(
        "SELECT id, resource_id FROM history_versions WHERE resource_type = 'page' AND "
        "remote_state = 'local' AND (kind != 'auto' OR created_at < ?1)");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, cutoff);
    auto listed = st->for_each_row([&](const sqlite::Statement& row) -> Result<void> {
      SUPPORT_TRY_ASSIGN(std::string id, row.get_text(0));
      SUPPORT_TRY_ASSIGN(std::string page, row.get_text(1));
      due.emplace_back(std::move(id), std::move(page));
      return {};
    });
    if (!listed) co_return support::fail(std::move(listed.error()));
  }

  AttachmentBackfillResult result;
  for (auto& [version_id, page_id] : due) {
    auto sent = co_await upload_version(page_id, version_id);
    if (sent) {
      // A row that was no longer due (uploaded meanwhile, sync switched
      // off) was not sent and is not counted.
      if (*sent) ++result.uploaded;
      continue;
    }
    support::log::line("morva: ", "version backfill (page " + page_id + ", ver " + version_id +
                     ") failed: " + sent.error().text());
    result.failed.push_back(std::move(version_id));
  }
  co_return result;
}

Task<uint32_t> VersionHistory::version_gc(std::string page_id, std::vector<std::string> live_ids) {
  // An empty list is what a versions map looks like before it has synced;
  // taking it literally would wipe the page's whole history.
  if (live_ids.empty()) co_return 0u;
  const int64_t cutoff = storage::now_ms(state_->clock()) - kPruneGraceMs;
  auto is_live = [&](const std::string& id) {
    return std::find(live_ids.begin(), live_ids.end(), id) != live_ids.end();
  };

  uint32_t dropped = 0;
  std::vector<std::string> uploaded;
  {
    auto store = co_await state_->lock_store();
    auto& conn = store.conn();

    // A list that names none of the page's stored versions is stale (the
    // map has not caught up with this device yet): prune nothing.
    auto all = conn.prepare(
        "SELECT id FROM history_versions WHERE resource_type = 'page' AND resource_id = ?1 AND "
        "remote_state != 'skip'");
    if (!all) co_return support::fail(std::move(all.error()));
    all->bind(1, page_id);
    bool any_stored = false, any_live = false;
    auto scanned = all->for_each_row([&](const sqlite::Statement& row) -> Result<void> {
      SUPPORT_TRY_ASSIGN(const std::string id, row.get_text(0));
      any_stored = true;
      any_live = any_live || is_live(id);
      return {};
    });
    if (!scanned) co_return support::fail(std::move(scanned.error()));
    if (any_stored && !any_live) co_return 0u;

    auto st = conn.prepare(
        "SELECT id, remote_state FROM history_versions WHERE resource_type = 'page' AND "
        "resource_id = ?1 AND remote_state != 'skip' AND created_at < ?2");
    if (!st) co_return support::fail(std::move(st.error()));
    st->bind(1, page_id).bind(2, cutoff);
    std::vector<StoredRow> doomed;
    auto listed = st->for_each_row([&](const sqlite::Statement& row) -> Result<void> {
      SUPPORT_TRY_ASSIGN(std::string id, row.get_text(0));
      SUPPORT_TRY_ASSIGN(std::string remote, row.get_text(1));
      if (!is_live(id)) doomed.push_back({std::move(id), std::move(remote)});
      return {};
    });
    if (!listed) co_return support::fail(std::move(listed.error()));
    auto del = conn.prepare("DELETE FROM history_versions WHERE id = ?1");
    if (!del) co_return support::fail(std::move(del.error()));
    for (auto& row : doomed) {
      if (auto r = del->reset(); !r) co_return support::fail(std::move(r.error()));
      del->bind(1, row.id);
      if (auto r = del->run(); !r) co_return support::fail(std::move(r.error()));
      dropped += static_cast<uint32_t>(conn.changes());
      // Only blobs this device put into the room are its to delete.
      if (row.remote_state == "uploaded") uploaded.push_back(std::move(row.id));
    }
  }
  for (auto& id : uploaded) spawn_version_delete(page_id, std::move(id));
  co_return dropped;
}

namespace {

// Runs a task detached; its failure becomes the line "morva: <before><error><after>".
// `keep` holds the history (and with it the state and relay) until the task ends.
template <class T>
void spawn_reporting(const asio::any_io_executor& ex, std::shared_ptr<VersionHistory> keep,
                     Task<T> task, std::string before, std::string after) {
  asio::co_spawn(
      ex,
      [](std::shared_ptr<VersionHistory>, Task<T> t, std::string pre,
         std::string post) -> asio::awaitable<void> {
        auto r = co_await std::move(t);
        if (!r) support::log::line("morva: ", pre + r.error().text() + post);
      }(std::move(keep), std::move(task), std::move(before), std::move(after)),
      asio::detached);
}

}  // namespace

void VersionHistory::spawn_version_upload(std::string page_id, std::string version_id) {
  spawn_reporting(background_, shared_from_this(),
                  upload_version(std::move(page_id), std::move(version_id)),
                  "version auto-upload failed (", "); staying local");
}

Task<void> VersionHistory::delete_blob(std::string page_id, std::string version_id) {
  {
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(std::move(enabled.error()));
    if (!*enabled) co_return error::ok();
  }
  co_return co_await relay_->delete_blob(page_id, versions::blob_id(version_id));
}

void VersionHistory::spawn_version_delete(std::string page_id, std::string version_id) {
  spawn_reporting(background_, shared_from_this(),
                  delete_blob(std::move(page_id), std::move(version_id)),
                  "version blob delete failed (", "); blob stays orphaned");
}

}  // namespace morva::commands
