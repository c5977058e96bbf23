#pragma once
// The definition of one database: name and icon, notebook, ordered
// properties, row template, task settings and where its rows are stored,
// with the small queries many views share.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/note_block.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/schema.h"

namespace morva::app::model {

enum class RowStorageMode : uint8_t { legacy, shadow, native };

struct DatabaseDef {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::optional<OptionColor> iconColor;
  std::optional<std::string> notebookId;
  std::vector<PropertyDef> properties;
  std::optional<std::vector<NoteBlock>> bodyTemplate;
  std::optional<bool> tasksEnabled;
  std::optional<std::string> priorityLabel;
  std::optional<std::map<std::string, double>> sourceColWidths;
  std::optional<std::string> sqlName;
  std::optional<RowStorageMode> rowStorageMode;
  std::optional<int64_t> rowStorageVersion;
  double createdAt = 0;
  double updatedAt = 0;

  friend bool operator==(const DatabaseDef&, const DatabaseDef&) = default;

  // The first status property in column order.
  const PropertyDef* statusProperty() const;
  std::vector<const PropertyDef*> dateProperties() const;
  // The option a row's status text names by id; none for other values.
  const SelectOption* statusOption(const PreviewPage& row) const;
  // The trimmed priority label, else the built-in priority name.
  std::string effectivePriorityLabel(const Localizer& l10n) const;
  // The properties views show: a leading priority column for task databases.
  std::vector<PropertyDef> effectiveProperties(const Localizer& l10n) const;
  bool isTaskDatabase() const;
  // (status property id, option id) that flips the row between done and not.
  std::optional<std::pair<std::string, std::string>> toggledStatus(const PreviewPage& row) const;
  // The status property and the first two date properties of a task database.
  bool isTaskBoundProperty(std::string_view propertyId) const;
};

json::Result<DatabaseDef> readDatabaseDef(const json::Document& d);
void write(json::Out& out, const DatabaseDef& v);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<RowStorageMode> {
  static constexpr std::array<std::string_view, 3> names{"legacy", "shadow", "native"};
};
}  // namespace morva::app::model::json
