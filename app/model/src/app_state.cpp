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
