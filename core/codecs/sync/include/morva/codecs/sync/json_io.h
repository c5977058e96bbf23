#pragma once
// Entry points of the sync and relay record codecs.
//
// Every record of this area is read and written by the strict JSON toolkit
// under the sync-records dialect (nesting up to 128 levels, errors found in
// buffered values without position). The helpers below fix that dialect so
// that no caller can pick another one by accident.
//
// Writers never fail: text that is not UTF-8 is written with each bad
// sequence replaced by U+FFFD, so the output always reads back.
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/json/json.h"
#include "support/json/utf8.h"

namespace morva::codecs {

namespace json = support::json;

inline constexpr const json::Dialect& kDialect = json::kSyncRecords;

// Reads one complete record from JSON text; only whitespace may follow.
template <json::HasCodec T>
json::Result<T> from_json(std::string_view text) {
  return json::read_text<T>(text, kDialect);
}

// The same for stored bytes (BLOB columns, room plaintexts).
template <json::HasCodec T>
json::Result<T> from_json_bytes(support::ByteView bytes) {
  return json::read_bytes<T>(bytes, kDialect);
}

// Reads one record from a value that a caller parsed first (one member of a
// larger document). Errors carry no position.
template <json::HasCodec T>
json::Result<T> from_document(const json::Document& doc) {
  return json::read_document<T>(doc, kDialect);
}

// Compact text of `v`: keys in declared order, no whitespace.
template <json::HasCodec T>
std::string to_json(const T& v) {
  std::string out = json::write_text(v);
  if (!json::is_utf8(out)) out = json::to_valid_utf8(out);
  return out;
}

// `v` as a value tree (objects then print with their keys in byte order).
// Fails only when `v` nests deeper than the dialect allows.
template <json::HasCodec T>
json::Result<json::Document> to_document(const T& v) {
  return json::parse_document(to_json(v), kDialect);
}

}  // namespace morva::codecs
