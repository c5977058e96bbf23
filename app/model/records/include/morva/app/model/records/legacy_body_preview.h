#pragma once
// The plain-text preview of a legacy block body that lists and cards show.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/types/note_block.h"

namespace morva::app::model {

inline constexpr std::string_view kLegacyBodyPlaceholder =
    "Schreibe etwas, oder drücke \"/\" für Befehle…";

// Looks up the name of a database by id; none when it does not exist (or
// the model is gone).
using DatabaseNameLookup = std::function<std::optional<std::string>(std::string_view)>;

// The first non-blank text of the blocks in reading order, untrimmed; a
// database block gives its database's name; the placeholder otherwise.
std::string legacyBodyPreview(const std::vector<NoteBlock>& blocks, const DatabaseNameLookup& databaseName);

}  // namespace morva::app::model
