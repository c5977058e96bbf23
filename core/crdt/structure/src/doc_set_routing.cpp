// Routing writes of the document set to the document a record belongs in,
// and moving records between documents when that changes.
#include <algorithm>
#include <chrono>

#include "morva/crdt/doc_set.h"

namespace morva::crdt {
namespace {

std::string record_id(const Json& record) {
  const Json id = json_member(record, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

DocScope placement(const Json& record) {
  const Json notebook = json_member(record, "notebookId");
  return notebook.is_string() ? DocScope::notebook(notebook.get<std::string>()) : DocScope::root();
}

// What every writer refuses, checked before the set creates a document.
error::Result<void> check_record(const Json& record) {
  const Json id = json_member(record, "id");
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) {
    return support::fail(structure_error("record id must be a non-empty string"));
  }
  if (auto storable = json_to_sevo_value(record); !storable) return support::fail(std::move(storable.error()));
  return error::ok();
}

bool is_row_of(const Json& page, std::string_view database_id) {
  const Json db = json_member(page, "databaseId");
  return db.is_string() && db.get_ref<const std::string&>() == database_id;
}

std::optional<std::string> target_notebook(const DocScope& scope) { return scope.notebook_id; }

}  // namespace

int64_t DocSet::move_time() const {
  if (clock_) return clock_();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

StructureDoc& DocSet::doc_of(const DocScope& scope) {
  return scope.is_root() ? root_ : ensure_notebook_doc(*scope.notebook_id);
}

error::Result<bool> DocSet::routed_write(RootMap kind, const Json& record, const std::optional<DocScope>& old,
                                         const DocScope& target,
                                         error::Result<void> (StructureDoc::*write)(const Json&)) {
  if (auto ok = check_record(record); !ok) return support::fail(std::move(ok.error()));
  StructureDoc& into = doc_of(target);
  if (auto written = (into.*write)(record); !written) return support::fail(std::move(written.error()));
  if (!old || *old == target) return false;
  const std::vector<std::string> ids = {record_id(record)};
  // Coming back to a document an earlier move left a tombstone in.
  into.restore_records(kind, ids);
  doc_of(*old).tombstone_records(kind, ids, move_time());
  return true;
}

error::Result<std::optional<PageMove>> DocSet::upsert_page(const Json& page) {
  Json aligned = page;
  const Json database = json_member(page, "databaseId");
  if (database.is_string() && page.is_object()) {
    if (auto home = database_scope(database.get_ref<const std::string&>())) {
      const Json notebook = json_member(page, "notebookId");
      if (home->is_root()) {
        if (notebook.is_string()) aligned["notebookId"] = nullptr;
      } else if (!notebook.is_string() || notebook.get_ref<const std::string&>() != *home->notebook_id) {
        aligned["notebookId"] = *home->notebook_id;
      }
    }
  }
  const std::string id = record_id(aligned);
  const std::optional<DocScope> old = page_scope(id);
  const DocScope target = placement(aligned);
  auto moved = routed_write(RootMap::Pages, aligned, old, target, &StructureDoc::upsert_page);
  if (!moved) return support::fail(std::move(moved.error()));
  if (!*moved) return std::optional<PageMove>();
  return std::optional<PageMove>(PageMove{id, *old, target_notebook(target)});
}

error::Result<void> DocSet::upsert_task(const Json& task) {
  auto moved = routed_write(RootMap::Tasks, task, scope_lookup(RootMap::Tasks, record_id(task)), placement(task),
                            &StructureDoc::upsert_task);
  if (!moved) return support::fail(std::move(moved.error()));
  return error::ok();
}

error::Result<void> DocSet::upsert_smart_folder(const Json& folder) {
  auto moved = routed_write(RootMap::SmartFolders, folder, scope_lookup(RootMap::SmartFolders, record_id(folder)),
                            placement(folder), &StructureDoc::upsert_smart_folder);
  if (!moved) return support::fail(std::move(moved.error()));
  return error::ok();
}

error::Result<void> DocSet::upsert_task_list(const Json& list) {
  const StructureDoc* holder = doc_for(RootMap::TaskLists, record_id(list));
  const std::optional<DocScope> old = holder ? std::optional<DocScope>(scope_of(*holder)) : std::nullopt;
  auto moved = routed_write(RootMap::TaskLists, list, old, placement(list), &StructureDoc::upsert_task_list);
  if (!moved) return support::fail(std::move(moved.error()));
  return error::ok();
}

error::Result<void> DocSet::upsert_task_schema(const Json& schema) {
  const StructureDoc* holder = doc_for(RootMap::TaskSchemas, record_id(schema));
  const std::optional<DocScope> old = holder ? std::optional<DocScope>(scope_of(*holder)) : std::nullopt;
  auto moved = routed_write(RootMap::TaskSchemas, schema, old, placement(schema), &StructureDoc::upsert_task_schema);
  if (!moved) return support::fail(std::move(moved.error()));
  return error::ok();
}

error::Result<void> DocSet::upsert_view(const Json& view) {
  DocScope target = DocScope::root();
  const Json database = json_member(view, "databaseId");
  if (database.is_string()) target = database_scope(database.get_ref<const std::string&>()).value_or(DocScope::root());
  // Written before the old copy is tombstoned: a failure never leaves the
  // view without a live copy.
  auto moved = routed_write(RootMap::Views, view, scope_lookup(RootMap::Views, record_id(view)), target,
                            &StructureDoc::upsert_view);
  if (!moved) return support::fail(std::move(moved.error()));
  return error::ok();
}

error::Result<std::vector<PageMove>> DocSet::upsert_database(const Json& database) {
  const std::string id = record_id(database);
  const std::optional<DocScope> old = database_scope(id);
  const DocScope target = placement(database);
  if (auto ok = check_record(database); !ok) return support::fail(std::move(ok.error()));
  StructureDoc& into = doc_of(target);
  if (auto written = into.upsert_database(database); !written) return support::fail(std::move(written.error()));
  if (!old || *old == target) return std::vector<PageMove>();

  StructureDoc& from = doc_of(*old);
  const int64_t now = move_time();
  // The database's views follow it: written into the new document before
  // their old copies are tombstoned.
  std::vector<std::string> view_ids;
  for (const auto& view : from.list_live_views()) {
    if (!is_row_of(view, id)) continue;
    view_ids.push_back(record_id(view));
    if (auto written = into.upsert_view(view); !written) return support::fail(std::move(written.error()));
  }
  into.restore_records(RootMap::Databases, {id});
  into.restore_records(RootMap::Views, view_ids);
  from.tombstone_records(RootMap::Views, view_ids, now);
  from.tombstone_records(RootMap::Databases, {id}, now);
  return reconcile_database_rows(id);
}

error::Result<void> DocSet::upsert_notebook(const Json& notebook) {
  if (auto written = root_.upsert_notebook(notebook); !written) return written;
  const Json id = json_member(notebook, "id");
  if (id.is_string()) {
    if (StructureDoc* own = this->notebook(id.get_ref<const std::string&>())) return own->upsert_notebook(notebook);
  }
  return error::ok();
}

error::Result<void> DocSet::set_page_value(std::string_view page_id, std::string_view prop_id, const Json& value) {
  StructureDoc* doc = doc_for(RootMap::Pages, page_id);
  if (!doc) return support::fail(structure_error("no page " + std::string(page_id) + " in any document"));
  return doc->set_page_value(page_id, prop_id, value);
}

error::Result<void> DocSet::set_task_value(std::string_view task_id, std::string_view prop_id, const Json& value) {
  StructureDoc* doc = doc_for(RootMap::Tasks, task_id);
  if (!doc) return support::fail(structure_error("no task " + std::string(task_id) + " in any document"));
  return doc->set_task_value(task_id, prop_id, value);
}

error::Result<void> DocSet::bump_body_rev(std::string_view page_id) {
  StructureDoc* doc = doc_for(RootMap::Pages, page_id);
  if (!doc) return support::fail(structure_error("no page " + std::string(page_id) + " in any document"));
  return doc->bump_body_rev(page_id);
}

int64_t DocSet::get_page_body_rev(std::string_view page_id) const {
  const StructureDoc* doc = doc_for(RootMap::Pages, page_id);
  return doc ? doc->get_page_body_rev(page_id) : 0;
}

error::Result<void> DocSet::record_activity(std::string_view notebook_id, const Json& entry, int64_t cutoff_ms) {
  Json copy = entry;
  if (copy.is_object()) copy["notebookId"] = std::string(notebook_id);
  StructureDoc& doc = ensure_notebook_doc(notebook_id);
  if (auto recorded = doc.record_activity(copy); !recorded) return recorded;
  doc.prune_activity(cutoff_ms);
  return error::ok();
}

void DocSet::tombstone_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms) {
  for (const auto& id : ids) {
    StructureDoc* doc = doc_for(kind, id);
    (doc ? *doc : root_).tombstone_records(kind, {id}, now_ms);
  }
}

void DocSet::restore_records(RootMap kind, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (StructureDoc* doc = doc_for(kind, id)) doc->restore_records(kind, {id});
  }
}

void DocSet::purge_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms) {
  root_.purge_records(kind, ids, now_ms);
  for (auto& [_, doc] : notebooks_) doc.purge_records(kind, ids, now_ms);
}

void DocSet::tombstone_notebooks(const std::vector<std::string>& ids, int64_t now_ms) {
  root_.tombstone_records(RootMap::Notebooks, ids, now_ms);
  for (const auto& id : ids) {
    if (StructureDoc* own = notebook(id)) own->tombstone_records(RootMap::Notebooks, {id}, now_ms);
  }
}

void DocSet::restore_notebooks(const std::vector<std::string>& ids) {
  root_.restore_records(RootMap::Notebooks, ids);
  for (const auto& id : ids) {
    if (StructureDoc* own = notebook(id)) own->restore_records(RootMap::Notebooks, {id});
  }
}

error::Result<std::vector<PageMove>> DocSet::restore_pages(const std::vector<std::string>& ids) {
  std::vector<PageMove> moves;
  for (const auto& id : ids) {
    if (StructureDoc* doc = doc_for(RootMap::Pages, id)) doc->restore_records(RootMap::Pages, {id});
    auto page = doc_to_page_meta(id);
    if (!page || !json_member(*page, "databaseId").is_string()) continue;
    auto moved = upsert_page(*page);
    if (!moved) return support::fail(std::move(moved.error()));
    if (*moved) moves.push_back(std::move(**moved));
  }
  return moves;
}

error::Result<std::vector<PageMove>> DocSet::reconcile_database_rows(std::string_view database_id) {
  std::vector<PageMove> moves;
  const std::optional<DocScope> home = database_scope(database_id);
  if (!home) return moves;
  // Collected before the first write, so no write changes a list being read.
  std::vector<Json> strays;
  const auto collect = [&](const StructureDoc& doc, const DocScope& scope) {
    if (scope == *home) return;
    for (auto& page : doc.list_live_pages()) {
      if (is_row_of(page, database_id)) strays.push_back(std::move(page));
    }
  };
  collect(root_, DocScope::root());
  for (const auto& [id, doc] : notebooks_) collect(doc, DocScope::notebook(id));
  for (const auto& page : strays) {
    auto moved = upsert_page(page);
    if (!moved) return support::fail(std::move(moved.error()));
    if (*moved) moves.push_back(std::move(**moved));
  }
  return moves;
}

error::Result<std::vector<PageMove>> DocSet::reconcile_all_database_rows() {
  std::vector<std::string> ids;
  const auto collect = [&](const StructureDoc& doc) {
    for (const auto& db : doc.list_live_databases()) ids.push_back(db["id"].get<std::string>());
  };
  collect(root_);
  for (const auto& [_, doc] : notebooks_) collect(doc);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<PageMove> moves;
  for (const auto& id : ids) {
    auto more = reconcile_database_rows(id);
    if (!more) return support::fail(std::move(more.error()));
    moves.insert(moves.end(), more->begin(), more->end());
  }
  return moves;
}

std::vector<std::string> DocSet::live_page_ids_for_database(std::string_view database_id) const {
  std::vector<std::string> ids;
  const auto collect = [&](const StructureDoc& doc) {
    for (const auto& page : doc.list_live_pages()) {
      if (is_row_of(page, database_id)) ids.push_back(page["id"].get<std::string>());
    }
  };
  collect(root_);
  for (const auto& [_, doc] : notebooks_) collect(doc);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace morva::crdt

namespace morva::crdt {
namespace {

bool names_any(const Json& patch, std::initializer_list<std::string_view> keys) {
  if (!patch.is_object()) return false;
  for (auto key : keys) {
    if (patch.contains(key)) return true;
  }
  return false;
}

// The stored record with the patch's members laid over it.
std::optional<Json> merged(const std::optional<Json>& record, const Json& patch) {
  if (!record || !record->is_object() || !patch.is_object()) return std::nullopt;
  Json out = *record;
  for (const auto& [key, value] : patch.items()) out[key] = value;
  return out;
}

error::Error nowhere(std::string_view kind, std::string_view id) {
  return structure_error("no " + std::string(kind) + " " + std::string(id) + " in any document");
}

}  // namespace

error::Result<std::optional<PageMove>> DocSet::patch_page_fields(std::string_view id, const Json& patch) {
  if (names_any(patch, {"notebookId", "databaseId"})) {
    if (auto whole = merged(doc_to_page_meta(id), patch)) return upsert_page(*whole);
  }
  StructureDoc* doc = doc_for(RootMap::Pages, id);
  if (!doc) return support::fail(nowhere("page", id));
  if (auto patched = doc->patch_page_fields(id, patch); !patched) return support::fail(std::move(patched.error()));
  return std::optional<PageMove>();
}

error::Result<std::vector<PageMove>> DocSet::patch_database_fields(std::string_view id, const Json& patch) {
  if (names_any(patch, {"notebookId"})) {
    if (auto whole = merged(doc_to_database_def(id), patch)) return upsert_database(*whole);
  }
  StructureDoc* doc = doc_for(RootMap::Databases, id);
  if (!doc) return support::fail(nowhere("database", id));
  if (auto patched = doc->patch_database_fields(id, patch); !patched) return support::fail(std::move(patched.error()));
  return std::vector<PageMove>();
}

error::Result<void> DocSet::patch_task_fields(std::string_view id, const Json& patch) {
  if (names_any(patch, {"notebookId"})) {
    if (auto whole = merged(doc_to_task(id), patch)) return upsert_task(*whole);
  }
  StructureDoc* doc = doc_for(RootMap::Tasks, id);
  if (!doc) return support::fail(nowhere("task", id));
  return doc->patch_task_fields(id, patch);
}

error::Result<void> DocSet::patch_task_list_fields(std::string_view id, const Json& patch) {
  if (names_any(patch, {"notebookId"})) {
    if (auto whole = merged(doc_to_task_list(id), patch)) return upsert_task_list(*whole);
  }
  StructureDoc* doc = doc_for(RootMap::TaskLists, id);
  if (!doc) return support::fail(nowhere("task list", id));
  return doc->patch_task_list_fields(id, patch);
}

error::Result<void> DocSet::patch_task_schema_fields(std::string_view id, const Json& patch) {
  if (names_any(patch, {"notebookId"})) {
    if (auto whole = merged(doc_to_task_schema(id), patch)) return upsert_task_schema(*whole);
  }
  StructureDoc* doc = doc_for(RootMap::TaskSchemas, id);
  if (!doc) return support::fail(nowhere("task schema", id));
  return doc->patch_task_schema_fields(id, patch);
}

}  // namespace morva::crdt
