#pragma once
// Read-only summaries of a database for the overview cards, the sidebar and
// embedded previews: its properties, one line of fixed fields per row and a
// simplified description of each saved view. Computed from the model and
// never written back; the summaries have no stored form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"
#include "morva/app/model/types/page.h"

namespace morva::app::model {

enum class PreviewDatabaseFieldKey : uint8_t { title, status, date, priority, owner, done, source };
// In the order of `FilterOp`; a condition's operator carries over by position.
enum class PreviewDatabaseFilterOperator : uint8_t {
  equals, notEquals, contains, notContains, empty, notEmpty, greaterThan, lessThan, greaterOrEqual, lessOrEqual
};
enum class PreviewDatabaseFilterLogic : uint8_t { and_, or_ };

struct PreviewField {
  std::string id;
  std::string name;
  std::string value;        // the localised type name
  std::string systemImage;  // the symbol of the type
  FieldVisibility visibility = FieldVisibility::always;
  friend bool operator==(const PreviewField&, const PreviewField&) = default;
};

struct PreviewDatabaseRow {
  std::string id;
  std::string title;
  std::string status;    // option name or "—"
  std::string date;      // relative day label (and time) or "—"
  std::string priority;  // localised or "—"
  bool done = false;
  std::vector<std::string> owners;
  std::optional<int> calendarDay;
  std::optional<int> timelineEndDay;
  std::optional<std::string> sourceName;
  friend bool operator==(const PreviewDatabaseRow&, const PreviewDatabaseRow&) = default;
};

struct PreviewDatabaseFilterRule {
  std::string id;
  PreviewDatabaseFieldKey field = PreviewDatabaseFieldKey::title;
  PreviewDatabaseFilterOperator op = PreviewDatabaseFilterOperator::equals;
  std::string value;
  friend bool operator==(const PreviewDatabaseFilterRule&, const PreviewDatabaseFilterRule&) = default;
};

struct PreviewDatabaseSortRule {
  std::string id;
  PreviewDatabaseFieldKey field = PreviewDatabaseFieldKey::title;
  bool ascending = true;
  friend bool operator==(const PreviewDatabaseSortRule&, const PreviewDatabaseSortRule&) = default;
};

struct PreviewDatabaseView {
  std::string id;
  std::string name;
  RecordViewType type = RecordViewType::table;
  bool showRowLines = true;
  bool showColumnLines = false;
  DatabaseCardSize cardSize = DatabaseCardSize::medium;
  PreviewDatabaseFilterLogic filterLogic = PreviewDatabaseFilterLogic::and_;
  std::vector<PreviewDatabaseFilterRule> filters;
  std::string textFilter;
  std::vector<PreviewDatabaseSortRule> sorts;
  friend bool operator==(const PreviewDatabaseView&, const PreviewDatabaseView&) = default;
};

struct PreviewDatabase {
  std::string id;
  std::string name;
  std::optional<std::string> emoji;
  std::string iconSystemName;
  int64_t propertyCount = 0;
  int64_t viewCount = 0;
  std::vector<PreviewField> properties;
  std::vector<PreviewDatabaseRow> rows;
  std::vector<PreviewDatabaseView> views;
  DatabaseDef def;
  friend bool operator==(const PreviewDatabase&, const PreviewDatabase&) = default;
};

// `today` is the reference day "yyyy-MM-dd" for date labels and the month
// of calendar days.
PreviewDatabase makePreviewDatabase(const DatabaseDef& def, const std::vector<const PreviewPage*>& rows,
                                    const std::vector<const ViewDef*>& views, std::string_view today,
                                    const Localizer& l10n);
PreviewDatabaseRow makePreviewDatabaseRow(const PreviewPage& page, const DatabaseDef& db, std::string_view today,
                                          const Localizer& l10n);
PreviewDatabaseView makePreviewDatabaseView(const ViewDef& view, const DatabaseDef& db);
std::optional<PreviewDatabaseFieldKey> previewFieldKey(std::string_view propertyId, const DatabaseDef& db);
std::string previewFilterValueText(std::string_view propertyId, const std::optional<FilterValue>& value,
                                   const DatabaseDef& db);
// The day of the month of `date` when it lies in the month of `today`.
std::optional<int> dayOfMonth(const std::optional<std::string>& date, std::string_view today);
std::string_view propertyTypeSymbol(PropertyType type);

}  // namespace morva::app::model
