// Column types, SQL names and value conversions.
#include <charconv>
#include <cmath>
#include <limits>

#include "morva/row_store/schema.h"
#include "support/sql_name.h"
#include "support/encoding.h"
#include "support/json/json.h"
#include "support/sha256.h"

namespace morva::row_store::schema {
namespace {

struct TypeInfo {
  LogicalType type;
  std::string_view text;
  std::string_view storage;
};

constexpr TypeInfo kTypes[] = {
    {LogicalType::Text, "text", "TEXT"},          {LogicalType::Url, "url", "TEXT"},
    {LogicalType::Email, "email", "TEXT"},        {LogicalType::Phone, "phone", "TEXT"},
    {LogicalType::Date, "date", "TEXT"},          {LogicalType::Select, "select", "TEXT"},
    {LogicalType::Status, "status", "TEXT"},      {LogicalType::Number, "number", "REAL"},
    {LogicalType::Rating, "rating", "REAL"},      {LogicalType::Percent, "percent", "REAL"},
    {LogicalType::Checkbox, "checkbox", "INTEGER"}, {LogicalType::MultiSelect, "multiSelect", "TEXT"},
    {LogicalType::User, "user", "TEXT"},          {LogicalType::Relation, "relation", "TEXT"},
    {LogicalType::DriveFile, "driveFile", "TEXT"}, {LogicalType::DropboxFile, "dropboxFile", "TEXT"},
};

bool is_numeric(LogicalType t) {
  return t == LogicalType::Number || t == LogicalType::Rating || t == LogicalType::Percent;
}
bool is_json(LogicalType t) { return t == LogicalType::MultiSelect || t == LogicalType::Relation; }

RowStoreError identifier_error(std::string_view name) {
  return RowStoreError(RowStoreError::Kind::InvalidIdentifier, std::string(name));
}

}  // namespace

std::optional<int64_t> parse_decimal_i64(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (neg) {
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

namespace {

// A decimal floating-point literal; the words for infinity and NaN parse.
std::optional<double> parse_double(std::string_view t) {
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as a float parser would.
    return t.find_first_of("eE") != std::string_view::npos && t.find("e-") == std::string_view::npos &&
                   t.find("E-") == std::string_view::npos
               ? (t[0] == '-' ? -HUGE_VAL : HUGE_VAL)
               : 0.0;
  }
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Result<void> validate_persisted_name(std::string_view name, std::string_view prefix) {
  auto bad = [&] { return support::fail(identifier_error(name)); };
  if (name.size() > 128 || !name.starts_with(prefix)) return bad();
  for (std::string_view reserved : {"morva_", "_morva_", "sqlite_"}) {
    if (name.starts_with(reserved)) return bad();
  }
  std::string_view rest = name.substr(prefix.size());
  size_t sep = rest.rfind("__");
  if (sep == std::string_view::npos) return bad();
  std::string_view stem = rest.substr(0, sep), hash = rest.substr(sep + 2);
  if (stem.empty() || stem.size() > 24 || hash.size() != 16) return bad();
  for (char c : stem) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return bad();
  }
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return bad();
  }
  return {};
}

std::string short_hash(std::string_view text) { return support::sql_name_hash(text); }

std::string derive_sql_name(std::string_view prefix, std::string_view display_name, std::string_view stable_id,
                            std::string_view fallback) {
  return support::derive_sql_name(prefix, display_name, stable_id, fallback);
}

Result<uint64_t> i64_to_u64(int64_t value, std::string_view label) {
  if (value < 0) return support::fail(schema_error("negative " + std::string(label)));
  return static_cast<uint64_t>(value);
}

std::string_view logical_type_text(LogicalType t) { return kTypes[static_cast<size_t>(t)].text; }
std::string_view storage_type_of(LogicalType t) { return kTypes[static_cast<size_t>(t)].storage; }

Result<LogicalType> logical_type_from_str(std::string_view text) {
  for (const auto& info : kTypes) {
    if (info.text == text) return info.type;
  }
  return support::fail(schema_error("unknown persisted logical type"));
}

Result<std::string> storage_type(std::string_view sql_name, LogicalType t) {
  if (auto r = validate_persisted_name(sql_name, "c_"); !r) return support::fail(r.error());
  return std::string(storage_type_of(t));
}

std::string_view storage_mode_text(SqlStorageMode m) { return m == SqlStorageMode::Native ? "native" : "shadow"; }

Result<std::string> canonical_json_text(std::string_view text) {
  auto doc = support::json::parse_document(text, support::json::kSyncRecords);
  if (!doc) return support::fail(schema_error("invalid JSON row value"));
  std::string written;
  try {
    written = support::json::to_text(*doc);
  } catch (const std::exception& e) {
    return support::fail(RowStoreError(RowStoreError::Kind::Serialization, e.what()));
  }
  if (written != text) return support::fail(schema_error("JSON row value is not canonical"));
  return written;
}

Result<SqlValue> row_value_to_sql(RowValue value) {
  auto mismatch = [] { return support::fail(schema_error("row value kind/value mismatch")); };
  if (value.kind == RowValueKind::kNull) {
    if (value.value) return mismatch();
    return SqlValue(SqlNull{});
  }
  if (!value.value) return mismatch();
  std::string& t = *value.value;
  switch (value.kind) {
    case RowValueKind::kInteger: {
      auto i = parse_decimal_i64(t);
      if (!i) return support::fail(schema_error("invalid integer row value"));
      return SqlValue(*i);
    }
    case RowValueKind::kReal: {
      auto d = parse_double(t);
      if (!d) return support::fail(schema_error("invalid real row value"));
      if (!std::isfinite(*d)) return support::fail(schema_error("real row value is not finite"));
      return SqlValue(*d);
    }
    case RowValueKind::kText: return SqlValue(std::move(t));
    case RowValueKind::kBoolean:
      if (t == "0") return SqlValue(int64_t{0});
      if (t == "1") return SqlValue(int64_t{1});
      return mismatch();
    case RowValueKind::kJson: {
      auto c = canonical_json_text(t);
      if (!c) return support::fail(c.error());
      return SqlValue(std::move(*c));
    }
    case RowValueKind::kNull: break;
  }
  return mismatch();
}

Result<SqlValue> row_value_for_type(LogicalType type, RowValue value) {
  if (value.kind != RowValueKind::kNull) {
    bool ok = false;
    if (is_numeric(type)) {
      ok = value.kind == RowValueKind::kInteger || value.kind == RowValueKind::kReal;
    } else if (type == LogicalType::Checkbox) {
      ok = value.kind == RowValueKind::kBoolean;
    } else if (is_json(type)) {
      ok = value.kind == RowValueKind::kJson;
    } else {
      ok = value.kind == RowValueKind::kText;
    }
    if (!ok) {
      return support::fail(
          schema_error("row value kind does not match " + std::string(logical_type_text(type)) + " column"));
    }
  }
  return row_value_to_sql(std::move(value));
}

Result<void> validate_sql_value_for_type(const SqlValue& stored, LogicalType new_type) {
  if (std::holds_alternative<SqlNull>(stored)) return {};
  auto err = [](const char* m) { return support::fail(schema_error(m)); };
  if (is_numeric(new_type)) {
    if (auto* i = std::get_if<int64_t>(&stored)) {
      double d = static_cast<double>(*i);
      // Saturating conversion back: 2^63 as a double is above every i64.
      int64_t back = d >= 9223372036854775808.0 ? INT64_MAX : d <= -9223372036854775808.0 ? INT64_MIN
                                                                                           : static_cast<int64_t>(d);
      if (back != *i) return err("value cannot be converted to REAL");
      return {};
    }
    if (auto* r = std::get_if<double>(&stored)) {
      if (!std::isfinite(*r)) return err("value cannot be converted to REAL");
      return {};
    }
    if (auto* t = std::get_if<std::string>(&stored)) {
      auto d = parse_double(*t);
      if (!d || !std::isfinite(*d)) return err("value cannot be converted to finite REAL");
      return {};
    }
    return err("value cannot be converted to REAL");
  }
  if (new_type == LogicalType::Checkbox) {
    bool ok = false;
    if (auto* i = std::get_if<int64_t>(&stored)) ok = *i == 0 || *i == 1;
    if (auto* r = std::get_if<double>(&stored)) ok = *r == 0.0 || *r == 1.0;
    if (auto* t = std::get_if<std::string>(&stored)) ok = *t == "0" || *t == "1";
    if (!ok) return err("value cannot be converted to checkbox");
    return {};
  }
  if (is_json(new_type)) {
    if (auto* t = std::get_if<std::string>(&stored)) {
      auto c = canonical_json_text(*t);
      if (!c) return support::fail(c.error());
      return {};
    }
    return err("value cannot be converted to canonical JSON");
  }
  if (std::holds_alternative<support::Bytes>(stored)) return err("blob cannot be converted to text");
  return {};
}

Result<SqlValue> text_filter_value(RowValue value) {
  if (value.kind != RowValueKind::kText) return support::fail(schema_error("text filter must use a text value"));
  return row_value_to_sql(std::move(value));
}

Result<SqlValue> filter_value_to_sql(RowValue value, LogicalType type, bool comparison) {
  if (value.kind == RowValueKind::kNull) {
    if (value.value) return support::fail(schema_error("null filter value has content"));
    if (comparison) return support::fail(schema_error("comparison filter cannot use null"));
    return SqlValue(SqlNull{});
  }
  auto v = row_value_to_sql(std::move(value));
  if (!v) return v;
  if (is_numeric(type) && !std::holds_alternative<int64_t>(*v) && !std::holds_alternative<double>(*v)) {
    return support::fail(schema_error("numeric filter has a non-numeric value"));
  }
  if (type == LogicalType::Checkbox) {
    auto* i = std::get_if<int64_t>(&*v);
    if (!i || (*i != 0 && *i != 1)) return support::fail(schema_error("checkbox filter must be 0 or 1"));
  }
  return v;
}

Result<DatabaseStorageState> load_storage_state(Db& db, std::string_view database_id) {
  auto st = db.prepare("SELECT database_id,schema_revision,storage_mode FROM _morva_databases WHERE database_id=?1");
  if (!st) return support::fail(st.error());
  if (auto r = st->bind_text(1, database_id); !r) return support::fail(r.error());
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("database " + std::string(database_id) + " is not reconciled"));
  auto mode = st->get_text(2);
  if (!mode) return support::fail(mode.error());
  DatabaseStorageState out;
  if (*mode == "shadow") {
    out.storage_mode = SqlStorageMode::Shadow;
  } else if (*mode == "native") {
    out.storage_mode = SqlStorageMode::Native;
  } else {
    return support::fail(schema_error("database has an unknown storage mode"));
  }
  auto id = st->get_text(0);
  if (!id) return support::fail(id.error());
  auto rev = st->get_int(1);
  if (!rev) return support::fail(rev.error());
  auto urev = i64_to_u64(*rev, "schema revision");
  if (!urev) return support::fail(urev.error());
  out.database_id = std::move(*id);
  out.schema_revision = *urev;
  return out;
}

}  // namespace morva::row_store::schema
