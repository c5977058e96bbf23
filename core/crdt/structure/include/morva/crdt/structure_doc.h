#pragma once
// A structure document: one CRDT document holding the workspace structure
// (notebooks, pages, databases, views, tasks, reminders, …) of the vault or
// of one notebook. Every record is a nested map under its id in its kind's
// root map; the id is the key, never a field, and the nested map's id is
// derived from its key so two devices that create one record independently
// write into one map.
//
// The document is always in auto-commit mode. Every public write ends with
// one commit carrying an origin ("structure:seed", "structure:local",
// "structure:load"); writes that change nothing commit nothing.
//
// Not thread-safe beyond the engine's own locks: callers reach every
// structure document through the document set, under one lock.
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "morva/crdt/structure_json.h"
#include "morva/crdt/structure_records.h"
#include "morva/error/error.h"
#include "sevo/document/doc.h"
#include "support/bytes.h"

namespace morva::crdt {

// The structure schema version writers stamp and the load gate accepts.
inline constexpr int64_t kStructureSchemaVersion = 3;

inline constexpr std::string_view kOriginSeed = "structure:seed";
inline constexpr std::string_view kOriginLocal = "structure:local";
inline constexpr std::string_view kOriginLoad = "structure:load";

// The root maps, in the order a document fetches them.
enum class RootMap : uint8_t {
  Meta,
  Pages,
  Databases,
  Views,
  Notebooks,
  Sharing,
  SharedKeys,
  Attachments,
  Reminders,
  Activity,
  SmartFolders,
  Tasks,
  TaskSchemas,
  TaskLists,
  TaskMigrations,
};
inline constexpr size_t kRootMapCount = 15;
// The stored name of a root map ("meta", "pages", …, "taskMigrations").
std::string_view root_map_name(RootMap map);

class StructureDoc {
 public:
  // The empty document: auto-commit on, root maps fetched, no operations.
  StructureDoc();
  StructureDoc(StructureDoc&&) noexcept = default;
  StructureDoc& operator=(StructureDoc&&) noexcept = default;
  // Copies would share one engine document; a document has one owner.
  StructureDoc(const StructureDoc&) = delete;
  StructureDoc& operator=(const StructureDoc&) = delete;

  static StructureDoc empty() { return StructureDoc(); }
  // Meta "schemaVersion" 3 and "vaultId", the two sharing sub-maps; one
  // commit "structure:seed".
  static StructureDoc new_seeded(std::string_view vault_id);
  // A seeded document plus meta "notebookId"; a second "structure:seed" commit.
  static StructureDoc new_notebook_scoped(std::string_view vault_id, std::string_view notebook_id);

  // Writes meta "vaultId" and commits "structure:local" only when it differs.
  void set_vault_id(std::string_view vault_id);
  // {"schemaVersion": number or null, "vaultId": string or null}.
  Json meta() const;
  // The stored "notebookId" when it is a string.
  std::optional<std::string> meta_notebook_id() const;

  const sevo::SevoDoc& doc() const { return doc_; }
  const sevo::MapHandler& root(RootMap map) const { return roots_[static_cast<size_t>(map)]; }

  // ---- activity (kept in notebook documents) ----
  // Writes the event's fields under its "id" (missing members as null) and
  // commits "structure:local". An event that is not an object or has no
  // non-empty string "id" writes nothing. A number that cannot be stored
  // exactly refuses the whole event.
  error::Result<void> record_activity(const Json& event);
  // Deletes the records whose "at" is before `cutoff_ms` (a missing or
  // non-number "at" counts as 0); commits only when it deleted any.
  void prune_activity(int64_t cutoff_ms);
  // The live activity records with their defaults, sorted by "id".
  std::vector<Json> list_activity() const;

  // ---- attachments, shared keys and sharing entries (plain entries) ----
  // With an entry: writes it whole unless it reads back equal; without one:
  // deletes it. Commits "structure:local".
  error::Result<void> set_attachment(std::string_view id, const std::optional<Json>& entry);
  // The entry when it is a JSON object.
  std::optional<Json> get_attachment(std::string_view id) const;
  void remove_attachment(std::string_view id);
  // Entries that are objects, each with "id" set to its key, sorted by "id".
  std::vector<Json> list_attachments() const;
  void set_shared_key(std::string_view ref, std::string_view wrapped_key);
  std::optional<std::string> get_shared_key(std::string_view ref) const;
  void remove_shared_key(std::string_view ref);
  // {ref: wrapped key} of the entries holding text.
  Json list_shared_keys() const;
  // A null info is stored as true.
  error::Result<void> set_shared_note(std::string_view page_id, const Json& info);
  error::Result<void> set_shared_notebook(std::string_view notebook_id, const Json& info);
  void remove_shared_note(std::string_view page_id);
  void remove_shared_notebook(std::string_view notebook_id);
  // Ids in ascending byte order, whatever their values.
  std::vector<std::string> list_shared_notes() const;
  std::vector<std::string> list_shared_notebooks() const;

  // ---- record upserts: one record JSON, one "structure:local" commit ----
  // Refused records (no non-empty string "id", a number that cannot be
  // stored exactly) write nothing.
  error::Result<void> upsert_page(const Json& page);
  error::Result<void> upsert_task(const Json& task);
  error::Result<void> upsert_view(const Json& view);
  error::Result<void> upsert_database(const Json& database);
  error::Result<void> upsert_notebook(const Json& notebook);
  error::Result<void> upsert_reminder(const Json& reminder);
  error::Result<void> upsert_task_list(const Json& list);
  error::Result<void> upsert_task_schema(const Json& schema);
  error::Result<void> upsert_smart_folder(const Json& folder);
  // Writes the records of a seed object ("notebooks", "pages", "databases",
  // "views", "sharedNotes", "sharedNotebooks", "smartFolders", "tasks",
  // "taskSchemas", "taskLists", in that order) and commits once with
  // "structure:seed". A refused record is skipped and reported after the
  // others are written.
  error::Result<void> seed(const Json& seed);

  // ---- field patches: only the keys a patch names are written ----
  // A record the document does not hold is refused (a patch never makes a
  // bare record); so is a number that cannot be stored exactly, before
  // anything is written. A "values" object sets the properties it names and
  // keeps the others; "properties" (an array) replaces a database's or task
  // schema's definitions. One "structure:local" commit.
  error::Result<void> patch_page_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_database_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_notebook_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_reminder_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_list_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_schema_fields(std::string_view id, const Json& patch);

  // ---- page and task values, body revision ----
  // One property value of a record the document holds; an id the document
  // does not hold is refused rather than made into a bare record.
  error::Result<void> set_page_value(std::string_view page_id, std::string_view prop_id, const Json& value);
  error::Result<void> set_task_value(std::string_view task_id, std::string_view prop_id, const Json& value);
  void delete_page_value(std::string_view page_id, std::string_view prop_id);
  void delete_task_value(std::string_view task_id, std::string_view prop_id);
  error::Result<void> bump_body_rev(std::string_view page_id);
  // 0 when the page or its revision is missing or not a whole number.
  int64_t get_page_body_rev(std::string_view page_id) const;
  // Sets (or, without a value, removes) one configuration key of a view the
  // document holds; a missing view changes nothing.
  error::Result<void> set_view_config_key(std::string_view view_id, std::string_view key,
                                          const std::optional<Json>& value);

  // ---- readers (never write) ----
  // One record as JSON, tombstoned or not; none when the id holds no record.
  std::optional<Json> doc_to_page_meta(std::string_view id) const;
  std::optional<Json> doc_to_task(std::string_view id) const;
  std::optional<Json> doc_to_view_def(std::string_view id) const;
  std::optional<Json> doc_to_database_def(std::string_view id) const;
  std::optional<Json> doc_to_notebook(std::string_view id) const;
  std::optional<Json> doc_to_reminder(std::string_view id) const;
  std::optional<Json> doc_to_task_list(std::string_view id) const;
  std::optional<Json> doc_to_task_schema(std::string_view id) const;
  std::optional<Json> doc_to_smart_folder(std::string_view id) const;
  // The live records (no number in "deletedAt"), sorted by "id".
  std::vector<Json> list_live_pages() const;
  std::vector<Json> list_live_tasks() const;
  std::vector<Json> list_live_views() const;
  std::vector<Json> list_live_databases() const;
  std::vector<Json> list_live_notebooks() const;
  std::vector<Json> list_live_reminders() const;
  std::vector<Json> list_live_task_lists() const;
  std::vector<Json> list_live_task_schemas() const;
  std::vector<Json> list_live_smart_folders() const;
  std::vector<std::string> list_live_page_ids() const;
  std::vector<std::string> list_live_task_ids() const;
  // Pages deleted and not purged, as trash entries (no order).
  std::vector<Json> list_trashed_page_entries() const;
  // Deleted, unpurged tasks naming both an origin page and block (no order).
  std::vector<Json> list_tombstoned_task_origins() const;
  // The fifteen-member snapshot object of this document alone.
  Json snapshot() const;
  // Every key of "pages", records or not, tombstoned or not.
  std::vector<std::string> list_all_page_ids() const;

  // ---- soft delete: records stay, their "deletedAt"/"purgedAt" change ----
  // Each ends with one "structure:local" commit; ids that hold no record are
  // passed over. `now_ms` is the caller's clock.
  // Sets "deletedAt" unless it already holds a number (the first time stays).
  void tombstone_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms);
  // Writes null to whichever of "deletedAt" and "purgedAt" holds a number.
  void restore_records(RootMap kind, const std::vector<std::string>& ids);
  // Sets "deletedAt" and "purgedAt" where they do not hold a number.
  void purge_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms);
  // "deletedAt" when it is a whole number.
  std::optional<int64_t> get_record_deleted_at(RootMap kind, std::string_view id) const;
  // Tombstoned pages, purged ones included, in byte order.
  std::vector<std::string> list_tombstoned_page_ids() const;
  void tombstone_pages(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Pages, ids, now_ms); }
  void restore_pages(const std::vector<std::string>& ids) { restore_records(RootMap::Pages, ids); }
  void purge_pages(const std::vector<std::string>& ids, int64_t now_ms) { purge_records(RootMap::Pages, ids, now_ms); }
  std::optional<int64_t> get_page_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::Pages, id);
  }
  void tombstone_databases(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Databases, ids, now_ms); }
  void restore_databases(const std::vector<std::string>& ids) { restore_records(RootMap::Databases, ids); }
  std::optional<int64_t> get_database_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::Databases, id);
  }
  void tombstone_views(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Views, ids, now_ms); }
  void restore_views(const std::vector<std::string>& ids) { restore_records(RootMap::Views, ids); }
  std::optional<int64_t> get_view_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::Views, id);
  }
  void tombstone_notebooks(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Notebooks, ids, now_ms); }
  void restore_notebooks(const std::vector<std::string>& ids) { restore_records(RootMap::Notebooks, ids); }
  void tombstone_reminders(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Reminders, ids, now_ms); }
  void restore_reminders(const std::vector<std::string>& ids) { restore_records(RootMap::Reminders, ids); }
  void purge_reminders(const std::vector<std::string>& ids, int64_t now_ms) { purge_records(RootMap::Reminders, ids, now_ms); }
  void tombstone_smart_folders(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::SmartFolders, ids, now_ms); }
  void restore_smart_folders(const std::vector<std::string>& ids) { restore_records(RootMap::SmartFolders, ids); }
  std::optional<int64_t> get_smart_folder_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::SmartFolders, id);
  }
  void tombstone_tasks(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::Tasks, ids, now_ms); }
  void restore_tasks(const std::vector<std::string>& ids) { restore_records(RootMap::Tasks, ids); }
  void purge_tasks(const std::vector<std::string>& ids, int64_t now_ms) { purge_records(RootMap::Tasks, ids, now_ms); }
  std::optional<int64_t> get_task_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::Tasks, id);
  }
  void tombstone_task_schemas(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::TaskSchemas, ids, now_ms); }
  void restore_task_schemas(const std::vector<std::string>& ids) { restore_records(RootMap::TaskSchemas, ids); }
  void purge_task_schemas(const std::vector<std::string>& ids, int64_t now_ms) { purge_records(RootMap::TaskSchemas, ids, now_ms); }
  std::optional<int64_t> get_task_schema_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::TaskSchemas, id);
  }
  void tombstone_task_lists(const std::vector<std::string>& ids, int64_t now_ms) { tombstone_records(RootMap::TaskLists, ids, now_ms); }
  void restore_task_lists(const std::vector<std::string>& ids) { restore_records(RootMap::TaskLists, ids); }
  void purge_task_lists(const std::vector<std::string>& ids, int64_t now_ms) { purge_records(RootMap::TaskLists, ids, now_ms); }
  std::optional<int64_t> get_task_list_deleted_at(std::string_view id) const {
    return get_record_deleted_at(RootMap::TaskLists, id);
  }

  // Commits the open transaction under `origin`.
  void commit(std::string_view origin);

  // ---- stored form and update exchange ----
  // The envelope {"fmt":"morva-structure-sevo-v1","update":"<Base64>"} of the
  // whole history. A failed export is an error: an empty update written over
  // a stored envelope would destroy the stored structure.
  error::Result<std::string> encode_envelope();
  // Opens stored envelope bytes; none gives the empty document. Bytes that
  // cannot be read as an envelope, the retired format, bad Base64, an update
  // the engine refuses and a newer schema version are refused, never
  // answered with an empty document.
  static error::Result<StructureDoc> open_envelope(std::optional<support::ByteView> bytes);
  // Imports update bytes under `origin`; true when the version vector
  // changed. A refused update leaves the document as it was.
  error::Result<bool> apply_update(support::ByteView update, std::string_view origin);
  // The version vector: a count, then per peer the peer id (LEB128) and the
  // counter (zigzag LEB128).
  support::Bytes encode_state_vector();
  // Every change of the document; a failed export is an error.
  error::Result<support::Bytes> encode_state_as_update();
  // The changes a peer holding `peer_version_vector` lacks.
  error::Result<support::Bytes> encode_diff(support::ByteView peer_version_vector);

 private:
  sevo::SevoDoc doc_;
  std::vector<sevo::MapHandler> roots_;  // in RootMap order
};

// The envelope text of any engine document (committed first, no origin).
error::Result<std::string> encode_doc_envelope(sevo::SevoDoc doc);

// The reference of a shared key: "<a>:<b>".
std::string shared_key_ref(std::string_view a, std::string_view b);

// Refuses a meta map whose "schemaVersion" is a number that is not a 64-bit
// integer or an integer above kStructureSchemaVersion; anything else passes.
error::Result<void> check_schema_version(const sevo::MapHandler& meta);

// ---- record fields: compare before write ----

// The entry under `key` as JSON (nested containers resolved); none when the
// map has no entry. A stored null reads as JSON null.
std::optional<Json> read_json_field(const sevo::MapHandler& map, std::string_view key);

// Writes `value` under `key` unless the stored value is JSON-equal to it.
// Fails (writing nothing) only for a number that cannot be stored exactly.
error::Result<void> set_scalar_field(const sevo::MapHandler& map, std::string_view key, const Json& value);

// With a value: as set_scalar_field. Without: deletes the key when present.
error::Result<void> set_json_field(const sevo::MapHandler& map, std::string_view key,
                                   const std::optional<Json>& value);

// The record map under `id` in a kind's root map, created when absent.
sevo::MapHandler ensure_record(const sevo::MapHandler& kind_map, std::string_view id);
// A named nested map ("values", "config", "notes", …) of a record or root map.
sevo::MapHandler ensure_sub_map(const sevo::MapHandler& parent, std::string_view key);

}  // namespace morva::crdt
