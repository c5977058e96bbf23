#pragma once
// The one operation every in-place edit of a saved view runs through, and
// the view setters built on it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"

namespace morva::app::model {

// What the view setters need of the app model (GUI thread only).
class ViewDefsHost {
 public:
  virtual ~ViewDefsHost() = default;
  virtual std::vector<ViewDef>& viewDefs() = 0;
  virtual void willChangeViewDefs() = 0;
  // Ends one write: counts `viewDefsRevision` up, schedules the structure
  // push and notifies observers.
  virtual void didChangeViewDefs() = 0;
  virtual double nowMillis() const = 0;
};

enum class ViewUpdateOutcome { applied, notFound, refused };

using ViewChange = std::function<void(ViewDef&)>;

ViewUpdateOutcome updateView(ViewDefsHost& host, std::string_view id, const ViewChange& change);

// The stored view is replaced (its time is restamped).
ViewUpdateOutcome replaceView(ViewDefsHost& host, ViewDef view);
ViewUpdateOutcome renameView(ViewDefsHost& host, std::string_view id, std::string name);
// Sets the type and the property the type picks from the database (status
// or first select for boards, first date for calendars, first two dates
// for timelines); absent without a database.
ViewUpdateOutcome setViewType(ViewDefsHost& host, std::string_view id, RecordViewType type,
                              const DatabaseDef* database);

enum class ViewStringField { groupBy, dateProp, endProp };
enum class ViewFlagField { showFooter, showColumnLines, showRowLines };
// Empty text stores absent.
ViewUpdateOutcome setViewConfigString(ViewDefsHost& host, std::string_view id, ViewStringField field,
                                      std::string_view text);
ViewUpdateOutcome setViewConfigFlag(ViewDefsHost& host, std::string_view id, ViewFlagField field, bool value);
// The value as given (an empty text stays an empty text).
ViewUpdateOutcome setViewGroupBy(ViewDefsHost& host, std::string_view id, std::optional<std::string> value);
ViewUpdateOutcome setViewDateProperty(ViewDefsHost& host, std::string_view id, std::optional<std::string> value);
ViewUpdateOutcome setViewEndProperty(ViewDefsHost& host, std::string_view id, std::optional<std::string> value);
ViewUpdateOutcome setViewColumnWidth(ViewDefsHost& host, std::string_view id, std::string propertyId, double width);
ViewUpdateOutcome updateViewSort(ViewDefsHost& host, std::string_view id, SortSpec sort);
ViewUpdateOutcome removeViewSort(ViewDefsHost& host, std::string_view id, std::string_view sortId);
ViewUpdateOutcome setViewFilter(ViewDefsHost& host, std::string_view id, std::optional<FilterGroup> filter);
// Appends a "not empty" condition on the property to the filter's group,
// keeping the group's logic (a new group is an "and" group).
ViewUpdateOutcome addViewFilterCondition(ViewDefsHost& host, std::string_view id, std::string propertyId);
ViewUpdateOutcome replaceViewFilterNode(ViewDefsHost& host, std::string_view id, int64_t index, FilterNode node);
ViewUpdateOutcome setViewPropertyHidden(ViewDefsHost& host, std::string_view id, const std::string& propertyId,
                                        bool hidden, const std::vector<PropertyDef>& properties);
ViewUpdateOutcome setViewFooterAggregate(ViewDefsHost& host, std::string_view id, std::string propertyId,
                                         std::string_view kind);
ViewUpdateOutcome configureView(ViewDefsHost& host, std::string_view id,
                                const std::function<void(ViewConfig&)>& presetConfigure,
                                std::optional<ViewCalendarMode> calendarMode = std::nullopt);
ViewUpdateOutcome attachView(ViewDefsHost& host, std::string_view id, std::optional<std::string> pageId,
                             std::optional<std::string> blockId, std::optional<ViewCalendarMode> calendarMode);
ViewUpdateOutcome setViewParentNote(ViewDefsHost& host, std::string_view id, std::string pageId, bool scoped);

}  // namespace morva::app::model
