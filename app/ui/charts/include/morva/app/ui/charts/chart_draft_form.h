#pragma once
// The logic of the chart builder form: which choices fit the draft's
// source database, what each control shows while its field is unset, and
// the writes that repair dependent settings (a new source, a new
// aggregation, a new x property). The form widget only lays these out.
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/charts/chart_spec.h"
#include "morva/app/model/structure/structure_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"

namespace morva::app::ui {

using model::AggKind;
using model::ChartSpec;
using model::DatabaseDef;
using model::PropertyDef;

template <class V>
struct PickerOption {
  V value;
  std::string label;
  friend bool operator==(const PickerOption&, const PickerOption&) = default;
};

// The database the draft's source names; none without source or when no
// database has that id.
const DatabaseDef* chartSourceDatabase(const model::StructureModel& model, const ChartSpec& draft);

// Task databases first, then by name in the interface language's order.
bool sourceOrder(const DatabaseDef& a, const DatabaseDef& b, const model::Localizer& l10n);
// "" labelled "chart.pickSource", then the active notebook's databases.
std::vector<PickerOption<std::string>> sourceOptions(const model::StructureModel& model, const model::Localizer& l10n);

// Choosing "" clears the source only; any id sets it and reconciles.
void selectSource(ChartSpec& draft, const std::string& value, const model::StructureModel& model);
// A fresh draft takes the suggestion for the database; otherwise settings
// the database cannot serve are repaired and the filter is dropped.
void reconcileDraft(ChartSpec& draft, const std::string& databaseId, const model::StructureModel& model);
// Sets the aggregation and picks a value property that fits it.
void setAggregation(ChartSpec& draft, AggKind agg, const DatabaseDef* db);
// The group-by picker's write: "" clears the x property; the bucket is
// cleared for every choice.
void selectGroupBy(ChartSpec& draft, const std::string& value);

std::vector<const PropertyDef*> groupableProperties(const DatabaseDef* db);
std::vector<PickerOption<std::string>> builtInFieldOptions(const DatabaseDef* db, const model::Localizer& l10n);
std::vector<const PropertyDef*> seriesProperties(const DatabaseDef* db);
bool isNumericProperty(const PropertyDef& p);
std::vector<const PropertyDef*> valueProperties(AggKind agg, const DatabaseDef* db);
std::vector<AggKind> availableAggregations(const DatabaseDef* db);
bool isDateAxis(const ChartSpec& draft, const DatabaseDef* db);

// What the toggles show while their flag is unset.
bool legendShown(const model::ChartConfig& c);
bool valuesShown(const model::ChartConfig& c);
bool emptyGroupsShown(const model::ChartConfig& c);

// The add-filter button: an empty "and" group with a new id.
void addFilter(ChartSpec& draft);
// An edit of the filter tree: a group without children removes the filter.
void applyFilterEdit(ChartSpec& draft, model::FilterGroup group);

// The sections present, in layout order.
enum class ChartFormSection { source, appearance, data, sort, filter };
std::vector<ChartFormSection> chartFormSections(const ChartSpec& draft, const DatabaseDef* db);

// The new-chart draft: no source, no filter, the default chart.
ChartSpec newChartDraft();

}  // namespace morva::app::ui
