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

 private:
  DocSet(StructureDoc root, std::string vault_id) : root_(std::move(root)), vault_id_(std::move(vault_id)) {}
  std::optional<DocScope> scope_lookup(RootMap kind, std::string_view id) const;

  StructureDoc root_;
  std::string vault_id_;
  std::map<std::string, StructureDoc, std::less<>> notebooks_;  // by id; iteration is byte order
};

}  // namespace morva::crdt
