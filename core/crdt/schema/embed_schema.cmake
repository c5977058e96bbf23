# Generates the source that embeds the editor schema document, after checking
# the document's size and SHA-256 against the constants of schema_document.h.
# A changed byte in the document without a new digest in the header fails the
# build here instead of shipping a schema the editor would disagree with.
#
#   cmake -DDOCUMENT=<json> -DHEADER=<schema_document.h> -DOUTPUT=<cpp> -P embed_schema.cmake
file(READ "${HEADER}" header_text)
string(REGEX MATCH "kSchemaDocumentSize = ([0-9]+)" _ "${header_text}")
set(expected_size "${CMAKE_MATCH_1}")
string(REGEX MATCH "kSchemaDigest =[ \n]*\"([0-9a-f]+)\"" _ "${header_text}")
set(expected_digest "${CMAKE_MATCH_1}")
if(expected_size STREQUAL "" OR expected_digest STREQUAL "")
  message(FATAL_ERROR "schema_document.h lacks kSchemaDocumentSize or kSchemaDigest")
endif()

file(SIZE "${DOCUMENT}" actual_size)
file(SHA256 "${DOCUMENT}" actual_digest)
if(NOT actual_size EQUAL expected_size)
  message(FATAL_ERROR "${DOCUMENT} is ${actual_size} bytes, expected ${expected_size}")
endif()
if(NOT actual_digest STREQUAL expected_digest)
  message(FATAL_ERROR "${DOCUMENT} has SHA-256 ${actual_digest}, expected ${expected_digest}")
endif()

file(READ "${DOCUMENT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources/schema-v1.json; do not edit.
#include \"morva/crdt/schema_document.h\"

namespace morva::crdt::sevo_textkit_schema {
namespace {
constexpr unsigned char kBytes[] = {
${bytes}};
static_assert(sizeof(kBytes) == kSchemaDocumentSize);
}  // namespace

std::string_view schema_document_text() {
  return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof(kBytes));
}

}  // namespace morva::crdt::sevo_textkit_schema
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
