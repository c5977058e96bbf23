#include "morva/row_store/batch.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "morva/row_store/schema.h"
#include "morva/row_store/sql.h"

namespace morva::row_store {
namespace {

bool in_scope(const FieldStamp& s, const RowOpBatch& b) {
  return s.actorPub == b.actorPub && s.opId == b.opId && s.hlc >= 1 &&
         s.hlc <= static_cast<uint64_t>(INT64_MAX) && s.hlc <= b.hlc;
}

// Field ids of one change are unique and non-empty.
bool unique_field_ids(const std::vector<RowFieldChange>& fields) {
  for (const auto& f : fields) {
    if (f.fieldId.empty()) return false;
  }
  bool ascending = true;
  for (size_t i = 1; i < fields.size() && ascending; ++i) ascending = fields[i - 1].fieldId < fields[i].fieldId;
  if (ascending) return true;
  if (fields.size() <= 32) {
    for (size_t i = 0; i < fields.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (fields[i].fieldId == fields[j].fieldId) return false;
      }
    }
    return true;
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& f : fields) {
    if (!seen.insert(f.fieldId).second) return false;
  }
  return true;
}

}  // namespace

Result<void> validate_batch_shape(const RowOpBatch& b, std::optional<int64_t> relay_seq) {
  if (b.version != 1 || b.databaseId.empty() || b.opId.empty() || b.actorPub.empty() || b.schemaRevision == 0 ||
      b.hlc == 0 || b.hlc > static_cast<uint64_t>(INT64_MAX) || b.changes.empty() || (relay_seq && *relay_seq < 0)) {
    return support::fail(schema_error("invalid row batch"));
  }
  std::unordered_set<std::string_view> rows;
  rows.reserve(b.changes.size());
  for (const auto& c : b.changes) {
    if (c.rowId.empty() || !rows.insert(c.rowId).second) {
      return support::fail(schema_error("row batch contains an empty or duplicate row id"));
    }
    if (!unique_field_ids(c.fields)) {
      return support::fail(schema_error("row batch contains an empty or duplicate field id"));
    }
    for (const auto& f : c.fields) {
      if (!in_scope(f.stamp, b)) return support::fail(schema_error("row field stamp is outside its batch scope"));
    }
    if (c.deletion && !in_scope(c.deletion->stamp, b)) {
      return support::fail(schema_error("row field stamp is outside its batch scope"));
    }
  }
  return {};
}

std::strong_ordering stamp_cmp(const FieldStamp& a, const FieldStamp& b) {
  if (auto c = a.hlc <=> b.hlc; c != 0) return c;
  if (auto c = a.actorPub.compare(b.actorPub); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = a.opId.compare(b.opId); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

PreparedColumns prepare_batch_columns(const LiveColumns& columns) {
  PreparedColumns out;
  out.reserve(columns.size() + 5);
  for (const auto& [id, c] : columns) {
    out[id] = PreparedColumn{PreparedColumn::Kind::Property, c.logical_type,
                             std::make_shared<const std::string>(schema::quote_identifier(c.sql_name))};
  }
  auto builtin = [&](const char* id, PreparedColumn::Kind kind) {
    out[id] = PreparedColumn{kind, LogicalType::Text,
                             std::make_shared<const std::string>(std::string("\"") + id + "\"")};
  };
  builtin("_title", PreparedColumn::Kind::BuiltinText);
  builtin("_sort_key", PreparedColumn::Kind::BuiltinText);
  builtin("_created_at", PreparedColumn::Kind::Timestamp);
  builtin("_updated_at", PreparedColumn::Kind::Timestamp);
  out["_has_body"] = PreparedColumn{PreparedColumn::Kind::NoColumn, LogicalType::Text, nullptr};
  return out;
}

Result<SqlValue> prepared_field_value(const PreparedColumn& column, RowValue value) {
  switch (column.kind) {
    case PreparedColumn::Kind::Property: return schema::row_value_for_type(column.logical_type, std::move(value));
    case PreparedColumn::Kind::BuiltinText:
      // Refused here rather than by the table's NOT NULL constraint, so the
      // caller learns which rule it broke.
      if (value.kind == RowValueKind::kNull) {
        return support::fail(schema_error("built-in text field requires a text value"));
      }
      return schema::row_value_for_type(LogicalType::Text, std::move(value));
    case PreparedColumn::Kind::Timestamp: {
      if (value.kind != RowValueKind::kInteger) {
        return support::fail(schema_error("built-in timestamp requires an integer value"));
      }
      if (!value.value) return support::fail(schema_error("timestamp is missing"));
      auto t = schema::parse_decimal_i64(*value.value);
      if (!t) return support::fail(schema_error("invalid timestamp value"));
      if (*t < 0) return support::fail(schema_error("timestamp must not be negative"));
      return SqlValue(*t);
    }
    case PreparedColumn::Kind::NoColumn: break;
  }
  return support::fail(schema_error("_has_body has no physical SQL column"));
}

Result<std::vector<FieldWrite>> validate_batch_fields(const RowOpBatch& batch, const PreparedColumns& columns) {
  size_t total = 0;
  for (const auto& c : batch.changes) {
    if (c.fields.size() > std::numeric_limits<size_t>::max() - total) {
      return support::fail(schema_error("row batch has too many fields"));
    }
    total += c.fields.size();
  }
  std::vector<FieldWrite> out;
  out.reserve(total);
  for (const auto& c : batch.changes) {
    for (const auto& f : c.fields) {
      auto it = columns.find(f.fieldId);
      if (it == columns.end()) return support::fail(schema_error("row field is not in database schema"));
      auto v = prepared_field_value(it->second, f.value);
      if (!v) return support::fail(v.error());
      out.push_back(FieldWrite{std::move(*v), it->second.quoted});
    }
  }
  return out;
}

}  // namespace morva::row_store
