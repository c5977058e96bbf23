#include "morva/crdt/doc_set.h"

namespace morva::crdt {
namespace {

enum class Copy { None, Live, Tombstoned };

// Whether `doc` holds a record of `kind` under `id`, and in which state; the
// deletion time of a tombstoned copy goes to `deleted_at`.
Copy copy_in(const StructureDoc& doc, RootMap kind, std::string_view id, int64_t* deleted_at = nullptr) {
  if (!record_map(doc.root(kind), id)) return Copy::None;
  auto when = doc.get_record_deleted_at(kind, id);
  if (!when) return Copy::Live;
  if (deleted_at) *deleted_at = *when;
  return Copy::Tombstoned;
}

}  // namespace

DocSet DocSet::new_seeded(std::string_view vault_id) {
  return DocSet(StructureDoc::new_seeded(vault_id), std::string(vault_id));
}

error::Result<DocSet> DocSet::open(std::string_view vault_id, std::optional<support::ByteView> root_envelope,
                                   const std::vector<std::pair<std::string, support::Bytes>>& notebook_envelopes) {
  auto root = StructureDoc::open_envelope(root_envelope);
  if (!root) return support::fail(std::move(root.error()));
  root->set_vault_id(vault_id);
  DocSet set(std::move(*root), std::string(vault_id));
  for (const auto& [notebook_id, envelope] : notebook_envelopes) {
    auto doc = StructureDoc::open_envelope(support::ByteView(envelope));
    if (!doc) return support::fail(std::move(doc.error()));
    set.notebooks_.insert_or_assign(notebook_id, std::move(*doc));
  }
  return set;
}

StructureDoc& DocSet::ensure_notebook_doc(std::string_view notebook_id) {
  auto it = notebooks_.find(notebook_id);
  if (it == notebooks_.end()) {
    it = notebooks_.emplace(std::string(notebook_id), StructureDoc::new_notebook_scoped(vault_id_, notebook_id)).first;
  }
  return it->second;
}

StructureDoc* DocSet::notebook(std::string_view notebook_id) {
  auto it = notebooks_.find(notebook_id);
  return it == notebooks_.end() ? nullptr : &it->second;
}

const StructureDoc* DocSet::notebook(std::string_view notebook_id) const {
  auto it = notebooks_.find(notebook_id);
  return it == notebooks_.end() ? nullptr : &it->second;
}

std::vector<std::string> DocSet::notebook_doc_ids() const {
  std::vector<std::string> ids;
  for (const auto& [id, _] : notebooks_) ids.push_back(id);
  return ids;
}

std::optional<DocScope> DocSet::scope_lookup(RootMap kind, std::string_view id) const {
  if (copy_in(root_, kind, id) == Copy::Live) return DocScope::root();
  for (const auto& [notebook_id, doc] : notebooks_) {
    if (copy_in(doc, kind, id) == Copy::Live) return DocScope::notebook(notebook_id);
  }
  return std::nullopt;
}

std::optional<DocScope> DocSet::page_scope(std::string_view page_id) const {
  return scope_lookup(RootMap::Pages, page_id);
}

std::optional<DocScope> DocSet::database_scope(std::string_view database_id) const {
  return scope_lookup(RootMap::Databases, database_id);
}

const StructureDoc* DocSet::doc_for(RootMap kind, std::string_view id) const {
  const StructureDoc* fallback = nullptr;
  int64_t fallback_time = 0;
  const auto consider = [&](const StructureDoc& doc) {
    int64_t when = 0;
    switch (copy_in(doc, kind, id, &when)) {
      case Copy::Live:
        return true;
      case Copy::Tombstoned:
        if (!fallback || when > fallback_time) {
          fallback = &doc;
          fallback_time = when;
        }
        return false;
      case Copy::None:
        return false;
    }
    return false;
  };
  if (consider(root_)) return &root_;
  for (const auto& [_, doc] : notebooks_) {
    if (consider(doc)) return &doc;
  }
  return fallback;
}

StructureDoc* DocSet::doc_for(RootMap kind, std::string_view id) {
  return const_cast<StructureDoc*>(std::as_const(*this).doc_for(kind, id));
}

DocScope DocSet::scope_of(const StructureDoc& doc) const {
  for (const auto& [id, candidate] : notebooks_) {
    if (&candidate == &doc) return DocScope::notebook(id);
  }
  return DocScope::root();
}

std::optional<std::string> DocSet::page_notebook_id(std::string_view page_id) const {
  auto page = doc_to_page_meta(page_id);
  if (!page || !(*page)["notebookId"].is_string()) return std::nullopt;
  return (*page)["notebookId"].get<std::string>();
}

std::vector<std::string> DocSet::notebook_page_ids(std::string_view notebook_id) const {
  const StructureDoc* doc = notebook(notebook_id);
  return doc ? doc->list_all_page_ids() : std::vector<std::string>{};
}

#define MORVA_DOC_SET_READER(name, kind)                                     \
  std::optional<Json> DocSet::name(std::string_view id) const {             \
    const StructureDoc* doc = doc_for(RootMap::kind, id);                   \
    return doc ? doc->name(id) : std::nullopt;                              \
  }
MORVA_DOC_SET_READER(doc_to_page_meta, Pages)
MORVA_DOC_SET_READER(doc_to_task, Tasks)
MORVA_DOC_SET_READER(doc_to_view_def, Views)
MORVA_DOC_SET_READER(doc_to_database_def, Databases)
MORVA_DOC_SET_READER(doc_to_task_list, TaskLists)
MORVA_DOC_SET_READER(doc_to_task_schema, TaskSchemas)
MORVA_DOC_SET_READER(doc_to_smart_folder, SmartFolders)
#undef MORVA_DOC_SET_READER

}  // namespace morva::crdt
