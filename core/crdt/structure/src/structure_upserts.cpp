// Upserts, the bulk seed, single values and the body revision: the
// committing operations over the record writers.
#include "morva/crdt/structure_doc.h"
#include "morva/crdt/structure_writers.h"

namespace morva::crdt {
namespace {

using Writer = error::Result<void> (*)(StructureDoc&, const Json&);

error::Result<void> upsert(StructureDoc& doc, Writer writer, const Json& record) {
  auto written = writer(doc, record);
  if (!written) return written;
  doc.commit(kOriginLocal);
  return error::ok();
}

error::Error unknown_record(std::string_view kind, std::string_view id) {
  return structure_error("no " + std::string(kind) + " " + std::string(id) + " in this document");
}

error::Result<void> set_value(StructureDoc& doc, RootMap kind, std::string_view kind_name, std::string_view id,
                              std::string_view prop_id, const Json& value) {
  auto record = record_map(doc.root(kind), id);
  if (!record) return support::fail(unknown_record(kind_name, id));
  if (auto storable = json_to_sevo_value(value); !storable) return support::fail(std::move(storable.error()));
  if (kind == RootMap::Tasks) mark_schema_version(doc);
  write_prop_value(ensure_sub_map(*record, "values"), prop_id, value);
  doc.commit(kOriginLocal);
  return error::ok();
}

void delete_value(StructureDoc& doc, RootMap kind, std::string_view id, std::string_view prop_id,
                  std::string_view place) {
  if (auto record = record_map(doc.root(kind), id)) {
    if (auto values = record_map(*record, "values"); values && values->get_(prop_id)) {
      if (auto r = values->delete_(prop_id); !r) invariant_broken(place, r.error());
    }
  }
  doc.commit(kOriginLocal);
}

// A whole number that fits a signed 64-bit integer.
std::optional<int64_t> whole(const std::optional<Json>& value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<int64_t>();
}

}  // namespace

error::Result<void> StructureDoc::upsert_page(const Json& page) { return upsert(*this, write_page_record, page); }
error::Result<void> StructureDoc::upsert_task(const Json& task) { return upsert(*this, write_task_record, task); }
error::Result<void> StructureDoc::upsert_view(const Json& view) { return upsert(*this, write_view_record, view); }
error::Result<void> StructureDoc::upsert_database(const Json& database) {
  return upsert(*this, write_database_record, database);
}
error::Result<void> StructureDoc::upsert_notebook(const Json& notebook) {
  return upsert(*this, write_notebook_record, notebook);
}
error::Result<void> StructureDoc::upsert_reminder(const Json& reminder) {
  return upsert(*this, write_reminder_record, reminder);
}
error::Result<void> StructureDoc::upsert_task_list(const Json& list) {
  return upsert(*this, write_task_list_record, list);
}
error::Result<void> StructureDoc::upsert_task_schema(const Json& schema) {
  return upsert(*this, write_task_schema_record, schema);
}
error::Result<void> StructureDoc::upsert_smart_folder(const Json& folder) {
  return upsert(*this, write_smart_folder_record, folder);
}

error::Result<void> StructureDoc::seed(const Json& seed) {
  std::optional<error::Error> first_refusal;
  const auto each = [&](std::string_view member, Writer writer) {
    const Json list = json_member(seed, member);
    if (!list.is_array()) return;
    for (const auto& record : list) {
      auto written = writer(*this, record);
      if (!written && !first_refusal) first_refusal = std::move(written.error());
    }
  };
  const auto shared = [&](std::string_view member, std::string_view sub_map) {
    const Json list = json_member(seed, member);
    if (!list.is_array()) return;
    const sevo::MapHandler entries = ensure_sub_map(root(RootMap::Sharing), sub_map);
    for (const auto& id : list) {
      if (id.is_string()) (void)set_json_field(entries, id.get_ref<const std::string&>(), Json(true));
    }
  };
  each("notebooks", write_notebook_record);
  each("pages", write_page_record);
  each("databases", write_database_record);
  each("views", write_view_record);
  shared("sharedNotes", "notes");
  shared("sharedNotebooks", "notebooks");
  each("smartFolders", write_smart_folder_record);
  each("tasks", write_task_record);
  each("taskSchemas", write_task_schema_record);
  each("taskLists", write_task_list_record);
  commit(kOriginSeed);
  if (first_refusal) return support::fail(std::move(*first_refusal));
  return error::ok();
}

error::Result<void> StructureDoc::set_page_value(std::string_view page_id, std::string_view prop_id,
                                                 const Json& value) {
  return set_value(*this, RootMap::Pages, "page", page_id, prop_id, value);
}
error::Result<void> StructureDoc::set_task_value(std::string_view task_id, std::string_view prop_id,
                                                 const Json& value) {
  return set_value(*this, RootMap::Tasks, "task", task_id, prop_id, value);
}
void StructureDoc::delete_page_value(std::string_view page_id, std::string_view prop_id) {
  delete_value(*this, RootMap::Pages, page_id, prop_id, "delete page value");
}
void StructureDoc::delete_task_value(std::string_view task_id, std::string_view prop_id) {
  delete_value(*this, RootMap::Tasks, task_id, prop_id, "delete task value");
}

error::Result<void> StructureDoc::bump_body_rev(std::string_view page_id) {
  auto page = record_map(root(RootMap::Pages), page_id);
  if (!page) return support::fail(unknown_record("page", page_id));
  const std::optional<int64_t> current = whole(read_json_field(*page, "bodyRev"));
  const int64_t next = current && *current < std::numeric_limits<int64_t>::max() ? *current + 1 : 1;
  if (auto r = page->insert("bodyRev", sevo::SevoValue(next)); !r) invariant_broken("bump bodyRev", r.error());
  commit(kOriginLocal);
  return error::ok();
}

int64_t StructureDoc::get_page_body_rev(std::string_view page_id) const {
  auto page = record_map(root(RootMap::Pages), page_id);
  if (!page) return 0;
  return whole(read_json_field(*page, "bodyRev")).value_or(0);
}

error::Result<void> StructureDoc::set_view_config_key(std::string_view view_id, std::string_view key,
                                                      const std::optional<Json>& value) {
  if (auto view = record_map(root(RootMap::Views), view_id)) {
    auto written = set_json_field(ensure_sub_map(*view, "config"), key, value);
    if (!written) return written;
  }
  commit(kOriginLocal);
  return error::ok();
}

}  // namespace morva::crdt
