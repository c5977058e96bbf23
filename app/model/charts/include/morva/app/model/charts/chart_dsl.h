#pragma once
// The chart pipeline language: a chart written as text, a chain of stages
// separated by vertical bars, each a German keyword with its arguments in
// parentheses:
//
//   quelle(Projekte) | gruppiere(Fällig, woche) | wert(summe(Budget))
//
// English aliases and a few German variants are read; the printer always
// writes the German words. The text comes from the user and is printed
// from stored charts that collaborators wrote, so every reader here reports
// failures as a `FilterParseError` at a position counted in user-perceived
// characters of the whole text, and none of them recurses (the one nested
// reader, the filter language, bounds its own depth).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/charts/chart_spec.h"
#include "morva/app/model/filters/filter_dsl.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/localizer.h"
#include "support/result.h"

namespace morva::app::model {

namespace chart_dsl {

// One stage of a pipeline as written.
struct Stage {
  std::string keyword;     // canonical: quelle, filter, gruppiere, serie, wert, sortiere, limit
  int64_t keywordPos = 0;  // first character of the stage after leading white space
  std::string args;        // raw text between the first "(" and the final ")"
  int64_t argsPos = 0;     // the character after the "("
  friend bool operator==(const Stage&, const Stage&) = default;
};

// One comma-separated argument, untrimmed, with its first character's
// position.
struct Arg {
  std::string text;
  int64_t pos = 0;
  friend bool operator==(const Arg&, const Arg&) = default;
};

// The stage list and the aggregation list that messages name.
inline constexpr std::string_view kStageList = "quelle, filter, gruppiere, serie, wert, sortiere, limit";
inline constexpr std::string_view kAggList = "anzahl, leer, summe, durchschnitt, median, min, max, spannweite, prozent";

// Keyword lookups; the word is trimmed and lower-cased first.
std::optional<std::string_view> stageKeyword(std::string_view written);
std::optional<AggKind> aggAlias(std::string_view written);
std::optional<ChartDateBucket> bucketWord(std::string_view written);
// The printer's word for an aggregation ("anzahl" for the ones the language
// cannot name).
std::string_view aggWord(AggKind agg);
// True for the built-in "date" and for the database's date properties
// (creation and change times do not count).
bool isDateProperty(std::string_view propId, const DatabaseDef& db);

// One argument without its quotes: trimmed of spaces and tabs; a text of
// two or more characters that starts and ends with the same quote loses
// them, and \" \' \\ inside become " ' \.
std::string unquote(std::string_view text);
// Cuts at commas outside quotes. With more than one piece, blank pieces
// are dropped; a single piece stays even when blank.
std::vector<Arg> splitArgs(std::string_view text, int64_t pos);
// `unquote`, then the filter language's property lookup; an empty name is
// "chart.dsl.errPropMissing" at `pos`.
support::Result<ResolvedProperty, FilterParseError> resolveProperty(std::string_view text, int64_t pos,
                                                                    const DatabaseDef& db, const Localizer& l10n);

}  // namespace chart_dsl

// Splits a pipeline into stages; checks quotes, parentheses and keywords
// only. An empty or blank text gives no stage.
support::Result<std::vector<chart_dsl::Stage>, FilterParseError> tokenizeChartDSL(std::string_view text,
                                                                                   const Localizer& l10n);

// The stored chart as pipeline text; empty when it has no source or its database
// is not in `databases`. The chart kind and appearance are not written.
std::string chartDSLText(const ChartSpec& spec, const std::vector<DatabaseDef>& databases, const Localizer& l10n);

// Reads a pipeline into a stored chart. The text sets the source, the filter and
// the chart's data fields; the kind and appearance come from `base`, and
// the base's filter and data fields are dropped. Reads no other state.
support::Result<ChartSpec, FilterParseError> compileChartDSL(std::string_view text,
                                                             const std::vector<DatabaseDef>& databases,
                                                             const ChartSpec& base, const Localizer& l10n);

}  // namespace morva::app::model
