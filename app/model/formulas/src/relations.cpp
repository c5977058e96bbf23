#include "morva/app/model/formulas/relations.h"

#include <algorithm>
#include <cmath>

#include "morva/app/model/filters/aggregates.h"
#include "morva/app/model/filters/number_format.h"
#include "morva/app/model/formulas/formula_cells.h"
#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {

namespace {

constexpr std::string_view kReversePrefix = "rev:";
constexpr std::string_view kTaskListPrefix = "rev:taskList:";
constexpr std::string_view kTitle = "__title";

std::vector<const PropertyDef*> relation_properties(const std::vector<PropertyDef>& properties) {
  std::vector<const PropertyDef*> out;
  for (const auto& p : properties) {
    if (p.type == PropertyType::relation) out.push_back(&p);
  }
  return out;
}

void add_links(BacklinkIndex& index, const PropValues& values, const std::vector<const PropertyDef*>& props,
               BacklinkRef::Source source, const std::string& sourceId, const std::string& rowId) {
  for (const PropertyDef* p : props) {
    auto it = values.find(p->id);
    if (it == values.end()) continue;
    const PropValue::List* ids = it->second.asList();
    if (!ids) continue;
    for (const std::string& id : *ids) index[id].push_back({source, sourceId, p->id, rowId});
  }
}

// "rev:<database id>:<property id>" split; none without a database id.
std::optional<std::pair<std::string, std::string>> parse_database_reverse_key(std::string_view key) {
  if (key.substr(0, kReversePrefix.size()) != kReversePrefix) return std::nullopt;
  std::string_view rest = key.substr(kReversePrefix.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return std::pair{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

bool qualifies_for(const PropertyDef& p, const DatabaseDef& database) {
  return p.type == PropertyType::relation && p.relation &&
         p.relation->target.kind == RelationTargetKind::database && p.relation->target.id == database.id &&
         p.relation->inverse && p.relation->inverse->visible;
}

PropertyDef reverse_column(std::string id, std::string name, RelationTargetKind kind, std::string targetId) {
  PropertyDef p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = PropertyType::relation;
  p.relation = RelationDef{RelationTarget{kind, std::move(targetId)}, RelationLimit::many, std::nullopt};
  return p;
}

std::string inverse_name(const PropertyDef& p) {
  return std::string(trim_spaces(p.relation->inverse->name.value_or("")));
}

const PropertyDef* property_with_id(const std::vector<PropertyDef>& properties, std::string_view id) {
  for (const auto& p : properties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

std::string backlinkCacheKey(const DerivedModel& model) {
  DerivedModel::Revisions r = model.revisions();
  return std::to_string(r.pages) + "|" + std::to_string(r.databaseDefs) + "|" + std::to_string(r.tasks) + "|" +
         std::to_string(r.taskSchemas) + "|" + std::to_string(r.taskLists) + "|" +
         model.activeNotebookId().value_or("nb-default");
}

BacklinkIndex buildBacklinkIndex(const DerivedModel& model) {
  BacklinkIndex index;
  for (const DatabaseDef* db : model.databasesInActiveNotebook()) {
    auto props = relation_properties(db->properties);
    if (props.empty() || db->rowStorageMode == RowStorageMode::native) continue;
    for (const PreviewPage* row : model.rows(db->id)) {
      add_links(index, row->values, props, BacklinkRef::Source::database, db->id, row->id);
    }
  }
  std::optional<std::string> scope = model.activeNotebookId();
  if (!scope) {
    if (model.notebooks().empty()) return index;
    scope = model.notebooks().front().id;
  }
  const TaskSchema* schema = model.taskSchema(*scope);
  if (!schema) return index;
  auto props = relation_properties(schema->properties);
  if (props.empty()) return index;
  std::vector<std::string_view> lists;
  for (const auto& l : model.taskLists()) {
    if (l.notebookId == *scope) lists.push_back(l.id);
  }
  for (const MorvaTask& t : model.tasks()) {
    if (t.notebookId != *scope || std::find(lists.begin(), lists.end(), t.listId) == lists.end()) continue;
    add_links(index, t.values, props, BacklinkRef::Source::taskList, t.listId, t.id);
  }
  return index;
}

const BacklinkIndex& BacklinkCache::index(const DerivedModel& model) {
  std::string key = backlinkCacheKey(model);
  if (key != key_) {
    index_ = buildBacklinkIndex(model);
    key_ = std::move(key);
    ++builds_;
  }
  return index_;
}

std::optional<std::pair<std::string, std::string>> parseTaskListReverseKey(std::string_view key) {
  if (key.substr(0, kTaskListPrefix.size()) != kTaskListPrefix) return std::nullopt;
  std::string_view rest = key.substr(kTaskListPrefix.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
}

std::vector<PropertyDef> relationBacklinks(const DerivedModel& model, const Localizer& l10n,
                                           const DatabaseDef& database) {
  std::vector<PropertyDef> columns;
  for (const DatabaseDef* source : model.databasesInActiveNotebook()) {
    for (const PropertyDef& p : source->properties) {
      if (!qualifies_for(p, database)) continue;
      std::string name = inverse_name(p);
      if (name.empty()) {
        if (source->id != database.id) {
          name = source->name.empty() ? l10n.string("common.untitled") : source->name;
        } else {
          name = "↩ " + (p.name.empty() ? l10n.string("model.propType.relation") : p.name);
        }
      }
      columns.push_back(reverse_column(std::string(kReversePrefix) + source->id + ":" + p.id, std::move(name),
                                       RelationTargetKind::database, source->id));
    }
  }
  std::optional<std::string> scope = database.notebookId ? database.notebookId : model.activeNotebookId();
  if (!scope) {
    if (model.notebooks().empty()) return columns;
    scope = model.notebooks().front().id;
  }
  for (const TaskSchema& schema : model.taskSchemas()) {
    if (schema.notebookId != *scope) continue;
    for (const PropertyDef& p : schema.properties) {
      if (!qualifies_for(p, database)) continue;
      for (const TaskList& list : model.taskLists()) {
        if (list.notebookId != schema.notebookId) continue;
        std::string name = inverse_name(p);
        if (name.empty()) name = list.name;
        columns.push_back(reverse_column(std::string(kTaskListPrefix) + list.id + ":" + p.id, std::move(name),
                                         RelationTargetKind::taskList, list.id));
      }
    }
  }
  return columns;
}

std::optional<PropValue> reverseRelationValue(const BacklinkIndex& index, std::string_view rowId,
                                              std::string_view key) {
  BacklinkRef::Source source;
  std::pair<std::string, std::string> ids;
  if (auto task_key = parseTaskListReverseKey(key)) {
    source = BacklinkRef::Source::taskList;
    ids = std::move(*task_key);
  } else if (auto db_key = parse_database_reverse_key(key)) {
    source = BacklinkRef::Source::database;
    ids = std::move(*db_key);
  } else {
    return std::nullopt;
  }
  auto it = index.find(std::string(rowId));
  if (it == index.end()) return std::nullopt;
  PropValue::List kept;
  for (const BacklinkRef& ref : it->second) {
    if (ref.source == source && ref.sourceId == ids.first && ref.propId == ids.second) kept.push_back(ref.sourceRowId);
  }
  if (kept.empty()) return std::nullopt;
  return PropValue::list(std::move(kept));
}

// ---- rollups ----

RollupResolution resolveRollup(const DerivedModel& model, const RollupDef& rollup, const DatabaseDef& database) {
  RollupResolution out;
  const DatabaseDef* target = nullptr;
  if (auto key = parse_database_reverse_key(rollup.relationPropId)) {
    target = model.databaseDefWithId(key->first);
    if (!target) return out;
  } else {
    const PropertyDef* relation = property_with_id(database.properties, rollup.relationPropId);
    if (!relation || relation->type != PropertyType::relation || !relation->relation) return out;
    const RelationTarget& t = relation->relation->target;
    target = model.databaseDefWithId(t.kind == RelationTargetKind::database ? t.id : std::string());
    if (!target) return out;
  }
  out.targetDb = target;
  if (rollup.targetPropId == kTitle) {
    out.state = RollupResolution::State::ok;
    return out;
  }
  const PropertyDef* prop = property_with_id(target->properties, rollup.targetPropId);
  if (!prop || prop->type == PropertyType::formula || prop->type == PropertyType::rollup) {
    out.state = RollupResolution::State::badTarget;
    return out;
  }
  out.state = RollupResolution::State::ok;
  out.targetProp = prop;
  return out;
}

std::vector<const PreviewPage*> relatedRows(const DerivedModel& model, BacklinkCache& backlinks,
                                            std::string_view key, const PreviewPage& row) {
  std::optional<PropValue> ids;
  if (key.substr(0, kReversePrefix.size()) == kReversePrefix) {
    ids = reverseRelationValue(backlinks.index(model), row.id, key);
  } else if (auto it = row.values.find(std::string(key)); it != row.values.end()) {
    ids = it->second;
  }
  std::vector<const PreviewPage*> out;
  if (!ids || !ids->asList()) return out;
  for (const std::string& id : *ids->asList()) {
    if (const PreviewPage* page = model.pageWithId(id)) out.push_back(page);
  }
  return out;
}

std::vector<std::string> rollupValueStrings(const std::optional<PropValue>& value) {
  if (!value) return {};
  if (const std::string* s = value->asString()) return s->empty() ? std::vector<std::string>{} : std::vector{*s};
  if (const double* n = value->asNumber()) return {formatNumberForDisplay(*n)};
  if (const bool* b = value->asBool()) return {*b ? "wahr" : "falsch"};
  return *value->asList();
}

std::optional<PropValue> aggregateRollupValues(const std::vector<std::optional<PropValue>>& values, bool hasSources,
                                               std::optional<AggKind> kind) {
  if (!kind) {
    PropValue::List texts;
    for (const auto& v : values) {
      for (std::string& t : rollupValueStrings(v)) texts.push_back(std::move(t));
    }
    if (texts.empty()) return std::nullopt;
    return PropValue::list(std::move(texts));
  }
  bool counting = *kind == AggKind::count || *kind == AggKind::countNonEmpty || *kind == AggKind::countEmpty ||
                  *kind == AggKind::checkedPercent;
  if (!hasSources && !counting) return std::nullopt;
  AggregateResult r = aggregateValues(values, *kind);
  if (const double* n = std::get_if<double>(&r)) return PropValue::number(*n);
  if (const std::string* s = std::get_if<std::string>(&r)) return PropValue::string(*s);
  return std::nullopt;
}

std::optional<PropValue> rollupValue(const DerivedModel& model, BacklinkCache& backlinks, const PropertyDef& prop,
                                     const PreviewPage& row, const DatabaseDef& database) {
  if (!prop.rollup) return std::nullopt;
  const RollupDef& rollup = *prop.rollup;
  if (auto key = parseTaskListReverseKey(rollup.relationPropId)) {
    const TaskList* list = model.taskList(key->first);
    const TaskSchema* schema = list ? model.taskSchema(list->notebookId) : nullptr;
    if (schema) {
      std::vector<const MorvaTask*> records;
      if (auto ids = reverseRelationValue(backlinks.index(model), row.id, rollup.relationPropId)) {
        for (const std::string& id : *ids->asList()) {
          const MorvaTask* t = model.task(id);
          if (t && t->listId == list->id) records.push_back(t);
        }
      }
      const PropertyDef* target = nullptr;
      if (rollup.targetPropId != kTitle) {
        target = property_with_id(schema->properties, rollup.targetPropId);
        if (!target || target->type == PropertyType::formula || target->type == PropertyType::rollup) {
          return std::nullopt;
        }
      }
      std::vector<std::optional<PropValue>> values;
      for (const MorvaTask* t : records) {
        if (!target) {
          values.emplace_back(PropValue::string(t->title));
        } else if (auto it = t->values.find(target->id); it != t->values.end()) {
          values.emplace_back(it->second);
        } else {
          values.emplace_back(std::nullopt);
        }
      }
      return aggregateRollupValues(values, !records.empty(), rollup.agg);
    }
  }
  RollupResolution resolution = resolveRollup(model, rollup, database);
  if (resolution.state != RollupResolution::State::ok) return std::nullopt;
  auto rows = relatedRows(model, backlinks, rollup.relationPropId, row);
  std::vector<std::optional<PropValue>> values;
  for (const PreviewPage* related : rows) {
    const PropertyDef* target = resolution.targetProp;
    if (!target) {
      values.emplace_back(related->title.empty() ? std::nullopt : std::optional(PropValue::string(related->title)));
    } else if (target->type == PropertyType::createdAt) {
      values.emplace_back(PropValue::number(related->createdAt));
    } else if (target->type == PropertyType::updatedAt) {
      values.emplace_back(PropValue::number(related->updatedAt));
    } else if (auto it = related->values.find(target->id); it != related->values.end()) {
      values.emplace_back(it->second);
    } else {
      values.emplace_back(std::nullopt);
    }
  }
  return aggregateRollupValues(values, !rows.empty(), rollup.agg);
}

namespace {

constexpr std::string_view kNoValue = "—";

std::string number_text(double n, const Localizer& l10n) { return formatDecimal(n, 2, true, l10n.language()); }

std::string day_label(const std::string& value, std::string_view today, const Localizer& l10n) {
  std::string label = relativeDayLabel(dayPart(value), today, l10n);
  if (auto time = timePart(value)) label += " · " + *time;
  return label;
}

const std::string* option_name(const PropertyDef& target, const std::string& id) {
  if (!target.options) return nullptr;
  for (const auto& o : *target.options) {
    if (o.id == id) return &o.name;
  }
  return nullptr;
}

// The parts one related value shows, by the target column's type.
void render_parts(const DerivedModel& model, const Localizer& l10n, const PropertyDef& target, const PropValue& v,
                  std::string_view today, std::vector<std::string>& parts) {
  switch (target.type) {
    case PropertyType::number:
    case PropertyType::rating:
    case PropertyType::percent: {
      if (auto n = v.numberValue()) parts.push_back(number_text(*n, l10n));
      return;
    }
    case PropertyType::select:
    case PropertyType::status:
      if (const std::string* s = v.asString()) {
        if (const std::string* name = option_name(target, *s)) parts.push_back(*name);
      }
      return;
    case PropertyType::multiSelect:
      if (const PropValue::List* ids = v.asList()) {
        for (const auto& id : *ids) {
          if (const std::string* name = option_name(target, id)) parts.push_back(*name);
        }
      }
      return;
    case PropertyType::date:
      if (const std::string* s = v.asString()) {
        if (dayPart(*s)) parts.push_back(day_label(*s, today, l10n));
      }
      return;
    case PropertyType::checkbox:
      if (const bool* b = v.asBool(); b && *b) parts.emplace_back("✓");
      return;
    case PropertyType::relation:
      if (const PropValue::List* ids = v.asList()) {
        for (const auto& id : *ids) {
          const PreviewPage* page = model.pageWithId(id);
          if (page && !page->title.empty()) parts.push_back(page->title);
        }
      }
      return;
    default: {
      std::string text = v.displayText();
      if (!text.empty()) parts.push_back(std::move(text));
    }
  }
}

}  // namespace

RollupDisplay rollupDisplayText(const DerivedModel& model, BacklinkCache& backlinks, const Localizer& l10n,
                                const PropertyDef& prop, const PreviewPage* row, const DatabaseDef& database,
                                std::string_view today) {
  if (!prop.rollup || !row) return {std::string(kNoValue)};
  RollupResolution r = resolveRollup(model, *prop.rollup, database);
  if (r.state == RollupResolution::State::sourceMissing) return {l10n.string("model.rollup.sourceMissing"), true};
  if (r.state == RollupResolution::State::badTarget) return {"#BEZUG!", true};
  if (!prop.rollup->agg) {
    std::vector<std::string> parts;
    for (const PreviewPage* related : relatedRows(model, backlinks, prop.rollup->relationPropId, *row)) {
      if (!r.targetProp) {
        parts.push_back(related->title.empty() ? l10n.string("common.untitled") : related->title);
      } else if (auto it = related->values.find(r.targetProp->id); it != related->values.end()) {
        render_parts(model, l10n, *r.targetProp, it->second, today, parts);
      }
    }
    if (parts.empty()) return {std::string(kNoValue)};
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return {std::move(text)};
  }
  std::optional<PropValue> value = rollupValue(model, backlinks, prop, *row, database);
  if (value && value->asNumber()) {
    std::string text = number_text(*value->asNumber(), l10n);
    if (*prop.rollup->agg == AggKind::checkedPercent) text += " %";
    return {std::move(text)};
  }
  if (value && value->asString()) {
    const std::string& s = *value->asString();
    return {dayPart(s) ? day_label(s, today, l10n) : s};
  }
  return {std::string(kNoValue)};
}

// ---- derived cell values ----

std::optional<PropValue> DerivedValueCache::value(const DerivedModel& model, BacklinkCache& backlinks,
                                                  const FormulaEvaluator& evaluator, const PreviewPage& row,
                                                  std::string_view propId, const DatabaseDef& database) {
  bool reverse = propId.substr(0, kReversePrefix.size()) == kReversePrefix;
  const PropertyDef* prop = nullptr;
  if (!reverse) {
    prop = property_with_id(database.properties, propId);
    if (!prop || (prop->type != PropertyType::formula && prop->type != PropertyType::rollup)) return std::nullopt;
  }
  std::string revision = model.structureRevisionKey();
  if (revision != key_) {
    cache_.clear();
    key_ = std::move(revision);
  }
  std::string key = database.id + "|" + row.id + "|" + std::string(propId);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  std::optional<PropValue> result;
  if (reverse) {
    result = reverseRelationValue(backlinks.index(model), row.id, propId);
  } else if (prop->type == PropertyType::rollup) {
    result = rollupValue(model, backlinks, *prop, row, database);
  } else {
    result = formulaColumnValue(evaluator, *prop, row, database);
  }
  ++computed_;
  cache_.emplace(std::move(key), result);
  return result;
}

}  // namespace morva::app::model
