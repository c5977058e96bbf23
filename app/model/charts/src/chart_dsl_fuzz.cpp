// Pipelines are typed by users and printed from collaborators' stored charts:
// any bytes must compile to a stored chart or to one error, and a compiled chart
// must print to a pipeline that compiles back to the same chart.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/app/model/charts/chart_dsl.h"
#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

using namespace morva::app::model;

namespace {

std::vector<DatabaseDef> databases() {
  DatabaseDef db;
  db.id = "P";
  db.name = "Projekte";
  db.properties = {testing::property("st", "Status", PropertyType::status),
                   testing::property("due", "Fällig", PropertyType::date),
                   testing::property("n", "Budget", PropertyType::number),
                   testing::property("team", "Team, Gruppe", PropertyType::select),
                   testing::property("ok", "Ok \"ja\"", PropertyType::checkbox),
                   testing::property("rel", "Links", PropertyType::relation)};
  db.properties[0].options = std::vector<SelectOption>{{"a", "Offen", OptionColor::red, StatusKind::todo},
                                                       {"b", "Fertig", OptionColor::green, StatusKind::done}};
  DatabaseDef other;
  other.id = "Q";
  other.name = "a\\b (c)";
  return {db, other};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto dbs = databases();
  static const testing::KeyLocalizer l10n;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ChartSpec base;
  base.chart.kind = ChartKind::line;
  auto spec = compileChartDSL(text, dbs, base, l10n);
  if (!spec) {
    if (spec.error().pos < 0 || spec.error().message.empty()) std::abort();
    return 0;
  }
  const std::string printed = chartDSLText(*spec, dbs, l10n);
  auto again = compileChartDSL(printed, dbs, base, l10n);
  if (!again) std::abort();
  if (again->sourceDatabaseId != spec->sourceDatabaseId || !(again->chart == spec->chart)) std::abort();
  if (again->filter.has_value() != spec->filter.has_value()) std::abort();
  return 0;
}
