// Attachments, shared keys and the sharing sets: registries of plain
// entries, so a concurrent write of one key keeps one whole value.
#include <algorithm>

#include "morva/crdt/structure_doc.h"

namespace morva::crdt {
namespace {

void delete_if_present(const sevo::MapHandler& map, std::string_view key, std::string_view place) {
  if (!map.get_(key)) return;
  if (auto r = map.delete_(key); !r) invariant_broken(place, r.error());
}

error::Result<void> set_sharing_entry(StructureDoc& doc, std::string_view sub_map, std::string_view id,
                                      const Json& info) {
  const sevo::MapHandler entries = ensure_sub_map(doc.root(RootMap::Sharing), sub_map);
  auto written = set_json_field(entries, id, info.is_null() ? Json(true) : info);
  if (!written) return written;
  doc.commit(kOriginLocal);
  return error::ok();
}

void remove_sharing_entry(StructureDoc& doc, std::string_view sub_map, std::string_view id) {
  // A missing sub-map is not created for a removal.
  if (auto entries = record_map(doc.root(RootMap::Sharing), sub_map)) {
    delete_if_present(*entries, id, "remove sharing entry");
  }
  doc.commit(kOriginLocal);
}

std::vector<std::string> list_sharing_entries(const StructureDoc& doc, std::string_view sub_map) {
  std::vector<std::string> out;
  if (auto entries = record_map(doc.root(RootMap::Sharing), sub_map)) {
    for (const auto& key : entries->keys()) out.emplace_back(key.as_str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

error::Result<void> StructureDoc::set_attachment(std::string_view id, const std::optional<Json>& entry) {
  auto written = set_json_field(root(RootMap::Attachments), id, entry);
  if (!written) return written;
  commit(kOriginLocal);
  return error::ok();
}

std::optional<Json> StructureDoc::get_attachment(std::string_view id) const {
  auto entry = read_json_field(root(RootMap::Attachments), id);
  if (!entry || !entry->is_object()) return std::nullopt;
  return entry;
}

void StructureDoc::remove_attachment(std::string_view id) {
  delete_if_present(root(RootMap::Attachments), id, "remove attachment");
  commit(kOriginLocal);
}

std::vector<Json> StructureDoc::list_attachments() const {
  const sevo::MapHandler& attachments = root(RootMap::Attachments);
  std::vector<Json> out;
  for (const auto& key : attachments.keys()) {
    auto entry = read_json_field(attachments, key.as_str());
    if (!entry || !entry->is_object()) continue;
    (*entry)["id"] = std::string(key.as_str());
    out.push_back(std::move(*entry));
  }
  sort_by_id(out);
  return out;
}

void StructureDoc::set_shared_key(std::string_view ref, std::string_view wrapped_key) {
  // A string never fails to convert.
  (void)set_scalar_field(root(RootMap::SharedKeys), ref, Json(std::string(wrapped_key)));
  commit(kOriginLocal);
}

std::optional<std::string> StructureDoc::get_shared_key(std::string_view ref) const {
  auto key = read_json_field(root(RootMap::SharedKeys), ref);
  if (!key || !key->is_string()) return std::nullopt;
  return key->get<std::string>();
}

void StructureDoc::remove_shared_key(std::string_view ref) {
  delete_if_present(root(RootMap::SharedKeys), ref, "remove shared key");
  commit(kOriginLocal);
}

Json StructureDoc::list_shared_keys() const {
  const sevo::MapHandler& keys = root(RootMap::SharedKeys);
  Json out = Json::object();
  for (const auto& ref : keys.keys()) {
    auto key = read_json_field(keys, ref.as_str());
    if (key && key->is_string()) out[std::string(ref.as_str())] = std::move(*key);
  }
  return out;
}

error::Result<void> StructureDoc::set_shared_note(std::string_view page_id, const Json& info) {
  return set_sharing_entry(*this, "notes", page_id, info);
}
error::Result<void> StructureDoc::set_shared_notebook(std::string_view notebook_id, const Json& info) {
  return set_sharing_entry(*this, "notebooks", notebook_id, info);
}
void StructureDoc::remove_shared_note(std::string_view page_id) { remove_sharing_entry(*this, "notes", page_id); }
void StructureDoc::remove_shared_notebook(std::string_view notebook_id) {
  remove_sharing_entry(*this, "notebooks", notebook_id);
}
std::vector<std::string> StructureDoc::list_shared_notes() const { return list_sharing_entries(*this, "notes"); }
std::vector<std::string> StructureDoc::list_shared_notebooks() const {
  return list_sharing_entries(*this, "notebooks");
}

std::string shared_key_ref(std::string_view a, std::string_view b) {
  return std::string(a) + ":" + std::string(b);
}

}  // namespace morva::crdt
