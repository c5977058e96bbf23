#pragma once
// Relation backlinks, reverse relation columns, rollups and the cache of
// derived cell values, computed from what the app model holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morva/app/model/formulas/formula.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/task.h"
#include "morva/app/model/types/vault_records.h"

namespace morva::app::model {

// What derived values read of the app model.
class DerivedModel {
 public:
  struct Revisions {
    int64_t pages = 0, databaseDefs = 0, tasks = 0, taskSchemas = 0, taskLists = 0;
  };
  virtual ~DerivedModel() = default;
  virtual Revisions revisions() const = 0;
  // Every structure counter, the active notebook and today's date.
  virtual std::string structureRevisionKey() const = 0;
  virtual std::optional<std::string> activeNotebookId() const = 0;
  virtual std::vector<const DatabaseDef*> databasesInActiveNotebook() const = 0;
  virtual std::vector<const PreviewPage*> rows(std::string_view databaseId) const = 0;
  virtual const std::vector<Notebook>& notebooks() const = 0;
  virtual const std::vector<MorvaTask>& tasks() const = 0;
  virtual const std::vector<TaskList>& taskLists() const = 0;
  virtual const std::vector<TaskSchema>& taskSchemas() const = 0;
  virtual const TaskSchema* taskSchema(std::string_view notebookId) const = 0;
  virtual const DatabaseDef* databaseDefWithId(std::string_view id) const = 0;
  virtual const PreviewPage* pageWithId(std::string_view id) const = 0;
  virtual const MorvaTask* task(std::string_view id) const = 0;
  virtual const TaskList* taskList(std::string_view id) const = 0;
};

struct BacklinkRef {
  enum class Source : uint8_t { database, taskList };
  Source source = Source::database;
  std::string sourceId;  // database id or task list id
  std::string propId;
  std::string sourceRowId;
  bool operator==(const BacklinkRef&) const = default;
};

using BacklinkIndex = std::unordered_map<std::string, std::vector<BacklinkRef>>;

// The key the backlink index is built for: five revision counters and the
// active notebook ("nb-default" without one), joined with "|".
std::string backlinkCacheKey(const DerivedModel& model);
BacklinkIndex buildBacklinkIndex(const DerivedModel& model);

// The index, rebuilt whole when the key changed since the last read.
class BacklinkCache {
 public:
  const BacklinkIndex& index(const DerivedModel& model);
  size_t builds() const { return builds_; }

 private:
  std::string key_;
  BacklinkIndex index_;
  size_t builds_ = 0;
};

// "rev:taskList:<list id>:<property id>" split into its two ids.
std::optional<std::pair<std::string, std::string>> parseTaskListReverseKey(std::string_view key);

// The virtual columns that list who points at the rows of `database`.
std::vector<PropertyDef> relationBacklinks(const DerivedModel& model, const Localizer& l10n,
                                           const DatabaseDef& database);

// The cell of a reverse relation column: the pointing ids, or none.
std::optional<PropValue> reverseRelationValue(const BacklinkIndex& index, std::string_view rowId,
                                              std::string_view key);

// ---- rollups ----

struct RollupResolution {
  enum class State { ok, sourceMissing, badTarget };
  State state = State::sourceMissing;
  const DatabaseDef* targetDb = nullptr;
  const PropertyDef* targetProp = nullptr;  // none: the title
};

RollupResolution resolveRollup(const DerivedModel& model, const RollupDef& rollup, const DatabaseDef& database);
std::vector<const PreviewPage*> relatedRows(const DerivedModel& model, BacklinkCache& backlinks,
                                            std::string_view key, const PreviewPage& row);
std::vector<std::string> rollupValueStrings(const std::optional<PropValue>& value);
std::optional<PropValue> aggregateRollupValues(const std::vector<std::optional<PropValue>>& values, bool hasSources,
                                               std::optional<AggKind> kind);
std::optional<PropValue> rollupValue(const DerivedModel& model, BacklinkCache& backlinks, const PropertyDef& prop,
                                     const PreviewPage& row, const DatabaseDef& database);

// The text of a rollup cell and whether it is an error. `today` is the local
// day ("yyyy-MM-dd") that date labels are relative to.
struct RollupDisplay {
  std::string text;
  bool isError = false;
  bool operator==(const RollupDisplay&) const = default;
};
RollupDisplay rollupDisplayText(const DerivedModel& model, BacklinkCache& backlinks, const Localizer& l10n,
                                const PropertyDef& prop, const PreviewPage* row, const DatabaseDef& database,
                                std::string_view today);

// ---- derived cell values ----

// The value of a formula, rollup or reverse relation column for one row,
// kept until the structure revision key changes.
class DerivedValueCache {
 public:
  std::optional<PropValue> value(const DerivedModel& model, BacklinkCache& backlinks,
                                 const FormulaEvaluator& evaluator, const PreviewPage& row, std::string_view propId,
                                 const DatabaseDef& database);
  size_t computed() const { return computed_; }

 private:
  std::string key_;
  std::unordered_map<std::string, std::optional<PropValue>> cache_;
  size_t computed_ = 0;
};

}  // namespace morva::app::model
