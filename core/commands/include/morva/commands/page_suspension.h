#pragma once
// Whether a page is suspended: while a scope rekey of the page is pending,
// or the row store holds an unfinished owner key-epoch move of it, neither
// its body nor its key may be used. One check, one set of texts; the page
// body guard and the relay's page-key guard each phrase the outcome for
// their part of the page.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "morva/storage/app_state.h"

namespace morva::commands {

enum class PageSuspension : uint8_t { kPendingScopeRekey, kKeyEpochMove };
enum class PagePart : uint8_t { kBody, kKey };

// "page body is suspended for a pending scope rekey", "page key is
// suspended for an owner key-epoch transition", ...
std::string_view suspension_text(PagePart part, PageSuspension why);

// Why the check itself failed: the main store's error, or the row store's
// error text.
struct SuspensionCheckFailure {
  std::optional<error::Error> store;
  std::string row_store;
};

// Takes the main-store lock for its read; never holds it across the row
// store's check.
boost::asio::awaitable<support::Result<std::optional<PageSuspension>, SuspensionCheckFailure>>
page_suspension(storage::AppState& state, std::string page_id);

}  // namespace morva::commands
