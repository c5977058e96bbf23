#pragma once
// A native database "db1" (text "p_name", number "p_points", checkbox
// "p_done") whose rows the tests write straight into its table.
#include <optional>
#include <string>

#include "morva/row_store/window/page.h"
#include "testing/row_fixture.h"

namespace morva::row_store::testing {

class WindowFixture : public RowStoreFixture {
 protected:
  std::string table;

  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(tasks_schema()));
    table = table_of("db1");
  }

  std::string column_of(const std::string& property) {
    auto st = db().prepare("SELECT sql_name FROM _morva_columns WHERE database_id='db1' AND property_id=?1");
    (void)st->bind_text(1, property);
    EXPECT_TRUE(*st->step());
    return *st->get_text(0);
  }

  // `name`, `points` and `done` are SQL literals ("NULL" for none).
  void insert(const std::string& id, const std::string& title, const std::string& sort_key, int64_t created,
              const std::string& name, const std::string& points, const std::string& done) {
    const std::string sql = "INSERT INTO \"" + table + "\"(\"_id\",\"_title\",\"_sort_key\",\"_created_at\","
                            "\"_updated_at\",\"" + column_of("p_name") + "\",\"" + column_of("p_points") + "\",\"" +
                            column_of("p_done") + "\") VALUES('" + id + "','" + title + "','" + sort_key + "'," +
                            std::to_string(created) + "," + std::to_string(created) + "," + name + "," + points +
                            "," + done + ")";
    ASSERT_TRUE(db().exec(sql)) << sql;
  }

  window::RowPageRequest request(uint32_t limit = 0) {
    window::RowPageRequest r;
    r.database_id = "db1";
    r.limit = limit;
    return r;
  }
};

}  // namespace morva::row_store::testing
