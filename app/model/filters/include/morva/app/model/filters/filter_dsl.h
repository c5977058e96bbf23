#pragma once
// The filter expression language: one line of text, German and English
// keywords mixed freely, read into a filter tree against a database's
// properties, and written back from a tree.
//
// The text comes from users and from collaborators' stored charts: the
// reader bounds the nesting of parentheses and reports every failure as a
// `FilterParseError`. The writer quotes whatever the reader would take for
// something else (keywords, number-shaped names, operator characters) and
// escapes backslashes, so a written filter reads back to the same tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/database_def.h"

namespace morva::app::model {

// Deepest nesting of parentheses the reader accepts.
inline constexpr int kMaxFilterTextDepth = kMaxFilterDepth - 1;

struct FilterParseError {
  std::string message;  // localised, ready to show
  int64_t pos = 0;      // in user-perceived characters of the text as given
  friend bool operator==(const FilterParseError&, const FilterParseError&) = default;
};

struct ResolvedProperty {
  std::string id;
  std::string name;
  PropertyType type = PropertyType::text;
  std::vector<SelectOption> options;
};

using FilterParseResult = support::Result<FilterGroup, FilterParseError>;

// The text split into user-perceived characters (extended grapheme
// clusters), the unit in which error positions count.
std::vector<std::string_view> userCharacters(std::string_view text);

FilterParseResult parseFilter(std::string_view text, const DatabaseDef& db, const Localizer& l10n);
support::Result<ResolvedProperty, FilterParseError> resolveFilterProperty(std::string_view name,
                                                                          const DatabaseDef& db, int64_t pos,
                                                                          const Localizer& l10n);
ResolvedProperty builtInFilterProperty(std::string_view id);
std::optional<PropertyDef> builtInFilterPropertyDef(std::string_view id);

// ---- Writing.
std::string formatFilter(const FilterNode& node, const DatabaseDef& db, const Localizer& l10n);
std::string formatFilter(const FilterGroup& group, const DatabaseDef& db, const Localizer& l10n);
std::string filterPropertyText(std::string_view propId, const DatabaseDef& db, const Localizer& l10n);
bool filterNeedsQuoting(std::string_view text);
std::string filterQuoted(std::string_view text);
std::string filterValueText(const std::optional<FilterValue>& value, std::string_view propId, const DatabaseDef& db);
std::string filterNumberText(double value);

}  // namespace morva::app::model
