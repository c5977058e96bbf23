#include "morva/app/model/records/database_setters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

class FakeDefs : public DatabaseDefsHost {
 public:
  std::vector<DatabaseDef> defs;
  int64_t revision = 0;
  int pushes = 0;
  std::vector<std::string> reloads;
  testing::KeyLocalizer l10n;

  std::vector<DatabaseDef>& databaseDefs() override { return defs; }
  void willChangeDatabaseDefs() override {}
  void commitDatabaseDefs() override {
    ++revision;
    ++pushes;
  }
  double nowMillis() const override { return 42.5; }
  void beginRowReload(std::string_view id) override { reloads.emplace_back(id); }
  const Localizer& localizer() const override { return l10n; }
};

PropertyDef prop(std::string id, PropertyType type = PropertyType::text) {
  PropertyDef p;
  p.id = id;
  p.name = id;
  p.type = type;
  return p;
}

DatabaseDef db(std::string id, std::vector<std::string> props, std::optional<RowStorageMode> mode = {}) {
  DatabaseDef d;
  d.id = std::move(id);
  for (auto& p : props) d.properties.push_back(prop(p));
  d.rowStorageMode = mode;
  return d;
}

std::vector<std::string> ids(const DatabaseDef& d) {
  std::vector<std::string> out;
  for (const auto& p : d.properties) out.push_back(p.id);
  return out;
}

TEST(DatabaseSetters, UpdateWritesTwiceStampsAndReloadsNativeRows) {
  FakeDefs host;
  host.defs = {db("a", {"x"}), db("a", {"y"}), db("n", {}, RowStorageMode::native),
               db("s", {}, RowStorageMode::shadow)};
  EXPECT_EQ(renameProperty(host, "a", "missing", "z"), DatabaseUpdateOutcome::applied);
  EXPECT_EQ(host.revision, 2);
  EXPECT_EQ(host.defs[0].updatedAt, 42.5);
  EXPECT_EQ(host.defs[1].updatedAt, 0);
  EXPECT_TRUE(host.reloads.empty());
  setDatabaseIcon(host, "n", "🙂");
  setDatabaseIcon(host, "s", "🙂");
  EXPECT_EQ(host.reloads, std::vector<std::string>{"n"});
  EXPECT_EQ(setDatabaseIcon(host, "nope", std::nullopt), DatabaseUpdateOutcome::notFound);
  EXPECT_EQ(host.revision, 6);
}

struct InsertCase {
  int64_t index;
  std::string id;
  std::vector<std::string> expected;
};

TEST(DatabaseSetters, InsertClampsAndSkipsDuplicateIds) {
  const std::vector<InsertCase> cases = {
      {-3, "n", {"n", "a", "b", "c"}},
      {10, "n", {"a", "b", "c", "n"}},
      {1, "n", {"a", "n", "b", "c"}},
      // A column that is already there is never added a second time.
      {0, "b", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    FakeDefs host;
    host.defs = {db("d", {"a", "b", "c"})};
    insertDatabaseProperty(host, "d", prop(c.id), c.index);
    EXPECT_EQ(ids(host.defs[0]), c.expected) << c.index;
  }
  FakeDefs host;
  host.defs = {db("d", {"a"})};
  appendDatabaseProperties(host, "d", {prop("a"), prop("b"), prop("b"), prop("c")});
  EXPECT_EQ(ids(host.defs[0]), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(DatabaseSetters, PropertyEdits) {
  FakeDefs host;
  host.defs = {db("d", {"a", "b", "c"})};
  moveProperty(host, "d", "a", "c");
  EXPECT_EQ(ids(host.defs[0]), (std::vector<std::string>{"b", "c", "a"}));
  moveProperty(host, "d", "a", "b");
  EXPECT_EQ(ids(host.defs[0]), (std::vector<std::string>{"a", "b", "c"}));
  moveProperty(host, "d", "a", "a");
  moveProperty(host, "d", "a", "zz");
  EXPECT_EQ(ids(host.defs[0]), (std::vector<std::string>{"a", "b", "c"}));

  host.defs[0].properties.push_back(prop("a"));
  deleteProperty(host, "d", "a");
  EXPECT_EQ(ids(host.defs[0]), (std::vector<std::string>{"b", "c"}));

  markPropertySqlIndexed(host, "d", "b");
  EXPECT_FALSE(host.defs[0].properties[0].sqlIndexed);
  host.defs[0].properties[0].sqlName = "c_b";
  markPropertySqlIndexed(host, "d", "b");
  EXPECT_EQ(host.defs[0].properties[0].sqlIndexed, true);

  setSourceColumnWidth(host, "d", "b", 120);
  EXPECT_EQ(host.defs[0].sourceColWidths->size(), 1u);
  int64_t before = host.revision;
  EXPECT_EQ(setSourceColumnWidth(host, "d", "b", std::nan("")), DatabaseUpdateOutcome::refused);
  EXPECT_EQ(host.revision, before);
  EXPECT_EQ(host.defs[0].sourceColWidths->at("b"), 120);

  setPriorityLabel(host, "d", "model.prop.priority");
  EXPECT_FALSE(host.defs[0].priorityLabel);
  setPriorityLabel(host, "d", "");
  EXPECT_EQ(host.defs[0].priorityLabel, "");

  setDatabaseSymbolIcon(host, "d", " star");
  EXPECT_EQ(host.defs[0].icon, "lucide: star");

  setBodyTemplate(host, "d", {"one", "two"});
  EXPECT_EQ(host.defs[0].bodyTemplate->size(), 2u);
}

TEST(DatabaseSetters, TypeChangesResetSettings) {
  FakeDefs host;
  host.defs = {db("d", {"p"})};
  auto& p = host.defs[0].properties[0];
  p.formula = "1";
  changePropertyType(host, "d", "p", PropertyType::select);
  EXPECT_EQ(p.options, std::vector<SelectOption>{});
  EXPECT_FALSE(p.formula);
  p.options = std::vector<SelectOption>{{"o", "O", OptionColor::red, {}}};
  changePropertyType(host, "d", "p", PropertyType::multiSelect);
  EXPECT_EQ(p.options->size(), 1u);
  changePropertyType(host, "d", "p", PropertyType::formula);
  EXPECT_FALSE(p.options);
  EXPECT_EQ(p.formula, "");
  changePropertyType(host, "d", "p", PropertyType::status);
  ASSERT_TRUE(p.options);
  EXPECT_EQ(p.options->size(), 3u);
  EXPECT_FALSE(p.formula);

  addPresetProperties(host, "d", {{"Status", PropertyType::status, std::nullopt}});
  EXPECT_EQ(host.defs[0].properties.size(), 2u);
  EXPECT_EQ(host.defs[0].properties[1].id.size(), 36u);
}

}  // namespace
}  // namespace morva::app::model
