#include "morva/app/model/records/sort_orders.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace morva::app::model {
namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

int standard_compare(std::string_view a, std::string_view b) {
  // UTF-8 byte order is scalar value order; only non-ASCII text needs
  // composing first.
  if (is_ascii(a) && is_ascii(b)) return a.compare(b);
  return std::string_view(nfc(a)).compare(nfc(b));
}

}  // namespace

bool standardLess(std::string_view a, std::string_view b) { return standard_compare(a, b) < 0; }
bool standardEqual(std::string_view a, std::string_view b) { return standard_compare(a, b) == 0; }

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
  int c = standard_compare(a.sortKey, b.sortKey);
  if (c != 0) return c < 0;
  return localizedStandardLess(a.title, b.title, localeId);
}

bool taskListOrder(const TaskList& a, const TaskList& b) {
  int c = standard_compare(a.sortKey, b.sortKey);
  return c != 0 ? c < 0 : standardLess(a.id, b.id);
}

bool taskOrder(const MorvaTask& a, const MorvaTask& b) {
  int c = standard_compare(a.sortKey, b.sortKey);
  return c != 0 ? c < 0 : standardLess(a.id, b.id);
}

const std::string& reminderEffectiveTime(const MorvaReminder& r) {
  if (r.snoozedUntil && standardLess(r.fireAt, *r.snoozedUntil)) return *r.snoozedUntil;
  return r.fireAt;
}

bool reminderFireOrder(const MorvaReminder& a, const MorvaReminder& b) {
  int c = standard_compare(reminderEffectiveTime(a), reminderEffectiveTime(b));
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

}  // namespace morva::app::model
