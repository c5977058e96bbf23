#include "morva/note_catalog/derived.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>
#include <set>

#include "morva/codecs/sync/json_io.h"
#include "morva/row_store/clock.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "try.h"

namespace morva::row_store::note_derived {

namespace {

namespace json = support::json;

RowStoreError limit_error(std::string message) {
  return RowStoreError(RowStoreError::Kind::QueryLimitExceeded, std::move(message));
}

// Calls `fn(code point, byte offset, byte length)` for each character; a
// malformed sequence is reported as U+FFFD over one byte.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    fn(c, static_cast<size_t>(start), static_cast<size_t>(i - start));
  }
}

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_token_char(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The words of `s` (runs without White_Space), as byte ranges.
template <class Fn>
void for_each_word(std::string_view s, Fn&& fn) {
  size_t start = 0;
  bool in_word = false;
  for_each_char(s, [&](UChar32 c, size_t at, size_t) {
    const bool space = u_isUWhiteSpace(c);
    if (!space && !in_word) {
      start = at;
      in_word = true;
    } else if (space && in_word) {
      fn(s.substr(start, at - start));
      in_word = false;
    }
  });
  if (in_word) fn(s.substr(start));
}

Result<int64_t> to_i64(uint64_t value, std::string_view label) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return support::fail(schema_error(std::string(label) + " exceeds SQLite range"));
  }
  return static_cast<int64_t>(value);
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string_view kind_text(NoteDerivedReferenceKind k) {
  return k == NoteDerivedReferenceKind::kTask ? "task" : "mention";
}

Result<void> ensure_scope_allowed(Db& db, std::string_view notebook_id) {
  auto st = db.prepare("SELECT allowed FROM _morva_note_scopes WHERE notebook_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  bool allowed = false;
  if (*row) {
    auto v = st->get_int(0);
    if (!v) return support::fail(v.error());
    allowed = *v == 1;
  }
  if (!allowed) return support::fail(schema_error("derived note projection notebook scope is not authenticated"));
  return {};
}

Result<void> ensure_catalog_binding(Db& db, std::string_view note_id, std::string_view notebook_id) {
  auto st = db.prepare("SELECT 1 FROM morva_note_catalog WHERE note_id=?1 AND notebook_id=?2");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  RS_TRY(st->bind_text(2, notebook_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("derived note projection does not match the catalog binding"));
  return {};
}

Result<void> run_with_ids(Db& db, std::string_view sql, std::string_view first,
                          std::optional<std::string_view> second = std::nullopt) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, first));
  if (second) RS_TRY(st->bind_text(2, *second));
  return st->run();
}

// The search row of a note shares the rowid of its derived row: the note
// id is an unindexed column of the full-text table, so removing by it would
// scan the whole table for every note of a rebuild.
Result<void> delete_derived_rows(Db& db, std::string_view note_id, std::string_view notebook_id) {
  for (std::string_view sql : {"DELETE FROM _morva_note_fts WHERE rowid IN (SELECT rowid FROM _morva_note_derived "
                               "WHERE note_id=?1 AND notebook_id=?2)",
                               // "+" keeps the planner on the source key: the
                               // notebook's target index would scan every
                               // link of the notebook for each note.
                               "DELETE FROM _morva_note_backlinks WHERE source_note_id=?1 AND +notebook_id=?2",
                               "DELETE FROM _morva_note_references WHERE source_note_id=?1 AND +notebook_id=?2",
                               "DELETE FROM _morva_note_derived WHERE note_id=?1 AND notebook_id=?2"}) {
    RS_TRY(run_with_ids(db, sql, note_id, notebook_id));
  }
  return {};
}

Result<void> replace_derived_rows(Db& db, const NoteDerivedProjection& p, const support::Clock& clock) {
  const uint64_t words = word_count(p.bodyText);
  const std::string summary = excerpt(p.bodyText);
  RS_TRY(delete_derived_rows(db, p.noteId, p.notebookId));
  auto words_i64 = to_i64(words, "word count");
  if (!words_i64) return support::fail(words_i64.error());
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  {
    auto st = db.prepare(
        "INSERT INTO _morva_note_derived(note_id,notebook_id,body_revision,word_count,excerpt,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?6)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, p.noteId));
    RS_TRY(st->bind_text(2, p.notebookId));
    RS_TRY(st->bind(3, p.bodyRevision ? SqlValue(*p.bodyRevision) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_int(4, *words_i64));
    RS_TRY(st->bind_text(5, summary));
    RS_TRY(st->bind_int(6, *now));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare("INSERT INTO _morva_note_fts(rowid,note_id,notebook_id,body) VALUES(?4,?1,?2,?3)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, p.noteId));
    RS_TRY(st->bind_text(2, p.notebookId));
    RS_TRY(st->bind_text(3, p.bodyText));
    RS_TRY(st->bind_int(4, sqlite3_last_insert_rowid(db.handle())));
    RS_TRY(st->run());
  }
  if (!p.backlinks.empty()) {
    auto st = db.prepare(
        "INSERT INTO _morva_note_backlinks(source_note_id,notebook_id,target_note_id) VALUES(?1,?2,?3)");
    if (!st) return support::fail(st.error());
    for (const auto& target : p.backlinks) {
      RS_TRY(st->reset());
      RS_TRY(st->bind_text(1, p.noteId));
      RS_TRY(st->bind_text(2, p.notebookId));
      RS_TRY(st->bind_text(3, target));
      RS_TRY(st->run());
    }
  }
  if (!p.references.empty()) {
    auto st = db.prepare(
        "INSERT INTO _morva_note_references(source_note_id,notebook_id,kind,target_id) VALUES(?1,?2,?3,?4)");
    if (!st) return support::fail(st.error());
    for (const auto& ref : p.references) {
      RS_TRY(st->reset());
      RS_TRY(st->bind_text(1, p.noteId));
      RS_TRY(st->bind_text(2, p.notebookId));
      RS_TRY(st->bind_text(3, kind_text(ref.kind)));
      RS_TRY(st->bind_text(4, ref.targetId));
      RS_TRY(st->run());
    }
  }
  return {};
}

// Runs `work` inside one IMMEDIATE transaction: commits on success, rolls
// back (ignoring a failed rollback) otherwise.
template <class T, class Fn>
Result<T> in_transaction(Db& db, Fn&& work) {
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  Result<T> out = work();
  if (!out) return out;
  RS_TRY(tx->commit());
  return out;
}

// ---- Query answers.

struct BacklinkHit {
  std::string sourceNoteId;
  std::string sourceTitle;
  std::string targetNoteId;
};
struct ReferenceHit {
  std::string sourceNoteId;
  std::string sourceTitle;
  std::string targetId;
};
struct SearchHit {
  std::string noteId;
  std::string notebookId;
  std::string title;
  std::string excerpt;
  uint64_t wordCount = 0;
  int64_t rankMicros = 0;
};

Result<std::vector<std::array<std::string, 3>>> three_texts(Stmt& st) {
  std::vector<std::array<std::string, 3>> out;
  for (;;) {
    auto row = st.step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    std::array<std::string, 3> r;
    for (int i = 0; i < 3; ++i) {
      auto t = st.get_text(i);
      if (!t) return support::fail(t.error());
      r[static_cast<size_t>(i)] = std::move(*t);
    }
    out.push_back(std::move(r));
  }
}

Result<void> check_batch_ids(const NoteDerivedRebuildBatch& b) {
  RS_TRY(validate_id(b.notebookId, "notebook id"));
  RS_TRY(validate_id(b.batchId, "rebuild batch id"));
  if (b.expectedCursor) RS_TRY(validate_id(*b.expectedCursor, "rebuild cursor"));
  return {};
}

Result<std::optional<NoteDerivedRebuildCheckpoint>> load_rebuild_checkpoint(Db& db, std::string_view notebook_id) {
  auto st = db.prepare(
      "SELECT cursor_note_id,processed_count,complete,cancelled,generation FROM _morva_note_projection_rebuilds "
      "WHERE notebook_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<NoteDerivedRebuildCheckpoint>();
  NoteDerivedRebuildCheckpoint c;
  c.notebookId = std::string(notebook_id);
  auto cursor = st->get_optional_text(0);
  if (!cursor) return support::fail(cursor.error());
  c.cursorNoteId = std::move(*cursor);
  auto processed = st->get_int(1);
  auto complete = st->get_int(2);
  auto cancelled = st->get_int(3);
  auto generation = st->get_int(4);
  for (auto* r : {&processed, &complete, &cancelled, &generation}) {
    if (!*r) return support::fail(r->error());
  }
  if (*processed < 0) return support::fail(schema_error("negative rebuild count"));
  if (*generation < 0) return support::fail(schema_error("negative rebuild generation"));
  c.processedCount = static_cast<uint64_t>(*processed);
  c.complete = *complete != 0;
  c.cancelled = *cancelled != 0;
  c.generation = static_cast<uint64_t>(*generation);
  return std::optional<NoteDerivedRebuildCheckpoint>(std::move(c));
}

SqlValue opt_text(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(SqlNull{}); }

}  // namespace

}  // namespace morva::row_store::note_derived

namespace morva::row_store::note_derived {
namespace {
inline const json::Record<BacklinkHit>& json_descriptor(std::type_identity<BacklinkHit>) {
  static const json::Record<BacklinkHit> d(json::struct_name("BacklinkHit"), json::kLenient,
                                           {json::required<&BacklinkHit::sourceNoteId>("sourceNoteId"),
                                            json::required<&BacklinkHit::sourceTitle>("sourceTitle"),
                                            json::required<&BacklinkHit::targetNoteId>("targetNoteId")});
  return d;
}
inline const json::Record<ReferenceHit>& json_descriptor(std::type_identity<ReferenceHit>) {
  static const json::Record<ReferenceHit> d(json::struct_name("ReferenceHit"), json::kLenient,
                                            {json::required<&ReferenceHit::sourceNoteId>("sourceNoteId"),
                                             json::required<&ReferenceHit::sourceTitle>("sourceTitle"),
                                             json::required<&ReferenceHit::targetId>("targetId")});
  return d;
}
inline const json::Record<SearchHit>& json_descriptor(std::type_identity<SearchHit>) {
  static const json::Record<SearchHit> d(json::struct_name("SearchHit"), json::kLenient,
                                         {json::required<&SearchHit::noteId>("noteId"),
                                          json::required<&SearchHit::notebookId>("notebookId"),
                                          json::required<&SearchHit::title>("title"),
                                          json::required<&SearchHit::excerpt>("excerpt"),
                                          json::required<&SearchHit::wordCount>("wordCount"),
                                          json::required<&SearchHit::rankMicros>("rankMicros")});
  return d;
}
}  // namespace

Result<void> validate_id(std::string_view text, std::string_view label) {
  bool ok = !text.empty() && text.size() <= 512;
  if (ok) for_each_char(text, [&](UChar32 c, size_t, size_t) { ok = ok && !is_control(c); });
  if (!ok) return support::fail(schema_error("invalid " + std::string(label)));
  return {};
}

Result<void> validate_projection(const NoteDerivedProjection& p) {
  RS_TRY(validate_id(p.noteId, "note id"));
  RS_TRY(validate_id(p.notebookId, "notebook id"));
  if (p.bodyText.size() > kMaxBodyBytes) {
    return support::fail(limit_error("derived note body exceeds " + std::to_string(kMaxBodyBytes) + " bytes"));
  }
  if (p.bodyRevision && p.bodyRevision->size() > kMaxRevisionBytes) {
    return support::fail(limit_error("derived body revision exceeds " + std::to_string(kMaxRevisionBytes) + " bytes"));
  }
  if (p.backlinks.size() > kMaxLinks || p.references.size() > kMaxLinks) {
    return support::fail(limit_error("derived note references exceed 1000"));
  }
  std::set<std::string_view> targets;
  for (const auto& t : p.backlinks) {
    RS_TRY(validate_id(t, "backlink target"));
    if (!targets.insert(t).second) return support::fail(schema_error("derived backlinks must be unique"));
  }
  std::set<std::pair<NoteDerivedReferenceKind, std::string_view>> refs;
  for (const auto& r : p.references) {
    RS_TRY(validate_id(r.targetId, "reference target"));
    if (!refs.insert({r.kind, r.targetId}).second) {
      return support::fail(schema_error("derived references must be unique"));
    }
  }
  return {};
}

Result<void> validate_limit(uint32_t limit, std::string_view label) {
  if (limit < 1 || limit > 1000) return support::fail(limit_error(std::string(label) + " limit must be 1...1000"));
  return {};
}

uint64_t word_count(std::string_view body) {
  uint64_t n = 0;
  for_each_word(body, [&](std::string_view) { ++n; });
  return n;
}

std::string excerpt(std::string_view body) {
  std::string joined;
  size_t chars = 0;
  bool full = false;
  for_each_word(body, [&](std::string_view word) {
    if (full) return;
    if (!joined.empty()) {
      if (chars == kExcerptChars) {
        full = true;
        return;
      }
      joined += ' ';
      ++chars;
    }
    for_each_char(word, [&](UChar32, size_t at, size_t len) {
      if (chars == kExcerptChars) {
        full = true;
        return;
      }
      joined.append(word.substr(at, len));
      ++chars;
    });
  });
  return joined;
}

Result<std::string> normalized_fts_query(std::string_view query) {
  if (query.size() > kMaxQueryBytes) return support::fail(limit_error("note search query exceeds 512 bytes"));
  std::vector<std::string_view> tokens;
  size_t start = 0;
  bool in_token = false;
  for_each_char(query, [&](UChar32 c, size_t at, size_t) {
    const bool token = is_token_char(c);
    if (token && !in_token) {
      start = at;
      in_token = true;
    } else if (!token && in_token) {
      tokens.push_back(query.substr(start, at - start));
      in_token = false;
    }
  });
  if (in_token) tokens.push_back(query.substr(start));
  if (tokens.size() > kMaxQueryTokens) return support::fail(limit_error("note search query exceeds 32 tokens"));
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += " AND ";
    // A token holds no quotation mark, so quoting needs no escaping.
    out += '"';
    out.append(tokens[i]);
    out += '"';
  }
  return out;
}

Result<void> upsert_projection(Db& db, const NoteDerivedProjection& p, const support::Clock& clock) {
  RS_TRY(validate_projection(p));
  return in_transaction<void>(db, [&]() -> Result<void> {
    RS_TRY(ensure_scope_allowed(db, p.notebookId));
    RS_TRY(ensure_catalog_binding(db, p.noteId, p.notebookId));
    return replace_derived_rows(db, p, clock);
  });
}

Result<void> delete_projection(Db& db, std::string_view note_id, std::string_view notebook_id) {
  RS_TRY(validate_id(note_id, "note id"));
  RS_TRY(validate_id(notebook_id, "notebook id"));
  return in_transaction<void>(db, [&]() -> Result<void> {
    RS_TRY(ensure_scope_allowed(db, notebook_id));
    return delete_derived_rows(db, note_id, notebook_id);
  });
}

Result<std::string> backlinks_json(Db& db, std::string_view notebook_id, std::string_view target_note_id,
                                   uint32_t limit) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  RS_TRY(validate_id(target_note_id, "target note id"));
  RS_TRY(validate_limit(limit, "note backlink query"));
  RS_TRY(ensure_scope_allowed(db, notebook_id));
  auto st = db.prepare(
      "SELECT b.source_note_id,c.title,b.target_note_id FROM _morva_note_backlinks b JOIN morva_note_catalog c ON "
      "c.note_id=b.source_note_id AND c.notebook_id=b.notebook_id JOIN _morva_note_scopes s ON "
      "s.notebook_id=b.notebook_id WHERE b.notebook_id=?1 AND b.target_note_id=?2 AND s.allowed=1 AND c.trashed=0 "
      "AND c.body_state='ready' ORDER BY c.updated_at DESC,b.source_note_id LIMIT ?3");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  RS_TRY(st->bind_text(2, target_note_id));
  RS_TRY(st->bind_int(3, limit));
  auto rows = three_texts(*st);
  if (!rows) return support::fail(rows.error());
  std::vector<BacklinkHit> hits;
  for (auto& r : *rows) hits.push_back({std::move(r[0]), std::move(r[1]), std::move(r[2])});
  return codecs::to_json(hits);
}

Result<std::string> references_json(Db& db, std::string_view notebook_id, NoteDerivedReferenceKind kind,
                                    std::string_view target_id, uint32_t limit) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  RS_TRY(validate_id(target_id, "reference target"));
  RS_TRY(validate_limit(limit, "note reference query"));
  RS_TRY(ensure_scope_allowed(db, notebook_id));
  auto st = db.prepare(
      "SELECT r.source_note_id,c.title,r.target_id FROM _morva_note_references r JOIN morva_note_catalog c ON "
      "c.note_id=r.source_note_id AND c.notebook_id=r.notebook_id JOIN _morva_note_scopes s ON "
      "s.notebook_id=r.notebook_id WHERE r.notebook_id=?1 AND r.kind=?2 AND r.target_id=?3 AND s.allowed=1 AND "
      "c.trashed=0 AND c.body_state='ready' ORDER BY c.updated_at DESC,r.source_note_id LIMIT ?4");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  RS_TRY(st->bind_text(2, kind_text(kind)));
  RS_TRY(st->bind_text(3, target_id));
  RS_TRY(st->bind_int(4, limit));
  auto rows = three_texts(*st);
  if (!rows) return support::fail(rows.error());
  std::vector<ReferenceHit> hits;
  for (auto& r : *rows) hits.push_back({std::move(r[0]), std::move(r[1]), std::move(r[2])});
  return codecs::to_json(hits);
}

Result<std::string> search_json(Db& db, std::string_view notebook_id, std::string_view query, uint32_t limit) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  RS_TRY(validate_limit(limit, "note search"));
  auto fts = normalized_fts_query(query);
  if (!fts) return support::fail(fts.error());
  if (fts->empty()) return std::string("[]");
  RS_TRY(ensure_scope_allowed(db, notebook_id));
  auto st = db.prepare(
      "SELECT f.note_id,c.notebook_id,c.title,d.excerpt,d.word_count, CAST(bm25(_morva_note_fts)*1000000 AS INTEGER) "
      "FROM _morva_note_fts f JOIN morva_note_catalog c ON c.note_id=f.note_id AND c.notebook_id=f.notebook_id JOIN "
      "_morva_note_derived d ON d.note_id=f.note_id AND d.notebook_id=f.notebook_id JOIN _morva_note_scopes s ON "
      "s.notebook_id=c.notebook_id WHERE _morva_note_fts MATCH ?1 AND f.notebook_id=?2 AND s.allowed=1 AND "
      "c.trashed=0 AND c.body_state='ready' ORDER BY bm25(_morva_note_fts),c.updated_at DESC,c.note_id LIMIT ?3");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, *fts));
  RS_TRY(st->bind_text(2, notebook_id));
  RS_TRY(st->bind_int(3, limit));
  std::vector<SearchHit> hits;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    SearchHit h;
    std::string* texts[] = {&h.noteId, &h.notebookId, &h.title, &h.excerpt};
    for (int i = 0; i < 4; ++i) {
      auto t = st->get_text(i);
      if (!t) return support::fail(t.error());
      *texts[i] = std::move(*t);
    }
    auto words = st->get_int(4);
    if (!words) return support::fail(words.error());
    if (*words < 0) return support::fail(schema_error("negative derived word count"));
    h.wordCount = static_cast<uint64_t>(*words);
    auto rank = st->get_int(5);
    if (!rank) return support::fail(rank.error());
    h.rankMicros = *rank;
    hits.push_back(std::move(h));
  }
  return codecs::to_json(hits);
}

Result<void> validate_batch(const NoteDerivedRebuildBatch& b) {
  RS_TRY(check_batch_ids(b));
  if (b.projections.size() > kMaxRebuildProjections) {
    return support::fail(limit_error("note projection rebuild batch exceeds " + std::to_string(kMaxRebuildProjections)));
  }
  const bool open_empty = b.projections.empty() && !b.complete;
  if (b.cancel && !open_empty) {
    return support::fail(schema_error("cancelled rebuild batch must be empty and incomplete"));
  }
  if (!b.cancel && open_empty) return support::fail(schema_error("non-final rebuild batch must contain projections"));
  if (b.projections.empty()) return {};
  uint64_t bytes = 0;
  for (const auto& p : b.projections) {
    if (p.bodyText.size() > std::numeric_limits<uint64_t>::max() - bytes) {
      return support::fail(limit_error("note projection rebuild body bytes overflow"));
    }
    bytes += p.bodyText.size();
  }
  if (bytes > kMaxRebuildBodyBytes) {
    return support::fail(
        limit_error("note projection rebuild bodies exceed " + std::to_string(kMaxRebuildBodyBytes) + " bytes"));
  }
  const std::string* previous = b.expectedCursor ? &*b.expectedCursor : nullptr;
  for (const auto& p : b.projections) {
    RS_TRY(validate_projection(p));
    if (p.notebookId != b.notebookId) {
      return support::fail(schema_error("rebuild projection notebook scope does not match its batch"));
    }
    // std::string compares as unsigned bytes, a proper prefix first.
    if (previous && !(*previous < p.noteId)) {
      return support::fail(schema_error("rebuild projections must be strictly note-id ordered after the cursor"));
    }
    previous = &p.noteId;
  }
  return {};
}

std::string input_hash(const NoteDerivedRebuildBatch& batch) {
  return support::sha256_hex(support::as_bytes(codecs::to_json(batch)));
}

Result<NoteDerivedRebuildCheckpoint> rebuild_clear(Db& db, std::string_view notebook_id,
                                                   const support::Clock& clock) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  return in_transaction<NoteDerivedRebuildCheckpoint>(db, [&]() -> Result<NoteDerivedRebuildCheckpoint> {
    RS_TRY(ensure_scope_allowed(db, notebook_id));
    for (std::string_view sql : {"DELETE FROM _morva_note_fts WHERE notebook_id=?1",
                                 "DELETE FROM _morva_note_backlinks WHERE notebook_id=?1",
                                 "DELETE FROM _morva_note_references WHERE notebook_id=?1",
                                 "DELETE FROM _morva_note_derived WHERE notebook_id=?1",
                                 "DELETE FROM _morva_note_projection_rebuild_batches WHERE notebook_id=?1"}) {
      RS_TRY(run_with_ids(db, sql, notebook_id));
    }
    auto stored = load_rebuild_checkpoint(db, notebook_id);
    if (!stored) return support::fail(stored.error());
    NoteDerivedRebuildCheckpoint c;
    c.notebookId = std::string(notebook_id);
    c.generation = *stored ? saturating_add((*stored)->generation, 1) : 1;
    auto generation = to_i64(c.generation, "generation");
    if (!generation) return support::fail(generation.error());
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    auto st = db.prepare(
        "INSERT INTO _morva_note_projection_rebuilds( notebook_id,cursor_note_id,processed_count,complete,cancelled,"
        "generation,updated_at ) VALUES(?1,NULL,0,0,0,?2,?3) ON CONFLICT(notebook_id) DO UPDATE SET "
        "cursor_note_id=NULL,processed_count=0, complete=0,cancelled=0,generation=excluded.generation,"
        "updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    RS_TRY(st->bind_int(2, *generation));
    RS_TRY(st->bind_int(3, *now));
    RS_TRY(st->run());
    return c;
  });
}

Result<NoteDerivedRebuildCheckpoint> apply_rebuild_batch(Db& db, const NoteDerivedRebuildBatch& b,
                                                         const support::Clock& clock) {
  RS_TRY(validate_batch(b));
  const std::string hash = input_hash(b);
  return in_transaction<NoteDerivedRebuildCheckpoint>(db, [&]() -> Result<NoteDerivedRebuildCheckpoint> {
    RS_TRY(ensure_scope_allowed(db, b.notebookId));
    {
      auto st = db.prepare(
          "SELECT input_hash,cursor_note_id,processed_count,complete,cancelled,generation FROM "
          "_morva_note_projection_rebuild_batches WHERE notebook_id=?1 AND batch_id=?2");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, b.notebookId));
      RS_TRY(st->bind_text(2, b.batchId));
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (*row) {
        auto stored_hash = st->get_text(0);
        if (!stored_hash) return support::fail(stored_hash.error());
        NoteDerivedRebuildCheckpoint c;
        c.notebookId = b.notebookId;
        auto cursor = st->get_optional_text(1);
        if (!cursor) return support::fail(cursor.error());
        c.cursorNoteId = std::move(*cursor);
        auto processed = st->get_int(2);
        auto complete = st->get_int(3);
        auto cancelled = st->get_int(4);
        auto generation = st->get_int(5);
        for (auto* r : {&processed, &complete, &cancelled, &generation}) {
          if (!*r) return support::fail(r->error());
        }
        if (*processed < 0) return support::fail(schema_error("negative rebuild processed count"));
        if (*generation < 0) return support::fail(schema_error("negative rebuild generation"));
        if (*stored_hash != hash) {
          return support::fail(schema_error("note projection rebuild batch id was reused with different input"));
        }
        c.processedCount = static_cast<uint64_t>(*processed);
        c.complete = *complete != 0;
        c.cancelled = *cancelled != 0;
        c.generation = static_cast<uint64_t>(*generation);
        return c;
      }
    }
    auto stored = load_rebuild_checkpoint(db, b.notebookId);
    if (!stored) return support::fail(stored.error());
    if (!*stored) return support::fail(schema_error("note projection rebuild must be cleared before its first batch"));
    const NoteDerivedRebuildCheckpoint& prev = **stored;
    if (prev.complete) return support::fail(schema_error("note projection rebuild is already complete"));
    if (b.expectedCursor != prev.cursorNoteId) {
      return support::fail(schema_error("note projection rebuild cursor is stale"));
    }
    NoteDerivedRebuildCheckpoint next;
    next.notebookId = b.notebookId;
    next.generation = saturating_add(prev.generation, 1);
    if (b.cancel) {
      next.cursorNoteId = prev.cursorNoteId;
      next.processedCount = prev.processedCount;
      next.complete = false;
      next.cancelled = true;
    } else {
      for (const auto& p : b.projections) {
        RS_TRY(ensure_catalog_binding(db, p.noteId, p.notebookId));
        RS_TRY(replace_derived_rows(db, p, clock));
      }
      next.cursorNoteId = b.projections.empty() ? prev.cursorNoteId : std::optional(b.projections.back().noteId);
      next.processedCount = saturating_add(prev.processedCount, b.projections.size());
      next.complete = b.complete;
      next.cancelled = false;
    }
    auto processed = to_i64(next.processedCount, "processed count");
    if (!processed) return support::fail(processed.error());
    auto generation = to_i64(next.generation, "generation");
    if (!generation) return support::fail(generation.error());
    auto updated = now_millis(clock);
    if (!updated) return support::fail(updated.error());
    {
      auto st = db.prepare(
          "UPDATE _morva_note_projection_rebuilds SET cursor_note_id=?2,processed_count=?3, complete=?4,"
          "cancelled=?5,generation=?6,updated_at=?7 WHERE notebook_id=?1");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, b.notebookId));
      RS_TRY(st->bind(2, opt_text(next.cursorNoteId)));
      RS_TRY(st->bind_int(3, *processed));
      RS_TRY(st->bind_int(4, next.complete ? 1 : 0));
      RS_TRY(st->bind_int(5, next.cancelled ? 1 : 0));
      RS_TRY(st->bind_int(6, *generation));
      RS_TRY(st->bind_int(7, *updated));
      RS_TRY(st->run());
    }
    auto applied = now_millis(clock);
    if (!applied) return support::fail(applied.error());
    auto st = db.prepare(
        "INSERT INTO _morva_note_projection_rebuild_batches( notebook_id,batch_id,input_hash,cursor_note_id,"
        "processed_count,complete,cancelled,generation,applied_at ) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.notebookId));
    RS_TRY(st->bind_text(2, b.batchId));
    RS_TRY(st->bind_text(3, hash));
    RS_TRY(st->bind(4, opt_text(next.cursorNoteId)));
    RS_TRY(st->bind_int(5, *processed));
    RS_TRY(st->bind_int(6, next.complete ? 1 : 0));
    RS_TRY(st->bind_int(7, next.cancelled ? 1 : 0));
    RS_TRY(st->bind_int(8, *generation));
    RS_TRY(st->bind_int(9, *applied));
    RS_TRY(st->run());
    return next;
  });
}

}  // namespace morva::row_store::note_derived
