// The relay methods of the core object that share notebooks: the owner's
// invite, the invitee's acceptance, the lists of shared notebooks and notes
// and this device's own role in them.
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/notebook_sharing.h"
#include "morva/relay/client/own_roles.h"
#include "relay_target.h"

namespace morva::ffi {

namespace asio = boost::asio;

asio::awaitable<CoreResult<relay::NotebookShareResult>> MorvaCore::relay_share_notebook(std::string notebook_id,
                                                                                        std::string role) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto shared = co_await relay::share_notebook(*state_, std::move(*target), std::move(notebook_id), std::move(role));
  if (!shared) co_return support::fail(CoreError(std::move(shared.error())));
  co_return std::move(*shared);
}

asio::awaitable<CoreResult<relay::AcceptedNotebookInvite>> MorvaCore::relay_accept_notebook_invite(
    std::string link) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto joined = co_await relay::join_notebook(*state_, std::move(*target), std::move(link));
  if (!joined) co_return support::fail(CoreError(std::move(joined.error())));
  // The notebook's real structure arrives through its room; until then the
  // structure documents show a placeholder.
  if (!place_joined_notebook_) {
    co_return support::fail(CoreError::other("structure doc not bootstrapped (call structure_bootstrap after unlock)"));
  }
  auto placed = co_await place_joined_notebook_(joined->notebook_id);
  if (!placed) co_return support::fail(std::move(placed.error()));
  co_return std::move(*joined);
}

asio::awaitable<CoreResult<std::vector<std::string>>> MorvaCore::relay_list_shared_notebooks() {
  auto listed = co_await relay::list_shared_notebooks(*state_);
  if (!listed) co_return support::fail(CoreError(std::move(listed.error())));
  co_return std::move(*listed);
}

asio::awaitable<CoreResult<std::vector<std::string>>> MorvaCore::relay_list_shared_notes() {
  auto listed = co_await relay::list_shared_notes(*state_);
  if (!listed) co_return support::fail(CoreError(std::move(listed.error())));
  co_return std::move(*listed);
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::relay_refresh_notebook_role(
    std::string notebook_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto role = co_await relay::refresh_notebook_role(*state_, std::move(*target), std::move(notebook_id));
  if (!role) co_return support::fail(CoreError(std::move(role.error())));
  co_return std::move(*role);
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::relay_refresh_note_role(std::string page_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto role = co_await relay::refresh_note_role(*state_, std::move(*target), std::move(page_id));
  if (!role) co_return support::fail(CoreError(std::move(role.error())));
  co_return std::move(*role);
}

}  // namespace morva::ffi
