#pragma once
// The structure of one vault: a root document and one document per
// notebook. The set opens them from their stored envelopes (or seeds a new
// root), creates a notebook's document the first time something is written
// there, and answers for every record id which document holds it. The store
// lies outside: the set never reads or writes it.
//
// No lock of its own: the core keeps the set in one slot under a mutex and
// holds it for each structure operation. Pointers handed out stay valid
// while the caller holds the set and adds no notebook document.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/crdt/structure_doc.h"

namespace morva::crdt {

// Where a record lives: the root document, or a notebook's document.
struct DocScope {
  std::optional<std::string> notebook_id;  // none: the root document
  static DocScope root() { return {}; }
  static DocScope notebook(std::string id) { return {std::move(id)}; }
  bool is_root() const { return !notebook_id; }
  friend bool operator==(const DocScope&, const DocScope&) = default;
};

// A page that a write moved from one document to another.
struct PageMove {
  std::string page_id;
  DocScope from;
  std::optional<std::string> to_notebook_id;  // none: the root document
  friend bool operator==(const PageMove&, const PageMove&) = default;
};

class DocSet {
 public:
  static DocSet new_seeded(std::string_view vault_id);
  // All or nothing: the first envelope that does not open ends the call
  // with its error. A later entry for one notebook id replaces an earlier.
  static error::Result<DocSet> open(std::string_view vault_id, std::optional<support::ByteView> root_envelope,
                                    const std::vector<std::pair<std::string, support::Bytes>>& notebook_envelopes);

  StructureDoc& root() { return root_; }
  const StructureDoc& root() const { return root_; }
  const std::string& vault_id() const { return vault_id_; }

  // The notebook's document, created (seeded, notebook-scoped) when absent.
  StructureDoc& ensure_notebook_doc(std::string_view notebook_id);
  StructureDoc* notebook(std::string_view notebook_id);
  const StructureDoc* notebook(std::string_view notebook_id) const;
  // Ascending byte order.
  std::vector<std::string> notebook_doc_ids() const;

  // The live copy's location (a "deletedAt" that is not a whole number
  // counts as live); none when only tombstoned copies exist.
  std::optional<DocScope> page_scope(std::string_view page_id) const;
  std::optional<DocScope> database_scope(std::string_view database_id) const;
  // The document holding the record of `kind`: the first live copy (root,
  // then notebooks in id order), else the latest tombstoned copy.
  StructureDoc* doc_for(RootMap kind, std::string_view id);
  const StructureDoc* doc_for(RootMap kind, std::string_view id) const;
  // The scope of a document of this set.
  DocScope scope_of(const StructureDoc& doc) const;

  // The page's stored "notebookId" when it is a string.
  std::optional<std::string> page_notebook_id(std::string_view page_id) const;
  // Every key of the notebook document's "pages" (tombstoned and purged
  // included), ascending; empty when the notebook has no document.
  std::vector<std::string> notebook_page_ids(std::string_view notebook_id) const;

  // Readers through the set: the record of the document doc_for finds.
  std::optional<Json> doc_to_page_meta(std::string_view id) const;
  std::optional<Json> doc_to_task(std::string_view id) const;
  std::optional<Json> doc_to_view_def(std::string_view id) const;
  std::optional<Json> doc_to_database_def(std::string_view id) const;
  std::optional<Json> doc_to_task_list(std::string_view id) const;
  std::optional<Json> doc_to_task_schema(std::string_view id) const;
  std::optional<Json> doc_to_smart_folder(std::string_view id) const;

  // The root document's snapshot with the record sections of every notebook
  // document merged in: one element per id (the root's copy first, but the
  // notebook's own copy for notebooks), sorted by "id".
  Json snapshot() const;
  // The unmerged snapshot of one notebook document; none without one.
  std::optional<Json> snapshot_notebook(std::string_view notebook_id) const;

  // The trashed pages of every document, once per id (the latest deletion
  // wins), leaving out ids live anywhere; latest deletion first, then by id.
  Json trash_list() const;
  // The same for tombstoned task origins, sorted by task id.
  Json tombstoned_task_origins() const;

  // ---- routed writes ----
  // A record is written into the document its "notebookId" names (a page
  // first takes its database's notebook; a view goes where its database
  // lives). When that is not where its live copy was, the copy there is
  // tombstoned at the move time, after the new copy is written, and a
  // tombstoned copy in the target (left by an earlier move away) is
  // restored, so a record always keeps exactly one live copy. Records whose
  // "id" is not a non-empty string are refused before anything is written.
  error::Result<std::optional<PageMove>> upsert_page(const Json& page);
  error::Result<std::vector<PageMove>> upsert_database(const Json& database);
  error::Result<void> upsert_view(const Json& view);
  error::Result<void> upsert_task(const Json& task);
  error::Result<void> upsert_smart_folder(const Json& folder);
  error::Result<void> upsert_task_list(const Json& list);
  error::Result<void> upsert_task_schema(const Json& schema);
  // Into the root document, and into the notebook's own document when the
  // set has one (none is created).
  error::Result<void> upsert_notebook(const Json& notebook);

  // Patches. One that names a key which can move the record ("notebookId",
  // and "databaseId" for pages) is merged into the whole record and
  // upserted again; any other is applied in place where the record lives.
  // A record no document holds is refused.
  error::Result<std::optional<PageMove>> patch_page_fields(std::string_view id, const Json& patch);
  error::Result<std::vector<PageMove>> patch_database_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_list_fields(std::string_view id, const Json& patch);
  error::Result<void> patch_task_schema_fields(std::string_view id, const Json& patch);

  // Values and body revisions of records some document holds; an id no
  // document holds is refused.
  error::Result<void> set_page_value(std::string_view page_id, std::string_view prop_id, const Json& value);
  error::Result<void> set_task_value(std::string_view task_id, std::string_view prop_id, const Json& value);
  error::Result<void> bump_body_rev(std::string_view page_id);
  int64_t get_page_body_rev(std::string_view page_id) const;
  // Records the entry in the notebook's document (created when absent) with
  // its "notebookId" set to the notebook, then prunes before `cutoff_ms`.
  error::Result<void> record_activity(std::string_view notebook_id, const Json& entry, int64_t cutoff_ms);

  // Each id where its live copy (else its latest tombstone) lives, the root
  // document when none holds it; one commit per id.
  void tombstone_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms);
  // Each id where it lives; ids no document holds are passed over.
  void restore_records(RootMap kind, const std::vector<std::string>& ids);
  // Every copy of each id in every document.
  void purge_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms);
  // The root document's notebook records, and each notebook's own copy.
  void tombstone_notebooks(const std::vector<std::string>& ids, int64_t now_ms);
  void restore_notebooks(const std::vector<std::string>& ids);
  // Restores the pages, then moves a restored database row into the
  // document where its database lives now.
  error::Result<std::vector<PageMove>> restore_pages(const std::vector<std::string>& ids);

  // ---- database rows ----
  // Moves the live rows of the database that lie outside its document there.
  error::Result<std::vector<PageMove>> reconcile_database_rows(std::string_view database_id);
  // The same for every live database, each once, in id order.
  error::Result<std::vector<PageMove>> reconcile_all_database_rows();
  // Ids of the database's live rows in any document, ascending, once each.
  std::vector<std::string> live_page_ids_for_database(std::string_view database_id) const;

  // The source of move times (milliseconds since the epoch); the system
  // clock unless replaced.
  void set_clock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

 private:
  DocSet(StructureDoc root, std::string vault_id) : root_(std::move(root)), vault_id_(std::move(vault_id)) {}
  std::optional<DocScope> scope_lookup(RootMap kind, std::string_view id) const;
  StructureDoc& doc_of(const DocScope& scope);
  int64_t move_time() const;
  // Writes `record` into the document of `target` with `write`, then settles
  // a move away from `old`; true when the record moved.
  error::Result<bool> routed_write(RootMap kind, const Json& record, const std::optional<DocScope>& old,
                                   const DocScope& target,
                                   error::Result<void> (StructureDoc::*write)(const Json&));

  StructureDoc root_;
  std::string vault_id_;
  std::map<std::string, StructureDoc, std::less<>> notebooks_;  // by id; iteration is byte order
  std::function<int64_t()> clock_;                               // move times; empty: the system clock
};

}  // namespace morva::crdt
