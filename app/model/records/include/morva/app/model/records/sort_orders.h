#pragma once
// The orders of the model collections. Each is a strict weak order over two
// records of one type and is always applied with a stable sort, so records
// of which neither comes first keep their input order.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/text.h"
#include "morva/app/model/types/vault_records.h"
#include "morva/app/model/types/workspace.h"

namespace morva::app::model {


// Finder-style order in a locale: case-insensitive, digit runs by value.
// Safe to call from one thread at a time per process (collators are cached
// per locale under a lock).
bool localizedStandardLess(std::string_view a, std::string_view b, std::string_view localeId);

template <class T, class Less>
void stableSortBy(std::vector<T>& items, Less less) {
  std::stable_sort(items.begin(), items.end(), less);
}

// ---- The orders.
template <class T>
bool identifierOrder(const T& a, const T& b) {
  return standardLess(a.id, b.id);
}
bool pageSortKeyOrder(const PreviewPage& a, const PreviewPage& b);
bool pageRecencyOrder(const PreviewPage& a, const PreviewPage& b);
struct PageSortKeyTitleOrder {
  std::string localeId;
  bool operator()(const PreviewPage& a, const PreviewPage& b) const;
};
bool taskListOrder(const TaskList& a, const TaskList& b);
bool taskOrder(const MorvaTask& a, const MorvaTask& b);
// The later of `fireAt` and `snoozedUntil`, then id.
const std::string& reminderEffectiveTime(const MorvaReminder& r);
bool reminderFireOrder(const MorvaReminder& a, const MorvaReminder& b);
struct ViewCreationNameOrder {
  std::string localeId;
  bool operator()(const ViewDef& a, const ViewDef& b) const;
};
bool viewCreationOrder(const ViewDef& a, const ViewDef& b);
bool notificationOrder(const MorvaNotification& a, const MorvaNotification& b);
bool fileFolderOrder(const FileFolder& a, const FileFolder& b);

// Newest first, then id ascending; T has `id` and an integer `createdAt`.
template <class T>
bool versionOrder(const T& a, const T& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  return standardLess(a.id, b.id);
}

// Absent creation dates first (the distant past), then by date, then by
// item id; T has `itemID` and an optional `creationDate`.
template <class T>
bool reminderSnapshotOrder(const T& a, const T& b) {
  if (a.creationDate != b.creationDate) {
    if (!a.creationDate) return true;
    if (!b.creationDate) return false;
    return *a.creationDate < *b.creationDate;
  }
  return standardLess(a.itemID, b.itemID);
}

template <class K, class V>
bool keyedPairOrder(const std::pair<K, V>& a, const std::pair<K, V>& b) {
  return standardLess(a.first, b.first);
}

// Puts the records named in `requested` first, in that order (the first
// occurrence of a repeated id counts), and all others after them in their
// previous order. Used for the saved database order and its undo.
template <class T>
void sortByRequestedOrder(std::vector<T>& items, const std::vector<std::string>& requested) {
  std::unordered_map<std::string_view, int64_t> rank;
  for (size_t i = 0; i < requested.size(); ++i) rank.emplace(requested[i], static_cast<int64_t>(i));
  if (rank.empty()) return;
  auto rank_of = [&](const T& x) {
    auto it = rank.find(x.id);
    return it == rank.end() ? INT64_MAX : it->second;
  };
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return rank_of(a) < rank_of(b); });
}

// Removes every entry carrying `id`; the others keep their order.
template <class T>
void removeById(std::vector<T>& items, std::string_view id) {
  std::erase_if(items, [&](const T& x) { return x.id == id; });
}

// The members that are not the empty text.
std::set<std::string> nonEmptyIDs(const std::set<std::string>& ids);

// The task action handlers of every source except system reminder lists,
// whatever list they name: the live reminder-list selection registers its
// own afresh.
template <class Handler>
std::map<WorkspaceSourceID, Handler> withoutReminderListHandlers(const std::map<WorkspaceSourceID, Handler>& handlers) {
  std::map<WorkspaceSourceID, Handler> out;
  for (const auto& [id, h] : handlers) {
    if (id.kind != WorkspaceSourceID::Kind::eventKitReminderList) out.emplace(id, h);
  }
  return out;
}

// The members that are system reminder lists.
std::set<WorkspaceSourceID> reminderListSources(const std::set<WorkspaceSourceID>& sources);

}  // namespace morva::app::model
