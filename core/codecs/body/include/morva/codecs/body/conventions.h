#pragma once
// Reading and writing body protocol records: the body protocol's JSON dialect
// bound to the toolkit's entry points, and the trace form of error texts.
//
// Every record type of this area declares its descriptor beside its
// definition; these helpers read it from a whole JSON text (or its bytes),
// from a held value or from a document value, and write its compact form.
#include <string>
#include <string_view>

#include "morva/codecs/body/limits.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// The body protocol's dialect: 127 levels, positioned held-value errors,
// integer tags inside held values.
inline constexpr const json::Dialect& kDialect = json::kBodyProtocol;
static_assert(json::kBodyProtocol.max_depth == kMaxJsonDepth);

// Reads one `T` from complete JSON text; only whitespace may follow.
template <json::HasCodec T>
json::Result<T> read_body_text(std::string_view text) {
  return json::read_text<T>(text, kDialect);
}

template <json::HasCodec T>
json::Result<T> read_body_bytes(support::ByteView bytes) {
  return json::read_bytes<T>(bytes, kDialect);
}

// Reads one `T` from a held value (the members of a tagged object).
template <json::HasCodec T>
json::Result<T> read_body_held(const json::Held& held) {
  return json::read_held<T>(held, kDialect);
}

// Reads one `T` from a value tree the core already holds.
template <json::HasCodec T>
json::Result<T> read_body_document(const json::Document& doc) {
  return json::read_document<T>(doc, kDialect);
}

// Writes `v` as compact JSON in its object form.
template <json::HasCodec T>
std::string write_body_text(const T& v) {
  return json::write_text(v);
}

// The display text of `e` for the trace file: texts that the message echoes
// from the input (a found string, an unknown key or variant name) are cut to
// kTraceEchoPrefix bytes (never inside a UTF-8 sequence) and marked with
// "...". The message returned to the caller is unchanged; only the trace
// gets this form.
std::string trace_text(const json::Error& e);
std::string trace_text(std::string_view display_text);

}  // namespace morva::codecs::body
