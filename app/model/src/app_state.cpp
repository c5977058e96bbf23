#include "morva/app/model/app_state.h"

#include <QJsonDocument>

namespace morva::app::model {

std::optional<QString> AppSelection::storage_key() const {
  switch (kind) {
    case SelectionKind::page: return QStringLiteral("page:") + id;
    case SelectionKind::database: return QStringLiteral("database:") + id;
    case SelectionKind::globalView: return QStringLiteral("globalView:") + id;
    case SelectionKind::tasks: return QStringLiteral("tasks");
    case SelectionKind::calendar: return QStringLiteral("calendar");
    case SelectionKind::databasesOverview: return QStringLiteral("databasesOverview");
    case SelectionKind::files: return QStringLiteral("files");
    case SelectionKind::drive: return QStringLiteral("drive");
    case SelectionKind::dropbox: return QStringLiteral("dropbox");
    case SelectionKind::notifications: return std::nullopt;
  }
  return std::nullopt;
}

const std::set<QString>& reserved_workspace_home_page_ids() {
  static const std::set<QString> ids{QString::fromLatin1(kTasksHomePageId), QString::fromLatin1(kCalendarHomePageId)};
  return ids;
}

namespace {
struct FileFilterKeys {
  std::string_view label_key, screen_label_key;
};
constexpr FileFilterKeys kFileFilterKeys[] = {
    {"model.fileFilter.all", "common.all"},
    {"model.fileFilter.images", "model.fileFilter.images"},
    {"model.fileFilter.docs", "model.fileFilter.docs"},
    {"model.fileFilter.audio", "model.fileFilter.audio"},
    {"model.fileFilter.video", "model.fileFilter.videos"},
    {"model.fileFilter.other", "model.fileFilter.other"},
};
}  // namespace

std::string_view file_filter_label_key(FileFilter f) { return kFileFilterKeys[static_cast<size_t>(f)].label_key; }
std::string_view file_filter_screen_label_key(FileFilter f) {
  return kFileFilterKeys[static_cast<size_t>(f)].screen_label_key;
}

std::vector<NameEntry> comma_separated_names(const QString& text) {
  std::vector<NameEntry> out;
  // Trimming removes every blank and line break; a piece of blanks stays
  // as an empty name.
  for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    out.push_back({std::nullopt, piece.trimmed()});
  }
  return out;
}

bool StructureSnapshot::is_empty_vault() const {
  return notebooks.empty() && databases.empty() && views.empty() && pages.empty() && tasks.empty() &&
         task_schemas.empty() && task_lists.empty();
}

namespace {
std::vector<QJsonObject> section(const QJsonObject& root, const char* key) {
  QJsonValue v = root.value(QLatin1String(key));
  if (!v.isArray()) return {};
  std::vector<QJsonObject> out;
  for (const QJsonValue& e : v.toArray()) {
    if (!e.isObject()) return {};  // one element of another kind drops the section
    out.push_back(e.toObject());
  }
  return out;
}
}  // namespace

std::optional<StructureSnapshot> decode_structure_snapshot(const std::string& text) {
  QJsonParseError err;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject root = doc.object();
  StructureSnapshot s;
  s.notebooks = section(root, "notebooks");
  s.databases = section(root, "databases");
  s.views = section(root, "views");
  s.pages = section(root, "pages");
  s.includes_task_entities = root.contains(QStringLiteral("tasks")) || root.contains(QStringLiteral("taskSchemas")) ||
                             root.contains(QStringLiteral("taskLists"));
  s.tasks = section(root, "tasks");
  s.task_schemas = section(root, "taskSchemas");
  s.task_lists = section(root, "taskLists");
  s.reminders = section(root, "reminders");
  s.activity = section(root, "activity");
  s.smart_folders = section(root, "smartFolders");
  return s;
}

}  // namespace morva::app::model
