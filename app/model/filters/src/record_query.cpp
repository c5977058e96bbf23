#include "morva/app/model/filters/record_query.h"

#include <unordered_map>

#include "morva/app/model/filters/filter_eval.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

std::string normalised(std::string_view name) { return lowercased(trim_spaces(name)); }

bool is_built_in_key(std::string_view k) {
  return k == "title" || k == "done" || k == "createdAt" || k == "updatedAt" || k == "date" || k == "flagged" ||
         k == "priority";
}

bool is_done(const PreviewPage& row, const DatabaseDef& db) {
  const PropertyDef* status = db.statusProperty();
  if (!status) return false;
  auto it = row.values.find(status->id);
  if (it == row.values.end() || !it->second.asString()) return false;
  for (const auto& o : status->options.value_or(std::vector<SelectOption>{})) {
    if (o.id == *it->second.asString() && o.kind == StatusKind::done) return true;
  }
  return false;
}

FilterSubject sourced_subject(const PreviewPage& row, const DatabaseDef& db,
                              const std::vector<const DatabaseDef*>& databases, const DerivedValueResolver& resolver) {
  FilterSubject s;
  s.condition = [&](const FilterCondition& c, std::string_view today) {
    auto cell = sourcedFieldValue(row, c.propId, db, databases, resolver);
    std::optional<PropertyType> type;
    if (c.propId == "date") type = PropertyType::date;
    auto value = c.value;
    if (!is_built_in_key(c.propId)) {
      if (const PropertyDef* column = matchingProperty(c.propId, db, databases)) {
        value = translatedOptionValue(value, *column, databases);
        type = column->type;
      }
    }
    return conditionHolds(c.op, cell, value, type, today);
  };
  return s;
}

}  // namespace

bool rowMatches(const FilterNode& node, const PreviewPage& row, const DatabaseDef& db,
                const std::vector<const DatabaseDef*>& databases, std::string_view today,
                const DerivedValueResolver& resolver) {
  FilterSubject subject = sourced_subject(row, db, databases, resolver);
  if (const auto* g = node.asGroup()) return filterHolds(*g, subject, today);
  return filterHolds(FilterGroup{"", FilterLogic::and_, {node}}, subject, today);
}

std::optional<std::map<std::string, int64_t>> optionRanks(std::string_view key,
                                                          const std::vector<const DatabaseDef*>& databases) {
  std::string name;
  std::optional<PropertyType> type;
  if (key.starts_with("name:")) {
    name = normalised(key.substr(5));
  } else {
    for (const auto* db : databases) {
      for (const auto& p : db->properties) {
        if (p.id == key) {
          name = normalised(p.name);
          type = p.type;
          break;
        }
      }
      if (type) break;
    }
    if (!type) return std::nullopt;
  }
  std::unordered_map<std::string, int64_t> rank_of_name;
  std::map<std::string, int64_t> out;
  bool contributed = false;
  for (const auto* db : databases) {
    for (const auto& p : db->properties) {
      if (normalised(p.name) != name || (type && p.type != *type)) continue;
      if (p.type == PropertyType::select || p.type == PropertyType::status) {
        contributed = true;
        for (const auto& o : p.options.value_or(std::vector<SelectOption>{})) {
          auto [it, added] = rank_of_name.try_emplace(normalised(o.name), static_cast<int64_t>(rank_of_name.size()));
          out.insert_or_assign(o.id, it->second);
        }
      }
      break;  // only the first same-named column of the type counts
    }
  }
  if (!contributed) return std::nullopt;
  return out;
}

std::vector<SourcedRow> sourcedRows(const std::vector<RowSource>& sources, const ViewConfig& config,
                                    std::string_view today, const DerivedValueResolver& resolver,
                                    std::string_view localeId) {
  std::vector<const DatabaseDef*> databases;
  databases.reserve(sources.size());
  for (const auto& s : sources) databases.push_back(s.db);

  const bool filtering = config.filter && !config.filter->children.empty();
  std::vector<KeyedRow> kept;
  std::unordered_map<const PreviewPage*, const DatabaseDef*> db_of;
  for (const auto& source : sources) {
    for (const PreviewPage* rowp : source.rows) {
      const PreviewPage& row = *rowp;
      if (config.parentNoteId && row.parentId != config.parentNoteId) continue;
      if (filtering && !filterHolds(*config.filter, sourced_subject(row, *source.db, databases, resolver), today)) {
        continue;
      }
      if (config.hideDone.value_or(false) && is_done(row, *source.db)) continue;
      kept.push_back({&row, {}});
      db_of.emplace(&row, source.db);
    }
  }

  OptionRanks ranks;
  for (const auto& s : config.sorts) {
    if (ranks.count(s.propId)) continue;
    if (auto r = optionRanks(s.propId, databases)) ranks.emplace(s.propId, std::move(*r));
  }
  for (auto& k : kept) {
    const DatabaseDef& db = *db_of.at(k.row);
    for (const auto& s : config.sorts) {
      if (s.propId == "priority") {
        k.keys.push_back(prioritySortKey(k.row->priority));
      } else {
        k.keys.push_back(sourcedFieldValue(*k.row, s.propId, db, databases, resolver));
      }
    }
  }
  sortKeyedRows(kept, config.sorts, ranks, localeId, /*compareIds=*/true);

  std::vector<SourcedRow> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back({k.row, db_of.at(k.row)});
  return out;
}

}  // namespace morva::app::model
