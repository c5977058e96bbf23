#pragma once
// The plain value tree: a parsed JSON document not yet read as a record.
//
// `Document` is nlohmann::json: objects keep one value per key in byte order
// of the keys (a repeated key keeps the later value); numbers keep the kind
// the reader classed them as (unsigned, signed for negatives, double).
// Parse it with parse_document (exact errors of the text reader) rather than
// nlohmann's own parser, and print it with write_document (the writer's
// escaping and number forms).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/document_fwd.h"
#include "support/json/error.h"
#include "support/json/source.h"
#include "support/json/writer.h"

namespace support::json {

// Reads one complete JSON text as a document.
Result<Document> parse_document(std::string_view text, const Dialect& d);

// Reads any JSON value at the source's cursor into `out` (which must be
// null). Nesting is bounded by the source's dialect.
Status read_any(Source& src, Document& out);

// Copies `doc` into an arena so that records can be read from it with a
// HeldSource of origin kDocument. Fails with "recursion limit exceeded" when
// `doc` nests deeper than the dialect allows.
Result<Held> hold_document(const Document& doc, const Dialect& d);

// Writes `doc` compactly, object keys in the document's (byte) order.
// Requires: `doc` nests no deeper than a reader would accept (the writer
// recurses per level). Binary and discarded values are written as null.
void write_document(Writer& w, const Document& doc);
std::string to_text(const Document& doc);

}  // namespace support::json
