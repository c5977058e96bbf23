#pragma once
// The small state types of the app model: the vault gate state, what the
// window shows, the sync status and the structure snapshot as the model
// reads it.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"

namespace morva::app::model {

enum class VaultGateKind { uninitialized, loading, locked, unlocked, error };

struct VaultGateState {
  VaultGateKind kind = VaultGateKind::loading;
  QString message;  // the localised text of `error`
  static VaultGateState of(VaultGateKind k) { return {k, {}}; }
  static VaultGateState failed(QString text) { return {VaultGateKind::error, std::move(text)}; }
  friend bool operator==(const VaultGateState&, const VaultGateState&) = default;
};

enum class SelectionKind { page, tasks, calendar, databasesOverview, database, globalView, files, drive, dropbox, notifications };

struct AppSelection {
  SelectionKind kind = SelectionKind::page;
  QString id;  // page, database and globalView only
  friend bool operator==(const AppSelection&, const AppSelection&) = default;
  // The stored text form; none for notifications.
  std::optional<QString> storage_key() const;
};

inline constexpr char kTasksHomePageId[] = "page-tasks-home";
inline constexpr char kCalendarHomePageId[] = "page-calendar-home";
// The home pages of the task and calendar workspaces; page listings skip them.
const std::set<QString>& reserved_workspace_home_page_ids();

enum class SyncStatus { local, connecting, live };

// How far the version list of one page has loaded; idle carries no page.
struct NoteVersionsLoadState {
  enum class Kind { idle, loading, ready, failed };
  Kind kind = Kind::idle;
  QString page_id;
  static NoteVersionsLoadState idle() { return {}; }
  static NoteVersionsLoadState of(Kind k, QString page) { return {k, std::move(page)}; }
  friend bool operator==(const NoteVersionsLoadState&, const NoteVersionsLoadState&) = default;
};

// Whether a note can be opened through the native note catalog: available
// names the catalog's notebook, refresh-required the one to read again.
struct NativeNoteRouteAvailability {
  enum class Kind { available, refreshRequired, unavailable };
  Kind kind = Kind::unavailable;
  QString notebook_id;
  friend bool operator==(const NativeNoteRouteAvailability&, const NativeNoteRouteAvailability&) = default;
};

// Which kinds of files the files screen lists; the raw value is the name
// (singular: "images" is no filter).
enum class FileFilter { all, image, doc, audio, video, other };
// The sidebar's label key and the files screen's label key.
std::string_view file_filter_label_key(FileFilter f);
std::string_view file_filter_screen_label_key(FileFilter f);

struct NotebookMember {
  QString pub_hex;  // also the member's id
  QString role;
  int64_t added_at = 0;
  bool is_owner = false;
  bool is_self = false;
  const QString& id() const { return pub_hex; }
  friend bool operator==(const NotebookMember&, const NotebookMember&) = default;
};

// A question about an embedded database waiting for the user.
struct PendingEmbedDatabaseDecision {
  QString id;  // the database's id
  QString database_name;
  int64_t row_count = 0;
  friend bool operator==(const PendingEmbedDatabaseDecision&, const PendingEmbedDatabaseDecision&) = default;
};

// Which records belong to one notebook.
struct NotebookAttribution {
  std::set<QString> pages, databases, views, tasks, task_schemas, task_lists, smart_folders;
  friend bool operator==(const NotebookAttribution&, const NotebookAttribution&) = default;
};

// Workspace projection caches. The index revision is part of every key, so
// a slice cached for an older index never matches again.
struct IndexedWorkspaceTask {
  int64_t ordinal = 0;
  MorvaTask task;
};
struct WorkspaceSliceKey {
  int64_t revision = 0;
  std::vector<QString> notebook_ids;  // order matters
  friend bool operator==(const WorkspaceSliceKey&, const WorkspaceSliceKey&) = default;
  friend bool operator<(const WorkspaceSliceKey& a, const WorkspaceSliceKey& b) {
    return std::tie(a.revision, a.notebook_ids) < std::tie(b.revision, b.notebook_ids);
  }
};
struct WorkspaceNoteSliceKey {
  int64_t revision = 0;
  std::vector<QString> notebook_ids;
  std::optional<QString> default_notebook_id;
  std::vector<QString> selected_migration_states;
  friend bool operator==(const WorkspaceNoteSliceKey&, const WorkspaceNoteSliceKey&) = default;
  friend bool operator<(const WorkspaceNoteSliceKey& a, const WorkspaceNoteSliceKey& b) {
    return std::tie(a.revision, a.notebook_ids, a.default_notebook_id, a.selected_migration_states) <
           std::tie(b.revision, b.notebook_ids, b.default_notebook_id, b.selected_migration_states);
  }
};
struct WorkspaceProjectionSliceCacheMetrics {
  int64_t task_index_builds = 0, task_slice_hits = 0, note_index_builds = 0, note_slice_hits = 0;
  friend bool operator==(const WorkspaceProjectionSliceCacheMetrics&,
                         const WorkspaceProjectionSliceCacheMetrics&) = default;
};

// One entry of a list value filled from a comma-separated text: no id yet,
// and the trimmed name.
struct NameEntry {
  std::optional<QString> id;
  QString name;
  friend bool operator==(const NameEntry&, const NameEntry&) = default;
};
// Empty pieces between commas are dropped; a piece of blanks stays as an
// empty name.
std::vector<NameEntry> comma_separated_names(const QString& text);

// The sections of one structure snapshot, as JSON objects in snapshot order.
// The record types of these sections are read by their own code; the
// lifecycle needs only ids, parents and counts.
struct StructureSnapshot {
  std::vector<QJsonObject> notebooks, databases, views, pages, tasks, task_schemas, task_lists;
  std::vector<QJsonObject> reminders, activity, smart_folders;
  bool includes_task_entities = false;

  // No notebooks, databases, views, pages, tasks, task schemas or lists.
  bool is_empty_vault() const;
};

// Reads a snapshot text. Answers none when the text is not a JSON object:
// an unreadable snapshot must never be taken for an empty vault.
std::optional<StructureSnapshot> decode_structure_snapshot(const std::string& text);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<FileFilter> {
  static constexpr std::array<std::string_view, 6> names{"all", "image", "doc", "audio", "video", "other"};
};
}  // namespace morva::app::model::json
