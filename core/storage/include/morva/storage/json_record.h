#pragma once
// The store's JSON records, read and written with the strict JSON toolkit.
//
// Stored records follow the reader rules of the sync and relay records:
// one value with nothing but white space after it, at most 128 levels of
// nesting, a declared member given twice refused. Every reader failure is
// `Serialization` with the reader's display text (message and position).
// Writers refuse text that could not be read back: a string that is not
// UTF-8 is `Serialization` instead of a record no reader accepts.
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "support/json/json.h"

namespace morva::json_record {

namespace json = support::json;
using Document = json::Document;

inline constexpr json::Dialect kDialect = json::kSyncRecords;

// `Serialization` carrying the toolkit error's display text.
error::Error serialization(const json::Error& e);

// Reads one record of type T from complete JSON text.
template <json::HasCodec T>
error::Result<T> read(std::string_view text) {
  auto r = json::read_text<T>(text, kDialect);
  if (!r) return support::fail(serialization(r.error()));
  return std::move(*r);
}

// Reads any one JSON value as a plain value tree.
error::Result<Document> parse(std::string_view text);

// Fails when `text`, the output of a writer, holds bytes that are not UTF-8.
error::Result<void> check_written(std::string_view text);

// Compact text of a value tree, object members in byte order of their keys.
error::Result<std::string> write(const Document& doc);

// Compact text of a record in its declared member order.
template <json::HasCodec T>
error::Result<std::string> write_record(const T& v) {
  std::string text = json::write_text(v);
  if (auto ok = check_written(text); !ok) return support::fail(std::move(ok.error()));
  return text;
}

}  // namespace morva::json_record
