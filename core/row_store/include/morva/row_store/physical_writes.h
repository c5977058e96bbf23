#pragma once
// Multi-row writes of the physical rows and registers of one batch. Rows
// that write the same columns share one statement shape and go out as
// multi-row UPSERTs of at most 30000 bindings; registers go out 1000 rows
// per statement. Nothing here opens or ends a transaction.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morva/row_store/sql.h"

namespace morva::row_store {

inline constexpr size_t kMaxUpsertBindings = 30000;
inline constexpr size_t kRowStateFlushRows = 1000;

// (quoted column, value) pairs of one row.
using ColumnUpdates = std::vector<std::pair<std::shared_ptr<const std::string>, SqlValue>>;

// Each column once, at its first position, with its last value.
void dedupe_field_updates(ColumnUpdates& updates);

struct UpsertShape {
  std::vector<std::string> written;  // quoted names as given
  std::string column_list;           // the five built-in columns, then the others
  std::string set_list;
  size_t columns_per_row = 5;
};
using ShapeCache = std::shared_ptr<const UpsertShape>;

// The shape of a row writing `written` (quoted names, at least one); the
// one-entry cache makes runs of equal shapes free.
std::shared_ptr<const UpsertShape> physical_upsert_shape(const std::vector<std::string>& written, ShapeCache& cache);

Result<size_t> physical_rows_per_statement(size_t bindings_per_row);

struct PendingPhysicalUpsert {
  std::shared_ptr<const UpsertShape> shape;
  std::vector<std::vector<SqlValue>> rows;  // values in column-list order
  Result<size_t> rows_per_statement() const { return physical_rows_per_statement(shape->columns_per_row); }
};
using PendingUpserts = std::map<std::string, PendingPhysicalUpsert>;  // keyed by column list

Result<void> flush_physical_upsert(Db& db, const std::string& quoted_table, PendingPhysicalUpsert& buffer);
Result<void> flush_all_physical_upserts(Db& db, const std::string& quoted_table, PendingUpserts& buffers);

struct PendingRowState {
  std::string row_id;
  support::Bytes versions;
  std::optional<std::string> deleted_stamp;
};
Result<void> flush_row_state(Db& db, const std::string& database_id, const std::string& op_id,
                             std::vector<PendingRowState>& entries);

}  // namespace morva::row_store
