#pragma once
// The one operation every in-place edit of a database definition runs
// through, and the schema and presentation setters built on it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/types/database_def.h"

namespace morva::app::model {

// What the definition setters need of the app model (GUI thread only).
class DatabaseDefsHost {
 public:
  virtual ~DatabaseDefsHost() = default;
  virtual std::vector<DatabaseDef>& databaseDefs() = 0;
  virtual void willChangeDatabaseDefs() = 0;
  // Ends one write: rebuilds the database order, counts the revision up,
  // schedules the structure push and notifies observers.
  virtual void commitDatabaseDefs() = 0;
  virtual double nowMillis() const = 0;
  // Makes the row window of a natively stored database load afresh.
  virtual void beginRowReload(std::string_view databaseId) = 0;
  virtual const Localizer& localizer() const = 0;
};

enum class DatabaseUpdateOutcome {
  applied,
  notFound,
  // The change would store something that cannot be written (a width that
  // is not a finite number); nothing was written.
  refused,
};

using DatabaseChange = std::function<void(DatabaseDef&)>;

DatabaseUpdateOutcome updateDatabaseDefinition(DatabaseDefsHost& host, std::string_view id,
                                               const DatabaseChange& change);

DatabaseUpdateOutcome setDatabaseIcon(DatabaseDefsHost& host, std::string_view id, std::optional<std::string> icon);
DatabaseUpdateOutcome setDatabaseSymbolIcon(DatabaseDefsHost& host, std::string_view id, std::string_view symbol);
// Inserts at the index clamped to the list. A property whose id the
// database already has is skipped: two columns must never share an id.
DatabaseUpdateOutcome insertDatabaseProperty(DatabaseDefsHost& host, std::string_view id, PropertyDef property,
                                             int64_t index);
// Appends in order, skipping ids the database (or an earlier appended
// property) already has.
DatabaseUpdateOutcome appendDatabaseProperties(DatabaseDefsHost& host, std::string_view id,
                                               std::vector<PropertyDef> properties);

DatabaseUpdateOutcome renameProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                     std::string name);
DatabaseUpdateOutcome deleteProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId);
DatabaseUpdateOutcome setPropertyVisibility(DatabaseDefsHost& host, std::string_view id,
                                            std::string_view propertyId, std::optional<FieldVisibility> visibility);
DatabaseUpdateOutcome markPropertySqlIndexed(DatabaseDefsHost& host, std::string_view id,
                                             std::string_view propertyId);
DatabaseUpdateOutcome setSourceColumnWidth(DatabaseDefsHost& host, std::string_view id, std::string propertyId,
                                           double width);
// The built-in priority name stores absent; any other text is stored.
DatabaseUpdateOutcome setPriorityLabel(DatabaseDefsHost& host, std::string_view id, std::string label);
DatabaseUpdateOutcome editPropertyOptions(DatabaseDefsHost& host, std::string_view id,
                                          std::string_view propertyId,
                                          const std::function<void(std::vector<SelectOption>&)>& edit);
// Puts the moved property at the target's place: after it when it stood
// before, before it otherwise.
DatabaseUpdateOutcome moveProperty(DatabaseDefsHost& host, std::string_view id, std::string_view movedId,
                                   std::string_view targetId);
DatabaseUpdateOutcome changeProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                     const std::function<void(PropertyDef&)>& change);
DatabaseUpdateOutcome changePropertyType(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                         PropertyType type);
DatabaseUpdateOutcome setBodyTemplate(DatabaseDefsHost& host, std::string_view id,
                                      const std::vector<std::string>& paragraphs);

struct PresetProperty {
  std::string name;
  PropertyType type = PropertyType::text;
  std::optional<std::vector<SelectOption>> options;
};
DatabaseUpdateOutcome addPresetProperties(DatabaseDefsHost& host, std::string_view id,
                                          const std::vector<PresetProperty>& specs);

}  // namespace morva::app::model
