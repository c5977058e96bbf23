#include "morva/note_catalog/window.h"

#include <charconv>
#include <map>

#include "morva/note_catalog/ops.h"
#include "morva/note_catalog/registers.h"
#include "support/encoding.h"
#include "support/json/document.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store::note_catalog {

namespace {

constexpr std::string_view kSelect =
    "SELECT note_id,notebook_id,parent_id,kind,title,icon,cover,sort_key,created_at,updated_at,archived,trashed,"
    "body_state,word_count,excerpt,metadata_generation FROM _morva_note_catalog_projection";
constexpr int64_t kMaxLimit = 1000;
constexpr size_t kMaxSearchBytes = 512;

RowStoreError limit_error(std::string message) {
  return RowStoreError(RowStoreError::Kind::QueryLimitExceeded, std::move(message));
}

bool is_request_id(std::string_view s) { return is_valid_optional_identifier(s); }

Result<NoteCatalogDto> note_dto(const Stmt& st) {
  NoteCatalogDto d;
  auto text = [&](int col, std::string& out) -> Result<void> {
    auto v = st.get_text(col);
    if (!v) return support::fail(v.error());
    out = std::move(*v);
    return {};
  };
  auto opt_text = [&](int col, std::optional<std::string>& out) -> Result<void> {
    auto v = st.get_optional_text(col);
    if (!v) return support::fail(v.error());
    out = std::move(*v);
    return {};
  };
  auto integer = [&](int col) { return st.get_int(col); };
  RS_TRY(text(0, d.id));
  RS_TRY(text(1, d.notebookId));
  RS_TRY(opt_text(2, d.parentId));
  RS_TRY(text(3, d.kind));
  RS_TRY(text(4, d.title));
  RS_TRY(opt_text(5, d.icon));
  RS_TRY(opt_text(6, d.cover));
  RS_TRY(text(7, d.sortKey));
  auto created = integer(8);
  if (!created) return support::fail(created.error());
  d.createdAt = *created;
  auto updated = integer(9);
  if (!updated) return support::fail(updated.error());
  d.updatedAt = *updated;
  auto archived = integer(10);
  if (!archived) return support::fail(archived.error());
  d.archived = *archived != 0;
  auto trashed = integer(11);
  if (!trashed) return support::fail(trashed.error());
  d.trashed = *trashed != 0;
  RS_TRY(text(12, d.bodyState));
  if (!st.is_null(13)) {
    auto words = integer(13);
    if (!words) return support::fail(words.error());
    d.wordCount = *words;
  }
  RS_TRY(opt_text(14, d.excerpt));
  auto generation = integer(15);
  if (!generation) return support::fail(generation.error());
  d.metadataGeneration = *generation < 0 ? 0 : static_cast<uint64_t>(*generation);
  return d;
}

Result<std::vector<NoteCatalogDto>> read_notes(Stmt& st) {
  std::vector<NoteCatalogDto> out;
  for (;;) {
    auto row = st.step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    auto dto = note_dto(st);
    if (!dto) return support::fail(dto.error());
    out.push_back(std::move(*dto));
  }
}

uint64_t max_generation(const std::vector<NoteCatalogDto>& notes) {
  uint64_t g = 0;
  for (const auto& n : notes) g = std::max(g, n.metadataGeneration);
  return g;
}

// LIKE with '\' as escape, so the caller's text matches literally.
std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::optional<int64_t> parse_i64(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<NoteCatalogWindow> read_lookup(Db& db, const WindowRequest& r) {
  RS_TRY(require_note_scope(db, r.notebook_id));
  const auto& ids = *r.ids;
  if (ids.size() > static_cast<size_t>(kMaxLimit)) return support::fail(limit_error("note lookup exceeds 1000 ids"));
  for (const auto& id : ids) RS_TRY(validate_id(id, "note id"));
  NoteCatalogWindow window;
  if (ids.empty()) return window;
  std::string sql = std::string(kSelect) + " WHERE notebook_id=? AND note_id IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, r.notebook_id));
  for (size_t i = 0; i < ids.size(); ++i) RS_TRY(st->bind_text(static_cast<int>(i) + 2, ids[i]));
  auto rows = read_notes(*st);
  if (!rows) return support::fail(rows.error());
  std::map<std::string, NoteCatalogDto, std::less<>> found;
  for (auto& n : *rows) found.emplace(n.id, std::move(n));
  for (const auto& id : ids) {
    if (auto it = found.find(id); it != found.end()) window.notes.push_back(it->second);
  }
  window.generation = max_generation(window.notes);
  return window;
}

}  // namespace

std::string encode_window_cursor(std::string_view first, std::string_view second) {
  std::string plain;
  plain.reserve(first.size() + 1 + second.size());
  plain.append(first).append("\n").append(second);
  return support::base64_encode(support::as_bytes(plain), support::Base64Alphabet::kUrlNoPad);
}

Result<std::pair<std::string, std::string>> decode_window_cursor(std::string_view cursor) {
  const auto invalid = [] { return support::fail(schema_error("invalid note cursor")); };
  if (cursor.empty() || cursor.size() > 4096) return invalid();
  auto bytes = support::base64_decode(cursor, support::Base64Alphabet::kUrlNoPad);
  if (!bytes) return invalid();
  std::string_view plain = support::as_chars(*bytes);
  if (!support::is_utf8(plain)) return invalid();
  const size_t nl = plain.find('\n');
  if (nl == std::string_view::npos) return invalid();
  std::string_view first = plain.substr(0, nl);
  std::string_view second = plain.substr(nl + 1);
  if (first.empty() || first.size() > 2048) return invalid();
  RS_TRY(validate_id(second, "note cursor id"));
  return std::pair<std::string, std::string>(std::string(first), std::string(second));
}

support::Result<WindowRequest, WindowRequestError> parse_window_request(std::string_view json) {
  namespace sj = support::json;
  const auto fail = [](std::string m) { return support::fail(WindowRequestError{false, std::move(m)}); };
  auto doc = sj::parse_document(json, sj::kSyncRecords);
  if (!doc) return support::fail(WindowRequestError{true, doc.error().text()});
  if (!doc->is_object()) return fail("note catalog window request must be an object");
  WindowRequest r;
  const auto& o = *doc;
  auto surface = o.find("surface");
  if (surface == o.end() || !surface->is_string()) return fail("note catalog window surface is required");
  r.surface = surface->get<std::string>();
  auto notebook = o.find("notebookId");
  if (notebook == o.end() || !notebook->is_string()) return fail("note catalog window notebookId is required");
  r.notebook_id = notebook->get<std::string>();
  if (!is_request_id(r.notebook_id)) return fail("invalid note catalog notebookId");
  if (auto limit = o.find("limit"); limit != o.end()) {
    if (limit->is_number_unsigned()) {
      const auto v = limit->get<uint64_t>();
      if (v < 1 || v > static_cast<uint64_t>(kMaxLimit)) return fail("note catalog window limit must be 1...1000");
      r.limit = static_cast<int64_t>(v);
    } else if (limit->is_number_integer() && limit->get<int64_t>() == 0) {
      return fail("note catalog window limit must be 1...1000");
    }
  }
  if (auto cursor = o.find("cursor"); cursor != o.end() && cursor->is_string()) {
    r.cursor = cursor->get<std::string>();
    if (!is_request_id(*r.cursor)) return fail("invalid note catalog cursor");
  }
  if (auto parent = o.find("parentId"); parent != o.end()) {
    if (parent->is_string()) {
      r.parent_id = parent->get<std::string>();
      if (!is_request_id(*r.parent_id)) return fail("invalid note catalog parentId");
    } else if (!parent->is_null()) {
      return fail("invalid note catalog parentId");
    }
  }
  if (auto search = o.find("search"); search != o.end() && search->is_string()) r.search = search->get<std::string>();
  if (r.surface == "ids") {
    if (r.cursor || r.parent_id || r.search) {
      return fail("note catalog ids lookup does not accept cursor, parentId, or search");
    }
    auto ids = o.find("ids");
    if (ids == o.end() || !ids->is_array()) return fail("note catalog ids lookup requires ids");
    if (ids->size() > static_cast<size_t>(kMaxLimit)) return fail("note catalog ids lookup exceeds 1000 ids");
    std::vector<std::string> list;
    for (const auto& id : *ids) {
      if (!id.is_string() || !is_request_id(id.get_ref<const std::string&>())) {
        return fail("invalid note catalog lookup id");
      }
      list.push_back(id.get<std::string>());
    }
    r.ids = std::move(list);
  }
  return r;
}

Result<NoteCatalogWindow> read_window(Db& db, const WindowRequest& r) {
  if (r.ids) return read_lookup(db, r);
  RS_TRY(require_note_scope(db, r.notebook_id));
  if (r.limit < 1 || r.limit > kMaxLimit) return support::fail(limit_error("note window limit must be 1...1000"));
  std::optional<std::pair<std::string, std::string>> cursor;
  if (r.cursor) {
    auto c = decode_window_cursor(*r.cursor);
    if (!c) return support::fail(c.error());
    cursor = std::move(*c);
  }
  enum class Order { kSort, kId, kUpdated };
  Order order;
  std::string sql(kSelect);
  std::vector<SqlValue> params{SqlValue(r.notebook_id)};
  if (r.surface == "sidebar") {
    order = Order::kSort;
    if (r.parent_id) {
      if (r.parent_id->size() > kMaxIdBytes || support::trim_unicode_space(*r.parent_id).empty()) {
        return support::fail(schema_error("invalid note parent id"));
      }
      sql += " WHERE notebook_id=?1 AND trashed=0 AND parent_id=?2";
      params.emplace_back(*r.parent_id);
    } else {
      sql += " WHERE notebook_id=?1 AND trashed=0 AND parent_id IS NULL";
    }
    if (cursor) {
      const size_t k = params.size() + 1;
      sql += " AND (sort_key>?" + std::to_string(k) + " OR (sort_key=?" + std::to_string(k) + " AND note_id>?" +
             std::to_string(k + 1) + "))";
      params.emplace_back(cursor->first);
      params.emplace_back(cursor->second);
    }
    sql += " ORDER BY sort_key,note_id LIMIT ?" + std::to_string(params.size() + 1);
  } else if (r.surface == "rebuild") {
    order = Order::kId;
    sql += " WHERE notebook_id=?1 AND body_state='ready' AND trashed=0";
    if (cursor) {
      if (cursor->first != cursor->second) return support::fail(schema_error("invalid note rebuild cursor"));
      sql += " AND note_id>?2";
      params.emplace_back(cursor->second);
    }
    sql += " ORDER BY note_id LIMIT ?" + std::to_string(params.size() + 1);
  } else if (r.surface == "recents" || r.surface == "trash" || r.surface == "search") {
    order = Order::kUpdated;
    const std::string search = r.search.value_or("");
    if (r.surface == "search" && search.size() > kMaxSearchBytes) {
      return support::fail(limit_error("note search is too long"));
    }
    params.emplace_back(int64_t{r.surface == "trash" ? 1 : 0});
    params.emplace_back(like_pattern(search));
    sql += " WHERE notebook_id=?1 AND trashed=?2";
    if (r.surface == "search") sql += " AND (title LIKE ?3 ESCAPE '\\' OR excerpt LIKE ?3 ESCAPE '\\')";
    if (cursor) {
      auto key = parse_i64(cursor->first);
      if (!key) return support::fail(schema_error("invalid note cursor"));
      sql += " AND (updated_at<?4 OR (updated_at=?4 AND note_id>?5)) ORDER BY updated_at DESC,note_id LIMIT ?6";
      params.emplace_back(*key);
      params.emplace_back(cursor->second);
    } else {
      sql += " ORDER BY updated_at DESC,note_id LIMIT ?4";
    }
  } else {
    return support::fail(schema_error("unsupported note window surface"));
  }
  params.emplace_back(r.limit);
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  for (size_t i = 0; i < params.size(); ++i) RS_TRY(st->bind(static_cast<int>(i) + 1, params[i]));
  auto notes = read_notes(*st);
  if (!notes) return support::fail(notes.error());

  NoteCatalogWindow window;
  window.notes = std::move(*notes);
  window.generation = max_generation(window.notes);
  if (!window.notes.empty() && static_cast<int64_t>(window.notes.size()) == r.limit) {
    const auto& last = window.notes.back();
    switch (order) {
      case Order::kSort: window.nextCursor = encode_window_cursor(last.sortKey, last.id); break;
      case Order::kId: window.nextCursor = encode_window_cursor(last.id, last.id); break;
      case Order::kUpdated: window.nextCursor = encode_window_cursor(std::to_string(last.updatedAt), last.id); break;
    }
  }
  return window;
}

}  // namespace morva::row_store::note_catalog
