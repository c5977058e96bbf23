#pragma once
// Names of a database's table and of its columns in the row store: a
// readable slug of the display name joined with a part derived from the
// record's id, so equal names stay distinct and a record keeps its name.
#include <string>
#include <string_view>

namespace morva::app::model {

// prefix "_" slug "__" first 8 bytes of SHA-256(id) in hex. The slug keeps
// ASCII letters (lowercased) and digits, turns runs of anything else into
// one "_", trims "_" and is cut to 24 characters; `fallback` when empty.
std::string rowStoreName(std::string_view prefix, std::string_view fallback, std::string_view name,
                         std::string_view id);

}  // namespace morva::app::model
