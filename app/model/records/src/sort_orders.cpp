#include "morva/app/model/records/sort_orders.h"

#include <unicode/coll.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace morva::app::model {

bool localizedStandardLess(std::string_view a, std::string_view b, std::string_view localeId) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;
  std::lock_guard lock(mu);
  auto it = collators.find(localeId);
  if (it == collators.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(std::string(localeId).c_str()), status));
    if (U_FAILURE(status) || !c) return standardLess(a, b);
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    it = collators.emplace(std::string(localeId), std::move(c)).first;
  }
  UErrorCode status = U_ZERO_ERROR;
  auto r = it->second->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_SUCCESS(status) && r == UCOL_LESS;
}

bool pageSortKeyOrder(const PreviewPage& a, const PreviewPage& b) { return standardLess(a.sortKey, b.sortKey); }

// Doubles with NaN would break the order a stable sort needs: NaN sorts
// after every number, as if it were the oldest time.
static bool newer(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a > b;
}

bool pageRecencyOrder(const PreviewPage& a, const PreviewPage& b) { return newer(a.updatedAt, b.updatedAt); }

bool PageSortKeyTitleOrder::operator()(const PreviewPage& a, const PreviewPage& b) const {
  int c = standardCompare(a.sortKey, b.sortKey);
  if (c != 0) return c < 0;
  return localizedStandardLess(a.title, b.title, localeId);
}

bool taskListOrder(const TaskList& a, const TaskList& b) {
  int c = standardCompare(a.sortKey, b.sortKey);
  return c != 0 ? c < 0 : standardLess(a.id, b.id);
}

bool taskOrder(const MorvaTask& a, const MorvaTask& b) {
  int c = standardCompare(a.sortKey, b.sortKey);
  return c != 0 ? c < 0 : standardLess(a.id, b.id);
}

const std::string& reminderEffectiveTime(const MorvaReminder& r) {
  if (r.snoozedUntil && standardLess(r.fireAt, *r.snoozedUntil)) return *r.snoozedUntil;
  return r.fireAt;
}

bool reminderFireOrder(const MorvaReminder& a, const MorvaReminder& b) {
  int c = standardCompare(reminderEffectiveTime(a), reminderEffectiveTime(b));
  return c != 0 ? c < 0 : standardLess(a.id, b.id);
}

static bool earlier(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a < b;
}

bool ViewCreationNameOrder::operator()(const ViewDef& a, const ViewDef& b) const {
  if (earlier(a.createdAt, b.createdAt)) return true;
  if (earlier(b.createdAt, a.createdAt)) return false;
  return localizedStandardLess(a.name, b.name, localeId);
}

bool viewCreationOrder(const ViewDef& a, const ViewDef& b) { return earlier(a.createdAt, b.createdAt); }

bool notificationOrder(const MorvaNotification& a, const MorvaNotification& b) {
  if (newer(a.at, b.at)) return true;
  if (newer(b.at, a.at)) return false;
  return standardLess(b.id, a.id);
}

bool fileFolderOrder(const FileFolder& a, const FileFolder& b) { return standardLess(a.sortKey, b.sortKey); }

std::set<std::string> nonEmptyIDs(const std::set<std::string>& ids) {
  std::set<std::string> out;
  for (const auto& id : ids) {
    if (!id.empty()) out.insert(id);
  }
  return out;
}

std::set<WorkspaceSourceID> reminderListSources(const std::set<WorkspaceSourceID>& sources) {
  std::set<WorkspaceSourceID> out;
  for (const auto& s : sources) {
    if (s.kind == WorkspaceSourceID::Kind::eventKitReminderList) out.insert(s);
  }
  return out;
}

}  // namespace morva::app::model
