#pragma once
// The JSON forms of a row window: the request the application sends (every
// object strict: unknown or repeated keys fail; nesting at most 128 levels)
// and the compact reply.
#include <string>
#include <string_view>

#include "morva/row_store/window/page.h"
#include "support/result.h"

namespace morva::row_store::window {

inline constexpr size_t kMaxRequestBytes = 65536;

// The request, or the full failure text: "row page request exceeds 65536
// bytes", "serialization error: " and the reader's message, or "row filter
// node must contain exactly one of filter or group". Reads no state.
support::Result<RowPageRequest, std::string> parse_row_page_request_json(std::string_view text);

// {"databaseId","rows","nextCursor","previousCursor","totalCount",
//  "schemaRevision","generation","status"}, compact.
std::string write_row_page_json(const RowPage& page);

}  // namespace morva::row_store::window
