#include "morva/row_store/query/gate.h"

#include <cstring>

#include "support/utf8.h"

namespace morva::row_store::query {
namespace {

RowStoreError rejected(std::string reason) {
  return RowStoreError(RowStoreError::Kind::QueryRejected, std::move(reason));
}

// What the private parser connection saw of one statement: the first
// action its code generator reported. A SELECT-kind statement reports
// SQLITE_SELECT before anything else, ahead of resolving any name; every
// other kind reports its own action first or none at all.
struct FirstAction {
  int action = -1;
};

int record_first(void* ctx, int action, const char*, const char*, const char*, const char*) {
  auto* first = static_cast<FirstAction*>(ctx);
  if (first->action < 0) first->action = action;
  // Nothing here is ever run, but a few PRAGMAs act while they are
  // prepared (process-wide heap limits among them): refuse those.
  return action == SQLITE_PRAGMA || action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// An in-memory connection that only ever prepares.
class Parser {
 public:
  Parser() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    // Room for the "EXPLAIN " probe in front of a statement of the largest size.
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes + 16);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db_, record_first, &first_);
  }
  ~Parser() { sqlite3_close(db_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  bool ok() const { return db_ != nullptr; }

  struct Outcome {
    bool prepared = false;    // a statement came out
    bool empty = false;       // nothing but comments and empty statements
    bool syntax = false;      // failed before the statement was complete
    bool select = false;      // SELECT kind (first action SQLITE_SELECT)
    int first_action = -1;
    bool explain = false;
    bool read_only = false;
    std::string message;
    size_t tail = 0;          // offset just past the statement
  };

  Outcome prepare(std::string_view text) {
    Outcome out;
    first_.action = -1;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_DONT_LOG, &st,
                                      &tail);
    out.tail = tail ? static_cast<size_t>(tail - text.data()) : text.size();
    if (out.tail > text.size()) out.tail = text.size();
    out.first_action = first_.action;
    out.select = first_.action == SQLITE_SELECT;
    if (rc == SQLITE_OK) {
      if (!st) {
        out.empty = true;
        return out;
      }
      out.prepared = true;
      out.explain = sqlite3_stmt_isexplain(st) != 0;
      out.read_only = sqlite3_stmt_readonly(st) != 0;
      sqlite3_finalize(st);
      return out;
    }
    out.message = sqlite3_errmsg(db_);
    out.syntax = is_syntax_failure(text, out);
    return out;
  }

 private:
  // The parser's and tokenizer's own failures, and any failure raised before
  // the parser reached the end of the statement (its ';' or the end of the
  // text): name resolution only starts once the statement is complete, so
  // what fails there (an unknown table, column or function, a refused
  // PRAGMA) is a name failure and the text itself is well formed.
  static bool is_syntax_failure(std::string_view text, const Outcome& o) {
    const std::string& m = o.message;
    if (m == "incomplete input" || m.ends_with(": syntax error") || m.starts_with("unrecognized token:")) return true;
    const bool at_end = o.tail == text.size() || (o.tail > 0 && text[o.tail - 1] == ';');
    if (!at_end) return true;
    // A complete statement whose code generation never began was refused by
    // a parser rule, unless it named a table to write that does not exist
    // (INSERT, UPDATE and DELETE look their table up first).
    return o.first_action < 0 && !m.starts_with("no such table: ");
  }

  sqlite3* db_ = nullptr;
  FirstAction first_;
};

// Whether the statement text carries an EXPLAIN prefix, by asking the
// parser: "EXPLAIN EXPLAIN ..." is never well formed.
bool has_explain_prefix(Parser& parser, std::string_view statement) {
  std::string probe = "EXPLAIN ";
  probe.append(statement);
  return parser.prepare(probe).syntax;
}

}  // namespace

Result<void> validate_select(std::string_view sql) {
  if (support::trim_unicode_space(sql).empty()) return support::fail(rejected("query is empty"));
  if (sql.size() > static_cast<size_t>(kMaxSqlBytes)) {
    return support::fail(rejected("invalid SQL: statement exceeds " + std::to_string(kMaxSqlBytes) + " bytes"));
  }
  Parser parser;
  if (!parser.ok()) return support::fail(RowStoreError(RowStoreError::Kind::Database, "out of memory"));
  const Parser::Outcome first = parser.prepare(sql);
  if (first.syntax) return support::fail(rejected("invalid SQL: " + first.message));
  if (first.empty) return support::fail(rejected("query is empty"));
  const std::string_view statement = sql.substr(0, first.tail);
  const Parser::Outcome second = parser.prepare(sql.substr(first.tail));
  if (second.syntax) return support::fail(rejected("invalid SQL: " + second.message));
  if (!second.empty) return support::fail(rejected("exactly one statement is required"));
  bool plain_select = first.select;
  if (first.prepared) {
    plain_select = plain_select && !first.explain && first.read_only;
  } else {
    plain_select = plain_select && !has_explain_prefix(parser, statement);
  }
  if (!plain_select) return support::fail(rejected("only SELECT or WITH ... SELECT is allowed"));
  return {};
}

Result<ConfinedConnection> open_confined(const RowStore& store) {
  auto db = store.query_connection();
  if (!db) return support::fail(db.error());
  ConfinedConnection out;
  for (const char* pragma : {"PRAGMA temp_store=MEMORY", "PRAGMA query_only=ON", "PRAGMA trusted_schema=OFF"}) {
    if (auto r = db->exec(pragma); !r) return support::fail(r.error());
  }
  if (auto r = limit_query_connection(*db); !r) return support::fail(r.error());
  {
    auto st = db->prepare("SELECT sql_name FROM _morva_databases");
    if (!st) return support::fail(st.error());
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      auto name = st->get_text(0);
      if (!name) return support::fail(name.error());
      out.allowed.insert(std::move(*name));
    }
  }
  out.query = std::make_shared<RunningQuery>(std::move(*db));
  return out;
}

void install_authorizer(ConfinedConnection& c) {
  c.auth = authorizer(c.allowed, c.read);
  install(c.query->db(), c.auth);
}

void remove_authorizer(ConfinedConnection& c) { sqlite3_set_authorizer(c.query->db().handle(), nullptr, nullptr); }

Result<void> check_no_parameters(const Stmt& st) {
  if (sqlite3_bind_parameter_count(st.handle()) > 0) {
    return support::fail(rejected("parameters are not supported in saved SQL"));
  }
  return {};
}

}  // namespace morva::row_store::query
