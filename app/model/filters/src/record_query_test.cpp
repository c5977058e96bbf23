#include "morva/app/model/filters/record_query.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"

namespace morva::app::model {
namespace {

using testing::property;

SelectOption option(std::string id, std::string name, std::optional<StatusKind> kind = std::nullopt) {
  return SelectOption{std::move(id), std::move(name), OptionColor::gray, kind};
}

PreviewPage row(std::string id, std::string title, std::string sortKey = "a") {
  PreviewPage p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.sortKey = std::move(sortKey);
  return p;
}

// Two databases whose status columns differ in case and option order, and
// whose number columns share a name.
struct TwoDatabases {
  DatabaseDef a, b;
  std::vector<PreviewPage> rowsA, rowsB;
  std::vector<RowSource> sources() const { return {RowSource::of(a, rowsA), RowSource::of(b, rowsB)}; }
  std::vector<const DatabaseDef*> dbs() const { return {&a, &b}; }
};

TwoDatabases two() {
  TwoDatabases t;
  t.a.id = "A";
  t.a.properties = {property("sa", "Status", PropertyType::status), property("na", "Punkte", PropertyType::number)};
  t.a.properties[0].options = std::vector{option("a-open", "Open", StatusKind::todo),
                                          option("a-done", "Done", StatusKind::done)};
  t.b.id = "B";
  t.b.properties = {property("sb", " status ", PropertyType::status), property("nb", "punkte", PropertyType::number)};
  t.b.properties[0].options = std::vector{option("b-done", "DONE", StatusKind::done),
                                          option("b-arch", "Archived")};
  t.rowsA = {row("a1", "Alpha"), row("a2", "Beta")};
  t.rowsA[0].values = {{"sa", PropValue::string("a-done")}, {"na", PropValue::number(5)}};
  t.rowsA[1].values = {{"sa", PropValue::string("a-open")}, {"na", PropValue::number(1)}};
  t.rowsB = {row("b1", "Gamma"), row("b2", "Delta")};
  t.rowsB[0].values = {{"sb", PropValue::string("b-done")}, {"nb", PropValue::number(9)}};
  t.rowsB[1].values = {{"sb", PropValue::string("b-arch")}};
  return t;
}

std::vector<std::string> ids(const std::vector<SourcedRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.row->id);
  return out;
}

TEST(RecordQuery, OptionRanksJoinSameNamedOptionsAcrossDatabases) {
  TwoDatabases t = two();
  auto ranks = optionRanks("sa", t.dbs());
  ASSERT_TRUE(ranks);
  EXPECT_EQ(*ranks, (std::map<std::string, int64_t>{{"a-open", 0}, {"a-done", 1}, {"b-done", 1}, {"b-arch", 2}}));
  EXPECT_EQ(optionRanks("name:STATUS", t.dbs()), ranks);
  // A number column has no ranks; an unknown id has none either.
  EXPECT_FALSE(optionRanks("na", t.dbs()));
  EXPECT_FALSE(optionRanks("ghost", t.dbs()));
  // A same-named column of another type is skipped, not taken.
  TwoDatabases u = two();
  u.b.properties.insert(u.b.properties.begin(), property("x", "Status", PropertyType::text));
  EXPECT_EQ(optionRanks("sa", u.dbs())->count("b-arch"), 1u);
}

TEST(RecordQuery, SortsAcrossDatabasesByRankAndNamedColumns) {
  TwoDatabases t = two();
  ViewConfig config;
  config.sorts = {{"s", "sa", SortDirection::asc}};
  // Open (rank 0), then both Done options (rank 1; titles decide), then Archived.
  EXPECT_EQ(ids(sourcedRows(t.sources(), config, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"a2", "a1", "b1", "b2"}));
  config.sorts = {{"s", "na", SortDirection::desc}};
  // b's "punkte" column is read through the name; b2 has no value and goes last.
  EXPECT_EQ(ids(sourcedRows(t.sources(), config, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"b1", "a1", "a2", "b2"}));
}

TEST(RecordQuery, FilterCarriesOptionIdsByNameAndHidesDoneRows) {
  TwoDatabases t = two();
  ViewConfig config;
  config.filter = FilterGroup{"g", FilterLogic::and_,
                              {FilterNode::cond({"c", "sa", FilterOp::eq, FilterValue{PropValue::string("a-done")}})}};
  EXPECT_EQ(ids(sourcedRows(t.sources(), config, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"a1", "b1"}));
  ViewConfig hide;
  hide.hideDone = true;
  t.rowsB.push_back(row("b3", "Ghost"));
  t.rowsB.back().values["sb"] = PropValue::string("nobody");
  EXPECT_EQ(ids(sourcedRows(t.sources(), hide, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"a2", "b2", "b3"}));
  // An empty filter group keeps every row.
  ViewConfig empty;
  empty.filter = FilterGroup{"g", FilterLogic::or_, {}};
  EXPECT_EQ(sourcedRows(t.sources(), empty, "2024-01-01", nullptr, "en_US").size(), 5u);
}

TEST(RecordQuery, ParentAndTieBreaks) {
  DatabaseDef db;
  db.id = "D";
  db.properties = {property("n", "N", PropertyType::number)};
  std::vector<PreviewPage> rows = {row("r2", "Same", "a1"), row("r1", "Same", "a0"), row("r0", "Same", "a1")};
  for (auto& r : rows) r.values["n"] = PropValue::number(1);
  ViewConfig none;
  // No sorts: sort keys first, then (equal keys and titles) the row ids.
  EXPECT_EQ(ids(sourcedRows({RowSource::of(db, rows)}, none, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"r1", "r0", "r2"}));
  rows[1].title = "Zed";
  ViewConfig sorted;
  sorted.sorts = {{"s", "n", SortDirection::asc}};
  // A tying sort: titles decide before sort keys.
  EXPECT_EQ(ids(sourcedRows({RowSource::of(db, rows)}, sorted, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"r0", "r2", "r1"}));
  ViewConfig parent;
  parent.parentNoteId = "p";
  rows[2].parentId = "p";
  EXPECT_EQ(ids(sourcedRows({RowSource::of(db, rows)}, parent, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"r0"}));
}

TEST(RecordQuery, PriorityAndDerivedKeys) {
  DatabaseDef db;
  db.id = "D";
  std::vector<PreviewPage> rows = {row("h", "H"), row("n", "N"), row("l", "L")};
  rows[0].priority = TaskPriority::high;
  rows[2].priority = TaskPriority::low;
  ViewConfig config;
  config.sorts = {{"s", "priority", SortDirection::asc}};
  EXPECT_EQ(ids(sourcedRows({RowSource::of(db, rows)}, config, "2024-01-01", nullptr, "en_US")),
            (std::vector<std::string>{"l", "h", "n"}));
  // "rev:" keys come from the resolver.
  DerivedValueResolver resolver = [](const PreviewPage& p, const DatabaseDef&, std::string_view key) {
    if (key != "rev:x") return std::optional<PropValue>();
    return std::optional(PropValue::number(p.id == "n" ? 1 : 2));
  };
  config.sorts = {{"s", "rev:x", SortDirection::asc}};
  EXPECT_EQ(ids(sourcedRows({RowSource::of(db, rows)}, config, "2024-01-01", resolver, "en_US")).front(), "n");
}

}  // namespace
}  // namespace morva::app::model
