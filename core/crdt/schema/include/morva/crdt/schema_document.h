#pragma once
// The editor node schema document shared by the core and the page editor:
// resources/schema-v1.json, compiled into the core byte for byte.
//
// These constants are stored-format facts: projections and structural
// snapshots carry the digest, and the editor compares it with its own copy.
// The build refuses a document whose size or SHA-256 differs from them, so a
// change to one byte of the document needs the new digest in the same change.
#include <cstddef>
#include <string_view>

namespace morva::crdt::sevo_textkit_schema {

inline constexpr size_t kSchemaDocumentSize = 9960;
// Lower-case hexadecimal SHA-256 of the document's bytes.
inline constexpr std::string_view kSchemaDigest =
    "1b53c2dde2b535b115bafec127173bf313b760175557e80d727efd0d3679a838";
inline constexpr std::string_view kSchemaName = "schema-v1.json";

// The document's bytes (valid for the life of the process).
std::string_view schema_document_text();

}  // namespace morva::crdt::sevo_textkit_schema
