#pragma once
// The one-line text form of a path of steps: steps joined by "/".
//
// A key that would read back as something else (one holding "/" or "\",
// or one that looks like a position or a tree id) is written with "\"
// escapes: "\/" and "\\" inside it, and a leading "\" when it looks like a
// position or an id. Reading undoes the escapes, so writing and reading
// give the same steps back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevo/event/diff.h"

namespace sevo {

std::string path_to_str(const std::vector<Index>& path);
// Every text reads as some path.
std::optional<std::vector<Index>> str_to_path(std::string_view text);
// One step read from unescaped text.
Index index_from_str(std::string_view piece);

}  // namespace sevo
