#pragma once
// The schema records of databases and task schemas: option colours, status
// kinds, select options, property types and property definitions with their
// relation and rollup settings. Immutable values; a change builds a new one.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/localizer.h"

namespace morva::app::model {

// The palette users colour options, icons and chart series with, in the
// order colour choosers list it. Stored by name.
enum class OptionColor : uint8_t {
  gray, slate, brown, red, orange, amber, yellow, lime, green, emerald,
  teal, cyan, blue, indigo, violet, purple, magenta, pink, rose,
};

// Groups of status options: not started, under way, finished.
enum class StatusKind : uint8_t { todo, inProgress, done };

// The label of a colour: the text of "model.color.<name>".
std::string localizedName(OptionColor color, const Localizer& l10n);

// One choice of a select, multi-select or status property, or one status of
// a task schema. Stored values refer to `id`, never to the name.
struct SelectOption {
  std::string id;
  std::string name;
  OptionColor color = OptionColor::gray;
  std::optional<StatusKind> kind;
  friend bool operator==(const SelectOption&, const SelectOption&) = default;
};

enum class PropertyType : uint8_t {
  text, number, select, multiSelect, status, date, checkbox, url, formula, email,
  phone, rating, percent, createdAt, updatedAt, relation, driveFile, dropboxFile, user, rollup,
};

// The display name: a localised key, or the fixed "Google Drive"/"Dropbox".
std::string displayName(PropertyType type, const Localizer& l10n);
std::string_view symbolName(PropertyType type);

enum class FieldVisibility : uint8_t { always, hideWhenEmpty };

enum class RelationTargetKind : uint8_t { database, taskList, tasks };

struct RelationTarget {
  RelationTargetKind kind = RelationTargetKind::database;
  std::string id;
  friend bool operator==(const RelationTarget&, const RelationTarget&) = default;
};

enum class RelationLimit : uint8_t { one, many };

struct InverseDef {
  std::optional<std::string> name;
  bool visible = false;
  friend bool operator==(const InverseDef&, const InverseDef&) = default;
};

struct RelationDef {
  RelationTarget target;
  std::optional<RelationLimit> limit;
  std::optional<InverseDef> inverse;
  friend bool operator==(const RelationDef&, const RelationDef&) = default;
};

// How a rollup or a column footer aggregates values.
enum class AggKind : uint8_t {
  count, countNonEmpty, countEmpty, sum, avg, median, min, max, range, checkedPercent, earliest, latest,
};

struct RollupDef {
  std::string relationPropId;
  std::string targetPropId;
  std::optional<AggKind> agg;
  friend bool operator==(const RollupDef&, const RollupDef&) = default;
};

struct PropertyDef {
  std::string id;
  std::string name;
  PropertyType type = PropertyType::text;
  std::optional<std::string> icon;
  std::optional<OptionColor> color;
  std::optional<std::vector<SelectOption>> options;
  std::optional<std::string> formula;
  std::optional<RelationDef> relation;
  std::optional<RollupDef> rollup;
  std::optional<FieldVisibility> visibility;
  std::optional<std::string> sqlName;
  std::optional<bool> sqlIndexed;
  friend bool operator==(const PropertyDef&, const PropertyDef&) = default;
};

// ---- JSON forms.
json::Result<SelectOption> readSelectOption(const json::Document& d);
void write(json::Out& out, const SelectOption& v);
json::Result<RelationTarget> readRelationTarget(const json::Document& d);
void write(json::Out& out, const RelationTarget& v);
json::Result<RelationDef> readRelationDef(const json::Document& d);
void write(json::Out& out, const RelationDef& v);
json::Result<RollupDef> readRollupDef(const json::Document& d);
void write(json::Out& out, const RollupDef& v);
json::Result<PropertyDef> readPropertyDef(const json::Document& d);
void write(json::Out& out, const PropertyDef& v);

template <class T>
void writeList(json::Out& out, const std::vector<T>& list) {
  out.begin_array();
  for (const auto& v : list) write(out, v);
  out.end_array();
}

}  // namespace morva::app::model

namespace morva::app::model::json {

template <>
struct EnumNames<OptionColor> {
  static constexpr std::array<std::string_view, 19> names{
      "gray", "slate", "brown", "red", "orange", "amber", "yellow", "lime", "green", "emerald",
      "teal", "cyan", "blue", "indigo", "violet", "purple", "magenta", "pink", "rose"};
};
template <>
struct EnumNames<StatusKind> {
  static constexpr std::array<std::string_view, 3> names{"todo", "inProgress", "done"};
};
template <>
struct EnumNames<PropertyType> {
  static constexpr std::array<std::string_view, 20> names{
      "text", "number", "select", "multiSelect", "status", "date", "checkbox", "url", "formula", "email",
      "phone", "rating", "percent", "createdAt", "updatedAt", "relation", "driveFile", "dropboxFile", "user",
      "rollup"};
};
template <>
struct EnumNames<FieldVisibility> {
  static constexpr std::array<std::string_view, 2> names{"always", "hideWhenEmpty"};
};
template <>
struct EnumNames<RelationTargetKind> {
  static constexpr std::array<std::string_view, 3> names{"database", "taskList", "tasks"};
};
template <>
struct EnumNames<RelationLimit> {
  static constexpr std::array<std::string_view, 2> names{"one", "many"};
};
template <>
struct EnumNames<AggKind> {
  static constexpr std::array<std::string_view, 12> names{
      "count", "countNonEmpty", "countEmpty", "sum", "avg", "median", "min", "max", "range", "checkedPercent",
      "earliest", "latest"};
};

}  // namespace morva::app::model::json
