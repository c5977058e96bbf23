#pragma once
// The version history of pages: encrypted version payloads kept in
// history_versions, read back locally or fetched from the page's relay room
// (and then cached, still encrypted), uploaded in the background and in
// bulk, and pruned against the list of versions the page still names.
//
// Remote states of a row: 'local' (only on this device), 'uploaded' (this
// device put its blob into the page's room), 'cached' (fetched from the room,
// where another device put it) and 'skip' (left alone by everything here).
//
// The main-store lock is held only for statements, never across a relay call.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morva/commands/page_body.h"
#include "morva/commands/version_payload.h"
#include "morva/commands/version_relay.h"

namespace morva::commands {

using versions::VersionPayload;

struct AttachmentBackfillResult {
  uint64_t uploaded = 0;
  std::vector<std::string> failed;  // version ids

  friend bool operator==(const AttachmentBackfillResult&, const AttachmentBackfillResult&) = default;
};

// Rows younger than this survive any pruning pass.
inline constexpr int64_t kPruneGraceMs = 10'000;
// Automatic versions are uploaded by the backfill only once they are this old.
inline constexpr int64_t kAutoVersionDelayMs = 86'400'000;

class VersionHistory : public std::enable_shared_from_this<VersionHistory> {
 public:
  // Background uploads and blob deletions run detached on `background`.
  static std::shared_ptr<VersionHistory> create(std::shared_ptr<storage::AppState> state,
                                                std::shared_ptr<VersionRelay> relay,
                                                boost::asio::any_io_executor background);

  // Validates, seals under the version key and stores one payload as a
  // 'local' row; starts its upload at once when sync is on and the kind is
  // not "auto". Returns the length of the payload plaintext.
  Task<int64_t> version_store(std::string page_id, std::string version_id, std::string key_b64,
                              std::string update_b64, std::optional<std::string> meta_json,
                              std::string kind, std::optional<std::string> label);

  // The payload from this device, else from the page's room; a fetched blob
  // is verified with the key and then cached as received (encrypted).
  Task<VersionPayload> version_payload(std::string page_id, std::string version_id,
                                       std::string key_b64);

  // Uploads every 'local' row due for upload, one after the other; counts
  // only versions that were actually sent. Nothing while sync is off.
  Task<AttachmentBackfillResult> version_sync_all();

  // Drops the page's rows older than the grace period that `live_ids` no
  // longer lists and deletes, in the background, the blobs this device
  // uploaded. A list that is empty or names none of the page's stored
  // versions (a versions map not synced yet) drops nothing.
  Task<uint32_t> version_gc(std::string page_id, std::vector<std::string> live_ids);

  // One version's upload: when sync is on and the row is still 'local', puts
  // its blob into the page's room and marks it 'uploaded'. True when sent.
  Task<bool> upload_version(std::string page_id, std::string version_id);

  // Detached forms; failures only reach standard error.
  void spawn_version_upload(std::string page_id, std::string version_id);
  void spawn_version_delete(std::string page_id, std::string version_id);

 private:
  VersionHistory(std::shared_ptr<storage::AppState> state, std::shared_ptr<VersionRelay> relay,
                 boost::asio::any_io_executor background)
      : state_(std::move(state)), relay_(std::move(relay)), background_(std::move(background)) {}

  Task<void> delete_blob(std::string page_id, std::string version_id);

  std::shared_ptr<storage::AppState> state_;
  std::shared_ptr<VersionRelay> relay_;
  boost::asio::any_io_executor background_;
};

}  // namespace morva::commands
