#pragma once
// The record scopes: the first half of a sealed record's associated data
// (scope and id, see record.h) and the resource types of wrapped content
// keys. Like the labels beside them they are part of the stored format from
// the first vault on, so every one is named here and nowhere else.
#include <string>
#include <string_view>

namespace morva::crypto::scopes {

// Resource types of content keys (resource_keys.resource_type), which are
// also the scopes of the records sealed under them.
inline constexpr std::string_view kVault = "vault";          // the vault content key; root document
inline constexpr std::string_view kPages = "pages";          // page bodies and page meta
inline constexpr std::string_view kNotebooks = "notebooks";  // notebook content keys
inline constexpr std::string_view kDatabases = "databases";  // legacy database definitions
inline constexpr std::string_view kDbRows = "db_rows";       // legacy database rows

// Scopes of records sealed under the vault content key (id: the vault id)
// or under another record's key.
inline constexpr std::string_view kLocalExtras = "local_extras";
inline constexpr std::string_view kSearchIndex = "search_index";
inline constexpr std::string_view kNotebookDoc = "nbdoc";  // id: the notebook id
inline constexpr std::string_view kDbRowsDoc = "db_rows_doc";
inline constexpr std::string_view kPageVersion = "page-version";  // id: the version id

// Attachments under their own vault attachment key.
inline constexpr std::string_view kAttachmentVault = "attachment:vault";
inline constexpr std::string_view kAttachmentMetaVault = "attachment-meta:vault";

// Legacy attachments sealed under their page's content key.
inline std::string attachment_of_page(std::string_view page_id) {
  return "attachment:" + std::string(page_id);
}
inline std::string attachment_meta_of_page(std::string_view page_id) {
  return "attachment-meta:" + std::string(page_id);
}

}  // namespace morva::crypto::scopes
