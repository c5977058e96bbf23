// Page body methods of the core object.
#include <nlohmann/json.hpp>

#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/page_docs.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;

namespace {
std::optional<std::string_view> notebook(const std::optional<std::string>& scope) {
  if (!scope) return std::nullopt;
  return std::string_view(*scope);
}
}  // namespace

asio::awaitable<CoreResult<void>> MorvaCore::save_page_doc(std::string id, std::string doc_json) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto value = nlohmann::json::parse(doc_json, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    co_return support::fail(CoreError(Error::serialization("invalid JSON document")));
  }
  auto dek = state_->require_dek();
  if (!dek) co_return support::fail(CoreError(std::move(dek.error())));
  auto scope = co_await storage::resolve_body_notebook_scope(*state_, id);
  if (!scope) co_return support::fail(CoreError(std::move(scope.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::save_page_doc(store.conn(), *dek, id, notebook(*scope), value,
                                        state_->clock()));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_page_doc(std::string id) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto dek = state_->require_dek();
  if (!dek) co_return support::fail(CoreError(std::move(dek.error())));
  auto scope = co_await storage::resolve_body_notebook_scope(*state_, id);
  if (!scope) co_return support::fail(CoreError(std::move(scope.error())));
  error::Result<std::optional<nlohmann::json>> body;
  {
    auto store = co_await state_->lock_store();
    body = storage::read_page_doc(store.conn(), *dek, id, notebook(*scope), state_->clock());
  }
  if (!body) co_return support::fail(CoreError(std::move(body.error())));
  if (!*body) co_return std::optional<std::string>();
  try {
    // nlohmann's objects keep their members sorted by key bytes.
    co_return std::optional<std::string>((*body)->dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::strict));
  } catch (const nlohmann::json::exception& e) {
    co_return support::fail(CoreError(Error::serialization(e.what())));
  }
}

}  // namespace morva::ffi
