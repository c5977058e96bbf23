// The activity feed of a notebook document: one record per event, pruned
// to a retention window at each recording.
#include "morva/crdt/structure_doc.h"

namespace morva::crdt {
namespace {

struct ActivityField {
  std::string_view name;
  const char* default_json;  // what an absent or null field reads as
};

constexpr ActivityField kActivityFields[] = {
    {"kind", "\"comment\""}, {"pageId", "\"\""},     {"notebookId", "null"},
    {"authorPub", "\"\""},   {"targetPub", "null"},  {"threadId", "null"},
    {"threadAuthors", "null"}, {"excerpt", "\"\""},  {"at", "0"},
};

double at_of(const sevo::MapHandler& record) {
  auto at = read_json_field(record, "at");
  if (!at || !at->is_number()) return 0;
  return at->get<double>();
}

}  // namespace

error::Result<void> StructureDoc::record_activity(const Json& event) {
  const Json id = json_member(event, "id");
  if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
    for (const auto& field : kActivityFields) {
      if (auto ok = json_to_sevo_value(json_member(event, field.name)); !ok) return support::fail(std::move(ok.error()));
    }
    const sevo::MapHandler record = ensure_record(root(RootMap::Activity), id.get_ref<const std::string&>());
    for (const auto& field : kActivityFields) {
      if (auto w = set_scalar_field(record, field.name, json_member(event, field.name)); !w) {
        return support::fail(std::move(w.error()));
      }
    }
  }
  commit(kOriginLocal);
  return error::ok();
}

void StructureDoc::prune_activity(int64_t cutoff_ms) {
  const sevo::MapHandler& activity = root(RootMap::Activity);
  const double cutoff = static_cast<double>(cutoff_ms);
  bool deleted = false;
  for (const auto& entry : record_entries(activity)) {
    if (!(cutoff > at_of(entry.record))) continue;
    if (auto r = activity.delete_(entry.id); !r) invariant_broken("prune activity", r.error());
    deleted = true;
  }
  if (deleted) commit(kOriginLocal);
}

std::vector<Json> StructureDoc::list_activity() const {
  std::vector<Json> out;
  for (const auto& entry : record_entries(root(RootMap::Activity))) {
    if (is_tombstoned(entry.record)) continue;
    Json object = Json::object();
    object["id"] = entry.id;
    for (const auto& field : kActivityFields) {
      auto stored = read_json_field(entry.record, field.name);
      object[std::string(field.name)] =
          stored && !stored->is_null() ? std::move(*stored) : Json::parse(field.default_json);
    }
    out.push_back(std::move(object));
  }
  sort_by_id(out);
  return out;
}

}  // namespace morva::crdt
