#pragma once
// Small pure helpers of the collaboration features: pairing codes typed at
// the vault gate, the room id of an invite link, the page record stored for
// a note shared by invite, and the local user's display name.
#include <optional>
#include <string>
#include <string_view>

#include "morva/app/model/types/json_io.h"

namespace morva::app::model {

// "morva://pair#" followed by letters, numbers, "_" and "-" (blanks and
// line breaks around the whole text allowed).
bool isPairingCode(std::string_view text);

// The "room" of the URL-safe Base64 JSON fragment after the first "#".
// The room id is checked before anyone uses it as a room name: 1 to 256
// characters of letters, digits, ":", "_", "-" and "."; anything else
// (slashes, white space, control characters) gives none.
std::optional<std::string> inviteRoomId(std::string_view link);
bool isValidRoomId(std::string_view room);

// The page wire text of a shared note (sort key "a0", empty values, times
// `nowMillis`). An encoding failure is an error, never a substitute text.
json::Result<std::string> sharedNotePageWireJSON(std::string_view id, std::string_view title,
                                                 std::optional<std::string> notebookId, double nowMillis);

// The stored profile name, else the system's full user name, else the key
// shortened to its first and last four characters around "…".
std::string profileDisplayName(std::string_view ownPub, std::optional<std::string_view> storedName,
                               std::string_view systemFullName);

}  // namespace morva::app::model
