#pragma once
// The read path of a notebook's native catalog: bounded windows for the
// sidebar, rebuild walk, recents, trash and search, and lookups by id.
// Requests are a closed vocabulary; their values reach SQL only as bound
// parameters.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/sync/note_records.h"
#include "morva/row_store/sql.h"

namespace morva::row_store::note_catalog {

using codecs::NoteCatalogDto;
using codecs::NoteCatalogWindow;

// base64url without padding of "<first>\n<second>".
std::string encode_window_cursor(std::string_view first, std::string_view second);
// The inverse; "invalid note cursor" for anything malformed, and the id
// rule on the second part ("note cursor id").
Result<std::pair<std::string, std::string>> decode_window_cursor(std::string_view cursor);

// One request as the caller sent it, after the shape checks.
struct WindowRequest {
  std::string surface;
  std::string notebook_id;
  int64_t limit = 100;
  std::optional<std::string> cursor;
  std::optional<std::string> parent_id;
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> ids;  // the "ids" lookup only
};

// A request that fails its shape checks: either JSON that does not parse
// (`serialization`, the reader's message) or a request error, whose text
// crosses the call interface as it is.
struct WindowRequestError {
  bool serialization = false;
  std::string message;
};

support::Result<WindowRequest, WindowRequestError> parse_window_request(std::string_view json);

// Requires: the caller holds the row-store lock. Reads one statement; no
// transaction, no writes. A "search" pattern matches its text literally
// ('%' and '_' are escaped).
Result<NoteCatalogWindow> read_window(Db& db, const WindowRequest& request);

}  // namespace morva::row_store::note_catalog
