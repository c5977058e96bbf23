#pragma once
// The row store's ends of a row window query: the SELECT list, whose column
// order is a contract, and the decoding of one result row; and the read of
// one saved SQL query.
#include <string>
#include <string_view>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"

namespace morva::row_store::window {

// "_id","_title","_sort_key","_created_at","_updated_at", the projected
// columns, then each sort column j as "<column> AS "__morva_sort_<j>"".
std::string select_list(const std::vector<WindowColumn>& projected, const std::vector<WindowColumn>& sorted);

// The five leading columns every row read shares ("_id", "_title",
// "_sort_key", "_created_at", "_updated_at"), from the current row.
struct RowHead {
  std::string id;
  std::string title;
  std::string sort_key;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};
Result<RowHead> read_row_head(const Stmt& row);

// Decodes the current row of a statement whose SELECT list came from
// select_list. A blob in a projected column is refused.
Result<RowPageRecord> read_record(const Stmt& row, const std::vector<WindowColumn>& projected);

// A real as the shortest decimal digits that read back to it, without an
// exponent ("3" for 3.0, "0.1", a 1 and 21 zeros for 1e21).
std::string plain_real_text(double value);

}  // namespace morva::row_store::window

namespace morva::row_store {

// The stored query with this id, exactly as stored.
Result<SavedSqlQuery> read_saved_query(Db& db, std::string_view id);
// The current row of a statement selecting id, database_id, name, sql,
// created_at, updated_at (in that order) from _morva_local_queries.
Result<SavedSqlQuery> saved_query_from_row(const Stmt& st);

}  // namespace morva::row_store
