#pragma once
// Saved views: the view record with its settings, the filter tree, sort
// keys, chart settings and the record source of a view. Their JSON forms
// are stored (structure documents, smart folders, chart blocks) and come
// from collaborators, so every reader is strict where the format says so
// and bounds the depth of filter trees.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/schema.h"

namespace morva::app::model {

// Deepest filter tree a reader accepts; users build trees a few levels deep.
inline constexpr int kMaxFilterDepth = 32;

enum class RecordViewType : uint8_t { list, todo, table, kanban, cards, calendar, timeline };
enum class FilterOp : uint8_t { eq, neq, contains, notContains, empty, notEmpty, gt, lt, gte, lte };
enum class FilterLogic : uint8_t { and_, or_ };
enum class SortDirection : uint8_t { asc, desc };
enum class ChartKind : uint8_t { bar, line, area, donut, number };
enum class ChartSortMode : uint8_t { auto_, valueDesc, valueAsc, labelAsc, labelDesc };
enum class ChartDateBucket : uint8_t { day, week, month };
enum class ViewCalendarMode : uint8_t { feed, tag, woche, monat };
enum class TaskGroupMode : uint8_t { none, schedule, priority, recency };
enum class DatabaseCardSize : uint8_t { small, medium, large };
enum class RecordSourceKind : uint8_t { database, notes, taskList, tasks };

struct RelativeDate {
  int64_t offset = 0;  // days relative to today
  friend bool operator==(const RelativeDate&, const RelativeDate&) = default;
};

// A condition's value: a stored value or a day relative to today.
using FilterValue = std::variant<PropValue, RelativeDate>;

struct FilterCondition {
  std::string id;
  std::string propId;
  FilterOp op = FilterOp::eq;
  std::optional<FilterValue> value;
  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

struct FilterGroup;

// A condition or a nested group.
struct FilterNode {
  std::variant<FilterCondition, std::shared_ptr<const FilterGroup>> value;

  static FilterNode cond(FilterCondition c) { return FilterNode{std::move(c)}; }
  static FilterNode group(FilterGroup g);
  const FilterCondition* asCondition() const { return std::get_if<FilterCondition>(&value); }
  const FilterGroup* asGroup() const;
  const std::string& id() const;
  friend bool operator==(const FilterNode& a, const FilterNode& b);
};

struct FilterGroup {
  std::string id;
  FilterLogic op = FilterLogic::and_;
  std::vector<FilterNode> children;
  friend bool operator==(const FilterGroup&, const FilterGroup&) = default;
};

struct SortSpec {
  std::string id;
  std::string propId;
  SortDirection dir = SortDirection::asc;
  friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

struct ViewConfig {
  std::optional<FilterGroup> filter;
  std::vector<SortSpec> sorts;
  std::optional<std::string> groupBy;
  std::optional<std::string> dateProp;
  std::optional<std::string> endProp;
  std::optional<std::vector<std::string>> visibleProps;
  std::optional<std::map<std::string, double>> colWidths;
  std::optional<std::vector<std::string>> colOrder;
  std::optional<bool> hideDone;
  std::optional<DatabaseCardSize> cardSize;
  std::optional<std::vector<std::string>> sourceDatabaseIds;
  std::optional<bool> includePages;
  std::optional<std::string> parentNoteId;
  std::optional<std::string> newItemTarget;
  std::optional<bool> showFooter;
  std::optional<bool> showColumnLines;
  std::optional<bool> showRowLines;
  std::optional<std::map<std::string, AggKind>> footerAgg;
  std::optional<std::map<std::string, std::string>> footerFormula;
  std::optional<ViewCalendarMode> calendarMode;
  std::optional<bool> showExternalEvents;
  std::optional<TaskGroupMode> taskGroupMode;
  std::optional<bool> showQuickAdd;
  std::optional<bool> fullWidth;
  std::optional<int64_t> rowLimit;
  std::optional<int64_t> pageSize;
  friend bool operator==(const ViewConfig&, const ViewConfig&) = default;
};

struct RecordSource {
  struct Database {
    std::string id;
    friend bool operator==(const Database&, const Database&) = default;
  };
  struct Notes {
    std::string notebookId;
    std::optional<std::string> parentPageId;
    friend bool operator==(const Notes&, const Notes&) = default;
  };
  struct TaskList {
    std::string id;
    friend bool operator==(const TaskList&, const TaskList&) = default;
  };
  struct Tasks {
    std::string notebookId;
    std::optional<std::vector<std::string>> listIds;
    friend bool operator==(const Tasks&, const Tasks&) = default;
  };
  std::variant<Database, Notes, TaskList, Tasks> value;
  RecordSourceKind kind() const { return static_cast<RecordSourceKind>(value.index()); }
  friend bool operator==(const RecordSource&, const RecordSource&) = default;

  // "__notes__" names the notes of a notebook; anything else a database.
  static RecordSource fromDatabaseId(const std::string& databaseId);
};

inline constexpr std::string_view kNotesDatabaseId = "__notes__";

struct ViewDef {
  std::string id;
  std::string databaseId;
  RecordSource source;
  std::optional<std::string> ownerPageId;
  std::optional<std::string> ownerBlockId;
  std::string name;
  RecordViewType type = RecordViewType::table;
  ViewConfig config;
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const ViewDef&, const ViewDef&) = default;
};

struct ChartConfig {
  ChartKind kind = ChartKind::bar;
  std::optional<std::string> xProp;
  std::optional<ChartDateBucket> dateBucket;
  AggKind agg = AggKind::count;
  std::optional<std::string> valueProp;
  std::optional<std::string> seriesProp;
  std::optional<ChartSortMode> sortMode;
  std::optional<int64_t> limit;
  std::optional<bool> showLegend;
  std::optional<bool> showValues;
  std::optional<bool> showEmptyGroups;
  std::optional<double> height;
  friend bool operator==(const ChartConfig&, const ChartConfig&) = default;
};

std::string displayName(RecordViewType type, const Localizer& l10n);
std::string displayName(FilterOp op, const Localizer& l10n);
std::string displayName(AggKind kind, const Localizer& l10n);
std::string displayName(ChartKind kind, const Localizer& l10n);
// The aggregates offered for a column of a property type.
std::vector<AggKind> availableAggregates(PropertyType type);

json::Result<FilterGroup> readFilterGroup(const json::Document& d);
json::Result<FilterNode> readFilterNode(const json::Document& d);
json::Result<FilterCondition> readFilterCondition(const json::Document& d);
json::Result<FilterValue> readFilterValue(const json::Document& d);
json::Result<SortSpec> readSortSpec(const json::Document& d);
json::Result<ViewConfig> readViewConfig(const json::Document& d);
json::Result<RecordSource> readRecordSource(const json::Document& d);
json::Result<ViewDef> readViewDef(const json::Document& d);
// Lenient per key; fails only when the value is not an object.
json::Result<ChartConfig> readChartConfig(const json::Document& d);

// Writers fail (through `Out`) on non-finite numbers and on filter trees
// deeper than `kMaxFilterDepth`.
void write(json::Out& out, const FilterGroup& v);
void write(json::Out& out, const FilterNode& v);
void write(json::Out& out, const FilterCondition& v);
void write(json::Out& out, const FilterValue& v);
void write(json::Out& out, const SortSpec& v);
void write(json::Out& out, const ViewConfig& v);
void write(json::Out& out, const RecordSource& v);
void write(json::Out& out, const ViewDef& v);
void write(json::Out& out, const ChartConfig& v);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<RecordViewType> {
  static constexpr std::array<std::string_view, 7> names{"list", "todo", "table", "kanban", "cards", "calendar",
                                                         "timeline"};
};
template <>
struct EnumNames<FilterOp> {
  static constexpr std::array<std::string_view, 10> names{"eq", "neq", "contains", "notContains", "empty",
                                                          "notEmpty", "gt", "lt", "gte", "lte"};
};
template <>
struct EnumNames<FilterLogic> {
  static constexpr std::array<std::string_view, 2> names{"and", "or"};
};
template <>
struct EnumNames<SortDirection> {
  static constexpr std::array<std::string_view, 2> names{"asc", "desc"};
};
template <>
struct EnumNames<ChartKind> {
  static constexpr std::array<std::string_view, 5> names{"bar", "line", "area", "donut", "number"};
};
template <>
struct EnumNames<ChartSortMode> {
  static constexpr std::array<std::string_view, 5> names{"auto", "valueDesc", "valueAsc", "labelAsc", "labelDesc"};
};
template <>
struct EnumNames<ChartDateBucket> {
  static constexpr std::array<std::string_view, 3> names{"day", "week", "month"};
};
template <>
struct EnumNames<ViewCalendarMode> {
  static constexpr std::array<std::string_view, 4> names{"feed", "tag", "woche", "monat"};
};
template <>
struct EnumNames<TaskGroupMode> {
  static constexpr std::array<std::string_view, 4> names{"none", "schedule", "priority", "recency"};
};
template <>
struct EnumNames<DatabaseCardSize> {
  static constexpr std::array<std::string_view, 3> names{"small", "medium", "large"};
};
template <>
struct EnumNames<RecordSourceKind> {
  static constexpr std::array<std::string_view, 4> names{"database", "notes", "taskList", "tasks"};
};
}  // namespace morva::app::model::json
