#include "morva/app/model/filters/record_sort.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

// Kinds in the order mixed values sort in.
int kind_rank(const PropValue& v) {
  switch (v.kind()) {
    case PropValue::Kind::number: return 0;
    case PropValue::Kind::boolean: return 1;
    case PropValue::Kind::string: return 2;
    case PropValue::Kind::list: return 3;
  }
  return 4;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int compare_numbers(double a, double b) {
  bool na = std::isnan(a);
  bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int plain_compare(std::string_view a, std::string_view b) { return sign(standardCompare(a, b)); }

class TitleCollator {
 public:
  int compare(std::string_view a, std::string_view b, std::string_view localeId) {
    std::lock_guard lock(mu_);
    auto it = collators_.find(localeId);
    if (it == collators_.end()) {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(std::string(localeId).c_str()), status));
      if (U_FAILURE(status) || !c) return plain_compare(a, b);
      it = collators_.emplace(std::string(localeId), std::move(c)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    auto r = it->second->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return plain_compare(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators_;
};

TitleCollator& title_collator() {
  static TitleCollator c;
  return c;
}

}  // namespace

int compareSortValues(const std::optional<PropValue>& x, const std::optional<PropValue>& y, SortDirection dir,
                      const std::map<std::string, int64_t>* ranks) {
  if (!x && !y) return 0;
  if (!x) return 1;
  if (!y) return -1;
  int c = 0;
  int kx = kind_rank(*x);
  int ky = kind_rank(*y);
  if (kx != ky) {
    c = kx < ky ? -1 : 1;
  } else if (const auto* a = x->asString(); a && ranks) {
    const std::string* b = y->asString();
    auto ra = ranks->find(*a);
    auto rb = ranks->find(*b);
    bool has_a = ra != ranks->end();
    bool has_b = rb != ranks->end();
    if (has_a && has_b) {
      c = ra->second < rb->second ? -1 : (ra->second > rb->second ? 1 : 0);
    } else if (has_a != has_b) {
      c = has_a ? -1 : 1;
    }
  } else if (const auto* a = x->asNumber()) {
    c = compare_numbers(*a, *y->asNumber());
  } else if (const auto* a = x->asBool()) {
    bool b = *y->asBool();
    c = *a == b ? 0 : (*a ? 1 : -1);
  } else {
    c = plain_compare(x->displayText(), y->displayText());
  }
  return dir == SortDirection::desc ? -c : c;
}

void sortKeyedRows(std::vector<KeyedRow>& rows, const std::vector<SortSpec>& sorts, const OptionRanks& ranks,
                   std::string_view localeId, bool compareIds) {
  std::vector<const std::map<std::string, int64_t>*> rank_of(sorts.size(), nullptr);
  for (size_t i = 0; i < sorts.size(); ++i) {
    auto it = ranks.find(sorts[i].propId);
    if (it != ranks.end()) rank_of[i] = &it->second;
  }
  auto& collator = title_collator();
  std::stable_sort(rows.begin(), rows.end(), [&](const KeyedRow& a, const KeyedRow& b) {
    for (size_t i = 0; i < sorts.size(); ++i) {
      const auto& x = i < a.keys.size() ? a.keys[i] : std::nullopt;
      const auto& y = i < b.keys.size() ? b.keys[i] : std::nullopt;
      int c = compareSortValues(x, y, sorts[i].dir, rank_of[i]);
      if (c != 0) return c < 0;
    }
    const PreviewPage& pa = *a.row;
    const PreviewPage& pb = *b.row;
    if (sorts.empty() && pa.sortKey != pb.sortKey) return pa.sortKey < pb.sortKey;
    int t = collator.compare(pa.title, pb.title, localeId);
    if (t != 0) return t < 0;
    if (compareIds && pa.sortKey == pb.sortKey) return pa.id < pb.id;
    return pa.sortKey < pb.sortKey;
  });
}

std::optional<PropValue> prioritySortKey(std::optional<TaskPriority> priority) {
  std::optional<PropValue> key;
  if (priority) key.emplace(PropValue::number(static_cast<double>(*priority) + 1));
  return key;
}

int compareTitles(std::string_view a, std::string_view b, std::string_view localeId) {
  return title_collator().compare(a, b, localeId);
}

std::optional<std::map<std::string, int64_t>> optionRanks(const PropertyDef& column) {
  if (column.type != PropertyType::select && column.type != PropertyType::status) return std::nullopt;
  std::map<std::string, int64_t> out;
  int64_t rank = 0;
  // A later option with the same id takes over the rank.
  for (const auto& o : column.options.value_or(std::vector<SelectOption>{})) out.insert_or_assign(o.id, rank++);
  return out;
}

}  // namespace morva::app::model
