#include "morva/crdt/structure_doc.h"

#include "support/fatal.h"

namespace morva::crdt {
namespace {

constexpr std::string_view kRootNames[kRootMapCount] = {
    "meta",      "pages",     "databases", "views",        "notebooks", "sharing",     "sharedKeys",    "attachments",
    "reminders", "activity",  "smartFolders", "tasks",     "taskSchemas", "taskLists", "taskMigrations",
};

sevo::MapHandler meta_of(const StructureDoc& doc) { return doc.root(RootMap::Meta); }

// The meta inserts of a new document: nothing to compare against.
void insert_or_stop(const sevo::MapHandler& map, std::string_view key, sevo::SevoValue value,
                    std::string_view place) {
  if (auto r = map.insert(key, std::move(value)); !r) invariant_broken(place, r.error());
}

}  // namespace

std::string_view root_map_name(RootMap map) { return kRootNames[static_cast<size_t>(map)]; }

StructureDoc::StructureDoc() {
  roots_.reserve(kRootMapCount);
  for (std::string_view name : kRootNames) {
    auto map = doc_.get_map(name);
    // Fixed, valid root names: fetching one cannot fail.
    if (!map) support::fatal("structure root map " + std::string(name) + ": " + map.error().message());
    roots_.push_back(std::move(*map));
  }
}

StructureDoc StructureDoc::new_seeded(std::string_view vault_id) {
  StructureDoc doc;
  const sevo::MapHandler meta = meta_of(doc);
  insert_or_stop(meta, "schemaVersion", sevo::SevoValue(kStructureSchemaVersion), "seed schemaVersion");
  insert_or_stop(meta, "vaultId", sevo::SevoValue(vault_id), "seed vaultId");
  ensure_sub_map(doc.root(RootMap::Sharing), "notes");
  ensure_sub_map(doc.root(RootMap::Sharing), "notebooks");
  doc.commit(kOriginSeed);
  return doc;
}

StructureDoc StructureDoc::new_notebook_scoped(std::string_view vault_id, std::string_view notebook_id) {
  StructureDoc doc = new_seeded(vault_id);
  insert_or_stop(meta_of(doc), "notebookId", sevo::SevoValue(notebook_id), "seed notebookId");
  doc.commit(kOriginSeed);
  return doc;
}

void StructureDoc::set_vault_id(std::string_view vault_id) {
  const sevo::MapHandler meta = meta_of(*this);
  auto stored = read_json_field(meta, "vaultId");
  if (stored && stored->is_string() && stored->get_ref<const std::string&>() == vault_id) return;
  insert_or_stop(meta, "vaultId", sevo::SevoValue(vault_id), "set vaultId");
  commit(kOriginLocal);
}

Json StructureDoc::meta() const {
  const sevo::MapHandler meta = meta_of(*this);
  auto version = read_json_field(meta, "schemaVersion");
  auto vault = read_json_field(meta, "vaultId");
  Json out = Json::object();
  out["schemaVersion"] = version && version->is_number() ? *version : Json(nullptr);
  out["vaultId"] = vault && vault->is_string() ? *vault : Json(nullptr);
  return out;
}

std::optional<std::string> StructureDoc::meta_notebook_id() const {
  auto id = read_json_field(meta_of(*this), "notebookId");
  if (!id || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

void StructureDoc::commit(std::string_view origin) {
  sevo::CommitOptions options;
  options.set_origin(std::string(origin));
  doc_.commit_with(options);
}

std::optional<Json> read_json_field(const sevo::MapHandler& map, std::string_view key) {
  auto entry = map.get_(key);
  if (!entry) return std::nullopt;
  return sevo_value_to_json(sevo::to_deep_value(*entry));
}

namespace {

error::Result<void> write_if_changed(const sevo::MapHandler& map, std::string_view key, const Json& value,
                                     std::string_view place) {
  auto stored = read_json_field(map, key);
  if (stored && json_equal(*stored, value)) return error::ok();
  auto converted = json_to_sevo_value(value);
  if (!converted) return support::fail(std::move(converted.error()));
  if (auto r = map.insert(key, std::move(*converted)); !r) invariant_broken(place, r.error());
  return error::ok();
}

}  // namespace

error::Result<void> set_scalar_field(const sevo::MapHandler& map, std::string_view key, const Json& value) {
  return write_if_changed(map, key, value, "insert scalar");
}

error::Result<void> set_json_field(const sevo::MapHandler& map, std::string_view key,
                                   const std::optional<Json>& value) {
  if (value) return write_if_changed(map, key, *value, "insert json");
  if (!map.get_(key)) return error::ok();
  if (auto r = map.delete_(key); !r) invariant_broken("delete json key", r.error());
  return error::ok();
}

sevo::MapHandler ensure_record(const sevo::MapHandler& kind_map, std::string_view id) {
  auto record = kind_map.ensure_mergeable_map(id);
  if (!record) invariant_broken("ensure record", record.error());
  return std::move(*record);
}

sevo::MapHandler ensure_sub_map(const sevo::MapHandler& parent, std::string_view key) {
  auto child = parent.ensure_mergeable_map(key);
  if (!child) invariant_broken("ensure sub map", child.error());
  return std::move(*child);
}

}  // namespace morva::crdt
