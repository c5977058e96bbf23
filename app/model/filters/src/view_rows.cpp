#include "morva/app/model/filters/view_rows.h"

#include "morva/app/model/filters/filter_eval.h"

namespace morva::app::model {
namespace {

const PropertyDef* column(const DatabaseDef& db, std::string_view id) {
  for (const auto& p : db.properties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

bool is_done(const PreviewPage& row, const DatabaseDef& db) {
  const SelectOption* o = db.statusOption(row);
  return o && o->kind == StatusKind::done;
}

FilterSubject subject_for(const PreviewPage& row, const DatabaseDef& db, const DerivedValueResolver& resolver) {
  return FilterSubject{[&](std::string_view key) { return rowFieldValue(row, key, db, resolver); },
                       [&](std::string_view key) -> std::optional<PropertyType> {
                         if (key == "date") return PropertyType::date;
                         if (const auto* c = column(db, key)) return c->type;
                         return std::nullopt;
                       },
                       {}};
}

}  // namespace

std::optional<PropValue> rowFieldValue(const PreviewPage& row, std::string_view key, const DatabaseDef& db,
                                       const DerivedValueResolver& resolver) {
  if (auto builtIn = builtInRowValue(row, key, db)) return *builtIn;
  if (resolver) {
    if (auto v = resolver(row, db, key)) return v;
  }
  if (const auto* c = column(db, key)) {
    if (c->type == PropertyType::updatedAt) return PropValue::number(row.updatedAt);
    if (c->type == PropertyType::createdAt) return PropValue::number(row.createdAt);
  }
  auto it = row.values.find(std::string(key));
  if (it == row.values.end()) return std::nullopt;
  return it->second;
}

bool matchesFilterNode(const FilterNode& node, const PreviewPage& row, const DatabaseDef& db, std::string_view today,
                       const DerivedValueResolver& resolver) {
  FilterSubject subject = subject_for(row, db, resolver);
  if (const auto* g = node.asGroup()) return filterHolds(*g, subject, today);
  FilterGroup single{"", FilterLogic::and_, {node}};
  return filterHolds(single, subject, today);
}

void collectOptionRanks(std::string_view propId, const DatabaseDef& db, OptionRanks& into) {
  if (into.count(std::string(propId))) return;
  const PropertyDef* c = column(db, propId);
  if (!c) return;
  auto ranks = optionRanks(*c);
  if (ranks) into.emplace(std::string(propId), std::move(*ranks));
}

std::vector<const PreviewPage*> viewRows(const std::vector<PreviewPage>& rows, const DatabaseDef& db,
                                         const ViewConfig& config, std::string_view today,
                                         const DerivedValueResolver& resolver, std::string_view localeId) {
  std::vector<KeyedRow> kept;
  for (const auto& row : rows) {
    if (config.parentNoteId && row.parentId != config.parentNoteId) continue;
    if (config.filter && !filterHolds(*config.filter, subject_for(row, db, resolver), today)) continue;
    if (config.hideDone.value_or(false) && is_done(row, db)) continue;
    kept.push_back({&row, {}});
  }
  OptionRanks ranks;
  for (const auto& s : config.sorts) collectOptionRanks(s.propId, db, ranks);
  for (auto& k : kept) {
    const PreviewPage& row = *k.row;
    for (const auto& s : config.sorts) {
      std::optional<PropValue> key;
      if (s.propId == "title") {
        key.emplace(PropValue::string(row.title));
      } else if (s.propId == "createdAt") {
        key.emplace(PropValue::number(row.createdAt));
      } else if (s.propId == "updatedAt") {
        key.emplace(PropValue::number(row.updatedAt));
      } else if (s.propId == "priority") {
        key = prioritySortKey(row.priority);
      } else {
        key = rowFieldValue(row, s.propId, db, resolver);
      }
      k.keys.push_back(std::move(key));
    }
  }
  sortKeyedRows(kept, config.sorts, ranks, localeId);
  std::vector<const PreviewPage*> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(k.row);
  return out;
}

}  // namespace morva::app::model
