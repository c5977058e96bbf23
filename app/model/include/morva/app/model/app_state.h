#pragma once
// The small state types of the app model: the vault gate state, what the
// window shows, the sync status and the structure snapshot as the model
// reads it.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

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

enum class SyncStatus { local, connecting, live };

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
