#include "morva/app/model/records/native_row_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morva::app::model {
namespace {

DatabaseDef database() {
  DatabaseDef db;
  auto add = [&](std::string id, PropertyType t) {
    PropertyDef p;
    p.id = std::move(id);
    p.type = t;
    db.properties.push_back(p);
  };
  add("a", PropertyType::text);
  add("b", PropertyType::number);
  add("f", PropertyType::formula);
  add("z", PropertyType::text);
  add("m", PropertyType::multiSelect);
  add("a", PropertyType::rollup);  // a repeated id: the first column counts
  return db;
}

TEST(NativeRowConversion, CreateValues) {
  PropValues values{{"b", PropValue::number(1)}, {"a", PropValue::string("x")}, {"f", PropValue::number(2)},
                    {"nope", PropValue::string("y")}, {"m", PropValue::list({"a", "b\""})}};
  auto out = nativeRowValues(values, database());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 3u);
  EXPECT_EQ(out->at("a"), RowMutationValue{std::string("x")});
  EXPECT_EQ(out->at("b"), RowMutationValue{1.0});
  EXPECT_EQ(out->at("m"), RowMutationValue{RowJson{R"(["a","b\""])"}});
  EXPECT_EQ(nativeRowValues({{"m", PropValue::list({})}}, database())->at("m"), RowMutationValue{RowJson{"[]"}});

  auto bad = nativeRowValues({{"b", PropValue::number(INFINITY)}}, database());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().description(), "The native database catalog is not writable: non-finite legacy number");
  EXPECT_TRUE(nativeRowValues({{"f", PropValue::number(NAN)}}, database()));
}

TEST(NativeRowConversion, UpdateList) {
  PreviewPage before;
  before.title = "t";
  before.sortKey = "a0";
  before.values = {{"a", PropValue::string("x")}, {"b", PropValue::number(-0.0)}, {"m", PropValue::list({"a"})}};
  PreviewPage after = before;
  EXPECT_TRUE(nativeRowUpdates(before, after, database())->empty());
  after.values["b"] = PropValue::number(0.0);
  EXPECT_TRUE(nativeRowUpdates(before, after, database())->empty());

  after.title = "T";
  after.sortKey = "a1";
  after.values["z"] = PropValue::string("new");
  after.values.erase("a");
  after.values["m"] = PropValue::list({"a", "b"});
  auto updates = nativeRowUpdates(before, after, database());
  ASSERT_TRUE(updates);
  ASSERT_EQ(updates->size(), 5u);
  EXPECT_EQ((*updates)[0], RowFieldUpdate{RowTitleUpdate{"T"}});
  EXPECT_EQ((*updates)[1], RowFieldUpdate{RowSortKeyUpdate{"a1"}});
  EXPECT_EQ((*updates)[2], (RowFieldUpdate{RowPropertyUpdate{"a", RowNull{}}}));
  EXPECT_EQ((*updates)[3], (RowFieldUpdate{RowPropertyUpdate{"m", RowJson{R"(["a","b"])"}}}));
  EXPECT_EQ((*updates)[4], (RowFieldUpdate{RowPropertyUpdate{"z", std::string("new")}}));

  // A NaN never equals itself: it counts as changed and fails.
  before.values["b"] = PropValue::number(NAN);
  after = before;
  EXPECT_FALSE(nativeRowUpdates(before, after, database()));
  before.values["b"] = PropValue::number(INFINITY);
  after = before;
  EXPECT_TRUE(nativeRowUpdates(before, after, database())->empty());
  after.values["b"] = PropValue::string("1");
  before.values["b"] = PropValue::number(1);
  EXPECT_EQ(nativeRowUpdates(before, after, database())->size(), 1u);
}

}  // namespace
}  // namespace morva::app::model
