#include "morva/row_store/query.h"

#include <array>
#include <cstring>
#include <string_view>

#include "try.h"

namespace morva::row_store::query {
namespace {

constexpr std::array<std::string_view, 33> kFunctions = {
    "abs",      "avg",          "max",          "min",       "sum",        "date",     "time",
    "trim",     "count",        "instr",        "lower",     "ltrim",      "round",    "rtrim",
    "total",    "upper",        "ifnull",       "length",    "nullif",     "printf",   "substr",
    "typeof",   "replace",      "coalesce",     "datetime",  "strftime",   "json_type", "julianday",
    "unixepoch", "row_number",  "group_concat", "json_extract", "json_array_length"};

constexpr std::array<std::string_view, 5> kPublished = {"notes", "json_each", "notes_search", "morva_schema",
                                                        "morva_options"};

bool one_of(std::string_view name, const auto& list) {
  for (auto n : list) {
    if (n == name) return true;
  }
  return false;
}

int callback(void* self, int action, const char* a, const char* b, const char* c, const char* d) {
  return static_cast<const Authorizer*>(self)->decide(action, a, b, c, d);
}

}  // namespace

int Authorizer::decide(int action, const char* first, const char* second, const char*, const char* inner) const {
  const std::string_view via = inner ? std::string_view(inner) : std::string_view();
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ: {
      if (!first) return SQLITE_DENY;
      const std::string_view table(first);
      if (one_of(table, kPublished)) return SQLITE_OK;
      if (allowed_.count(std::string(table))) {
        std::lock_guard lock(read_->mu);
        read_->names.emplace(table);
        return SQLITE_OK;
      }
      if (table == "_morva_columns" || table == "_morva_databases") {
        return via == "morva_schema" ? SQLITE_OK : SQLITE_DENY;
      }
      if (table == "_morva_options") return via == "morva_options" ? SQLITE_OK : SQLITE_DENY;
      if (table == "morva_note_catalog" || table == "_morva_note_scopes" || table == "_morva_note_derived") {
        return via == "notes" || via == "notes_search" ? SQLITE_OK : SQLITE_DENY;
      }
      return SQLITE_DENY;
    }
    case SQLITE_FUNCTION: {
      if (!second || !*second) return SQLITE_DENY;
      std::string name(second);
      for (char& ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return one_of(name, kFunctions) ? SQLITE_OK : SQLITE_DENY;
    }
    default:
      return SQLITE_DENY;
  }
}

std::shared_ptr<Authorizer> authorizer(std::set<std::string> allowed_tables, std::shared_ptr<ReadTables> read) {
  return std::make_shared<Authorizer>(std::move(allowed_tables), std::move(read));
}

void install(Db& db, const std::shared_ptr<Authorizer>& auth) {
  sqlite3_set_authorizer(db.handle(), callback, auth.get());
}

Result<void> limit_query_connection(Db& db) {
  // User SQL must not be able to build values or statements of any size:
  // a runaway zeroblob() or string concatenation stops at these limits.
  sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db.handle(), SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  sqlite3_limit(db.handle(), SQLITE_LIMIT_ATTACHED, 0);
  RS_TRY(db.exec("PRAGMA cache_size=-" + std::to_string(kQueryCacheKiB)));
  RS_TRY(db.exec("PRAGMA query_only=1"));
  return {};
}

}  // namespace morva::row_store::query
