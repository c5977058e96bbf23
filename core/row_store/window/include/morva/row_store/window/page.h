#pragma once
// Row windows: bounded pages of one native database's rows in a total,
// deterministic order, continued by opaque keyset cursors, with an optional
// filter tree and an exact count. Property ids, never SQL names, come in;
// every SQL name reaches the statement through schema::quote_identifier and
// every caller value travels as a bound parameter.
//
// All functions here read through the row store's main connection; the
// caller holds the row store's connection lock for the whole request, so the
// schema check, the count and the page read see one state. Nothing is
// written.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/row_store/sql.h"
#include "morva/row_store/types.h"

namespace morva::row_store::window {

enum class RowFilterOperator : uint8_t { Eq, Neq, Contains, NotContains, Empty, NotEmpty, Gt, Lt, Gte, Lte };
enum class RowFilterBoolean : uint8_t { And, Or };
enum class RowSortDirection : uint8_t { Ascending, Descending };
enum class RowPageDirection : uint8_t { Forward, Backward };
enum class RowPageStatus : uint8_t { Ready, Stale, Rebuilding };

// One condition over a property id (built-ins: "_title", "_sort_key",
// "_created_at", "_updated_at").
struct RowFilter {
  std::string property_id;
  RowFilterOperator op = RowFilterOperator::Eq;
  std::optional<RowValue> value;
};

// A condition (when `condition` is set) or an and/or group of children.
struct RowFilterNode {
  std::optional<RowFilter> condition;
  RowFilterBoolean combinator = RowFilterBoolean::And;
  std::vector<RowFilterNode> children;
};

struct RowSort {
  std::string property_id;
  RowSortDirection direction = RowSortDirection::Ascending;
};

struct RowPageRequest {
  std::optional<uint64_t> expected_schema_revision;
  std::string database_id;
  std::vector<std::string> property_ids;  // empty: every catalog column
  std::vector<RowSort> sorts;             // empty: "_sort_key" ascending
  std::optional<std::string> cursor;
  std::optional<RowFilterNode> filter;
  uint32_t limit = 0;  // 0 means kDefaultLimit
  RowPageDirection direction = RowPageDirection::Forward;
  bool include_total_count = false;
};

struct RowPage {
  std::string database_id;
  std::vector<RowPageRecord> rows;  // always in reading order
  std::optional<std::string> next_cursor;
  std::optional<std::string> previous_cursor;
  std::optional<uint64_t> total_count;
  uint64_t schema_revision = 0;
  uint64_t generation = 0;
  RowPageStatus status = RowPageStatus::Ready;
};

inline constexpr uint32_t kMaxLimit = 1000;
inline constexpr uint32_t kDefaultLimit = 200;
// The longest cursor text a window reads or writes. A request (at most
// 65,536 bytes) cannot carry a longer one, so the encoder refuses to emit
// one instead of handing out a cursor that could never come back.
inline constexpr size_t kMaxCursorBytes = 65536;

// ---- Schema and property resolution.

struct WindowSchema {
  std::string database_id;
  std::string sql_name;  // checked with prefix "db_"
  uint64_t schema_revision = 0;
  std::map<std::string, WindowColumn> columns;  // live catalog columns by property id
};

struct ResolvedSort {
  std::string property_id;
  std::string column;  // unquoted SQL name
  RowSortDirection direction = RowSortDirection::Ascending;
  LogicalType logical_type = LogicalType::Text;
};

// Requires: the caller holds the connection lock.
Result<WindowSchema> load_window_schema(Db& db, std::optional<uint64_t> expected_schema_revision,
                                        std::string_view database_id);
// (column SQL name, logical type) of a built-in or catalog property.
Result<std::pair<std::string, LogicalType>> resolve_property(const WindowSchema& schema,
                                                            std::string_view property_id);
Result<std::vector<WindowColumn>> resolve_selected(const WindowSchema& schema,
                                                   const std::vector<std::string>& property_ids);
Result<std::vector<ResolvedSort>> resolve_sorts(const WindowSchema& schema, const std::vector<RowSort>& sorts);

// ---- Filter.

// A predicate with one bound parameter per "?", in order.
struct Predicate {
  std::string text;
  std::vector<SqlValue> params;
};

Result<Predicate> compile_filter(const RowFilterNode& node, const WindowSchema& schema);
// `quoted_column` is already quoted.
std::string empty_predicate(std::string_view quoted_column, LogicalType type, bool negate);
// Properties whose cells the filter restricts to values (never NULL).
std::set<std::string> guaranteed_non_null_properties(const RowFilterNode& node);

// ---- Order, keyset and count.

struct Cursor {
  uint64_t schema_revision = 0;
  std::string row_id;
  std::vector<RowValue> sort_values;  // one per resolved sort
};

std::string order_by(const std::vector<ResolvedSort>& sorts, RowPageDirection direction,
                     const std::set<std::string>& non_null);
// Rows strictly after (Forward) or before (Backward) the cursor's row.
Result<Predicate> keyset_predicate(const std::vector<ResolvedSort>& sorts, const Cursor& cursor,
                                   RowPageDirection direction);
// "SELECT count(*) FROM <table> WHERE (<predicate>)".
Result<uint64_t> count_rows(Db& db, const WindowSchema& schema, const Predicate& predicate);

// ---- Cursors.

// The record's cursor; nothing when a sort property has no cell in the
// record or the text would exceed kMaxCursorBytes.
std::optional<std::string> encode_record_cursor(const RowPageRecord& record, const std::vector<ResolvedSort>& sorts,
                                                uint64_t schema_revision);
// Reads a cursor that came from outside: at most kMaxCursorBytes of
// unpadded base64url holding the cursor JSON.
Result<Cursor> decode_cursor(std::string_view text);
Result<Cursor> validate_cursor(Cursor cursor, uint64_t schema_revision, size_t sort_count);

// ---- The window.

// One page for the request. Requires: the caller holds the connection lock.
Result<RowPage> page_window(Db& db, const RowPageRequest& request);
// Every row of the database (no filter), with the window's schema checks.
Result<uint64_t> page_count(Db& db, std::string_view database_id, std::optional<uint64_t> expected_schema_revision);

}  // namespace morva::row_store::window
