#include "morva/commands/page_suspension.h"

#include "morva/storage/page_scope_rekey.h"

namespace morva::commands {

std::string_view suspension_text(PagePart part, PageSuspension why) {
  const bool body = part == PagePart::kBody;
  switch (why) {
    case PageSuspension::kPendingScopeRekey:
      return body ? "page body is suspended for a pending scope rekey"
                  : "page key is suspended for a pending scope rekey";
    case PageSuspension::kKeyEpochMove:
      return body ? "page body is suspended for an owner key-epoch transition"
                  : "page key is suspended for an owner key-epoch transition";
  }
  return {};
}

boost::asio::awaitable<support::Result<std::optional<PageSuspension>, SuspensionCheckFailure>>
page_suspension(storage::AppState& state, std::string page_id) {
  {
    auto store = co_await state.lock_store();
    auto pending = storage::read_pending_page_scope_rekey(store.conn(), page_id);
    if (!pending) co_return support::fail(SuspensionCheckFailure{std::move(pending.error()), {}});
    if (*pending) co_return std::optional<PageSuspension>(PageSuspension::kPendingScopeRekey);
  }
  if (auto rs = state.row_store_if_open()) {
    auto moving = rs->page_epoch_move_pending(page_id);
    if (!moving) co_return support::fail(SuspensionCheckFailure{std::nullopt, std::move(moving.error())});
    if (*moving) co_return std::optional<PageSuspension>(PageSuspension::kKeyEpochMove);
  }
  co_return std::optional<PageSuspension>();
}

}  // namespace morva::commands
