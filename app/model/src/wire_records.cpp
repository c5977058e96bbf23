#include "morva/app/model/wire_records.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

namespace {

// The elements of a section that is an array of objects; anything else is
// an empty section.
const Document* object_array(const Document& root, const char* key) {
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return nullptr;
  for (const auto& e : *it)
    if (!e.is_object()) return nullptr;
  return &*it;
}

template <class T, class F>
std::vector<T> read_section(const Document& root, const char* key, F reader) {
  std::vector<T> out;
  if (const Document* items = object_array(root, key)) {
    for (const auto& e : *items) {
      auto v = reader(e);
      if (v) out.push_back(std::move(*v));
    }
  }
  return out;
}

Result<Document> read_any(const Document& d) { return d; }

}  // namespace

std::optional<DecodedSnapshot> decode_snapshot_records(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Document& root = *doc;
  DecodedSnapshot s;
  s.notebooks = read_section<Notebook>(root, "notebooks", readNotebook);
  s.databases = read_section<DatabaseDef>(root, "databases", readDatabaseDef);
  s.views = read_section<ViewDef>(root, "views", readViewDef);
  s.pages = read_section<PreviewPage>(root, "pages", readPageWire);
  s.includes_task_entities = root.contains("tasks") || root.contains("taskSchemas") || root.contains("taskLists");
  s.tasks = read_section<MorvaTask>(root, "tasks", readMorvaTask);
  s.task_schemas = read_section<TaskSchema>(root, "taskSchemas", readTaskSchema);
  s.task_lists = read_section<TaskList>(root, "taskLists", readTaskList);
  s.reminders = read_section<MorvaReminder>(root, "reminders", readMorvaReminder);
  s.activity = read_section<ActivityRecord>(root, "activity", readActivityRecord);
  s.smart_folders = read_section<Document>(root, "smartFolders", read_any);
  return s;
}

Result<LocalExtras> readLocalExtras(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  LocalExtras v;
  SUPPORT_TRY_ASSIGN(v.version, o.req("version", json::read_i64));
  SUPPORT_TRY_ASSIGN(v.pageExtras,
                     o.req("pageExtras", [](const Document& m) { return json::read_map(m, readPageExtras); }));
  SUPPORT_TRY_ASSIGN(v.files, o.req("files", [](const Document& a) { return json::read_array(a, readPreviewFile); }));
  SUPPORT_TRY_ASSIGN(v.backgroundTint, o.str("backgroundTint"));
  SUPPORT_TRY_ASSIGN(v.accentTint, o.str("accentTint"));
  SUPPORT_TRY_ASSIGN(v.activeNotebookId, o.opt_str("activeNotebookId"));
  SUPPORT_TRY_ASSIGN(v.importedBodyIds, o.opt("importedBodyIds", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.fileFolders,
                     o.opt("fileFolders", [](const Document& a) { return json::read_array(a, readFileFolder); }));
  SUPPORT_TRY_ASSIGN(v.databaseOrder, o.opt("databaseOrder", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.panelRootSpecs,
                     o.opt("panelRootSpecs", [](const Document& m) { return json::read_map(m, read_any); }));
  SUPPORT_TRY_ASSIGN(v.panelWidgetsPurged, o.opt_bool("panelWidgetsPurged"));
  return v;
}

void write(Out& out, const LocalExtras& v) {
  out.begin_object();
  out.key("version");
  out.integer(v.version);
  out.key("pageExtras");
  out.begin_object();
  for (const auto& [id, extras] : v.pageExtras) {
    out.key(id);
    write(out, extras);
  }
  out.end_object();
  out.key("files");
  writeList(out, v.files);
  out.key("backgroundTint");
  out.string(v.backgroundTint);
  out.key("accentTint");
  out.string(v.accentTint);
  out.opt_string("activeNotebookId", v.activeNotebookId);
  if (v.importedBodyIds) {
    out.key("importedBodyIds");
    out.strings(*v.importedBodyIds);
  }
  if (v.fileFolders) {
    out.key("fileFolders");
    writeList(out, *v.fileFolders);
  }
  if (v.databaseOrder) {
    out.key("databaseOrder");
    out.strings(*v.databaseOrder);
  }
  if (v.panelRootSpecs) {
    out.key("panelRootSpecs");
    out.begin_object();
    for (const auto& [key, spec] : *v.panelRootSpecs) {
      out.key(key);
      out.document(spec);
    }
    out.end_object();
  }
  out.opt_bool("panelWidgetsPurged", v.panelWidgetsPurged);
  out.end_object();
}

}  // namespace morva::app::model
