#pragma once
// The rows of a view that draws from several databases: the rows of each
// database under the view's parent page, through its filter tree, without
// done rows, in the view's sort order. Columns of different databases meet
// by normalised name, and so do the options of select and status columns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/filters/record_sort.h"

namespace morva::app::model {

// A row together with the database it belongs to. Both point into the
// caller's collections and stay valid as long as those do.
struct SourcedRow {
  const PreviewPage* row = nullptr;
  const DatabaseDef* db = nullptr;
  friend bool operator==(const SourcedRow& a, const SourcedRow& b) { return *a.row == *b.row && *a.db == *b.db; }
};

// A database and its rows in their stored order.
struct RowSource {
  const DatabaseDef* db = nullptr;
  std::vector<const PreviewPage*> rows;

  static RowSource of(const DatabaseDef& db, const std::vector<PreviewPage>& rows) {
    RowSource s{&db, {}};
    s.rows.reserve(rows.size());
    for (const auto& r : rows) s.rows.push_back(&r);
    return s;
  }
};

// Whether the row passes `node`; a condition on a column of another
// database reads the same-named column of the row's database and carries
// option ids over by option name.
bool rowMatches(const FilterNode& node, const PreviewPage& row, const DatabaseDef& db,
                const std::vector<const DatabaseDef*>& databases, std::string_view today,
                const DerivedValueResolver& resolver);

// Option ranks for a sort key across the databases: options of the same
// name share one rank, ranks follow first appearance. None when no
// database has a select or status column for the key.
std::optional<std::map<std::string, int64_t>> optionRanks(std::string_view key,
                                                          const std::vector<const DatabaseDef*>& databases);

// The rows the view shows, in display order. `today` is the day relative
// dates resolve against; `localeId` the interface locale for titles. The
// query applies no row limit, page size or grouping.
std::vector<SourcedRow> sourcedRows(const std::vector<RowSource>& sources, const ViewConfig& config,
                                    std::string_view today, const DerivedValueResolver& resolver,
                                    std::string_view localeId);

}  // namespace morva::app::model
