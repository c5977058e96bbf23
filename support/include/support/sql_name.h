#pragma once
// The SQL names of a database's table and of its property columns: prefix,
// a readable slug of the display name, "__" and a hash of the record's id,
// so equal display names stay distinct and a record keeps its name through
// renames. The structure documents store them, the row store creates its
// tables with them and the application shows them; all three derive them
// here so that the same record gets the same name everywhere.
#include <string>
#include <string_view>

namespace support {

// The first 8 bytes of SHA-256 of the id's UTF-8 bytes, in lower-case hex.
std::string sql_name_hash(std::string_view id);

// `prefix` (with its "_", e.g. "db_" or "c_") + slug + "__" + hash. The slug
// keeps ASCII letters (lower-cased) and digits; every run of other
// characters becomes one "_" between two such runs; it is cut to 24
// characters without a "_" left at its end, and is `fallback` when empty.
std::string derive_sql_name(std::string_view prefix, std::string_view display_name, std::string_view id,
                            std::string_view fallback);

// True when `name` is `prefix` + a slug of 1 to 24 of "a"-"z", "0"-"9" and
// "_" (not first or last) + "__" + the id's hash, split at the last "__".
// Never fails: any mismatch is false.
bool is_valid_sql_name(std::string_view prefix, std::string_view name, std::string_view id);

}  // namespace support
