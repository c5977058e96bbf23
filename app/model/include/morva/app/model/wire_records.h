#pragma once
// The records that cross the app model's two boundaries with the core: the
// typed content of a structure snapshot, and the device-local extras (the
// half of each page that never syncs, the file records and the appearance
// choices), kept by the core as one encrypted JSON text.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/note_block.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"

namespace morva::app::model {

// One structure snapshot read into records. Elements a reader rejects are
// skipped; the others keep their order.
struct DecodedSnapshot {
  std::vector<Notebook> notebooks;
  std::vector<DatabaseDef> databases;
  std::vector<ViewDef> views;
  std::vector<PreviewPage> pages;
  std::vector<MorvaTask> tasks;
  std::vector<TaskSchema> task_schemas;
  std::vector<TaskList> task_lists;
  // The snapshot names at least one of the task sections, even empty.
  bool includes_task_entities = false;
  std::vector<MorvaReminder> reminders;
  std::vector<ActivityRecord> activity;
  // Read by their own code; kept as sent.
  std::vector<json::Document> smart_folders;
};

// None when the text is not a JSON object: an unreadable snapshot must never
// look like an empty vault. A section that is not an array of objects is
// empty; the other sections are still read.
std::optional<DecodedSnapshot> decode_snapshot_records(std::string_view text);

struct LocalExtras {
  int64_t version = 2;
  std::map<std::string, PageExtras> pageExtras;
  std::vector<PreviewFile> files;
  std::string backgroundTint;
  std::string accentTint;
  std::optional<std::string> activeNotebookId;
  std::optional<std::vector<std::string>> importedBodyIds;
  std::optional<std::vector<FileFolder>> fileFolders;
  std::optional<std::vector<std::string>> databaseOrder;
  std::optional<std::map<std::string, json::Document>> panelRootSpecs;
  std::optional<bool> panelWidgetsPurged;
};

// A missing required key fails the whole text; no defaults are filled in.
json::Result<LocalExtras> readLocalExtras(const json::Document& d);
void write(json::Out& out, const LocalExtras& v);

}  // namespace morva::app::model
