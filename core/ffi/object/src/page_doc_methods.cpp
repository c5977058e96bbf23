// Page body methods of the core object.
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/json_record.h"
#include "morva/storage/page_docs.h"

namespace morva::ffi {

namespace asio = boost::asio;

namespace {
std::optional<std::string_view> notebook(const std::optional<std::string>& scope) {
  if (!scope) return std::nullopt;
  return std::string_view(*scope);
}
}  // namespace

asio::awaitable<CoreResult<void>> MorvaCore::save_page_doc(std::string id, std::string doc_json) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto value = json_record::parse(doc_json);
  if (!value) co_return support::fail(CoreError(std::move(value.error())));
  auto dek = state_->require_dek();
  if (!dek) co_return support::fail(CoreError(std::move(dek.error())));
  auto scope = co_await storage::resolve_body_notebook_scope(*state_, id);
  if (!scope) co_return support::fail(CoreError(std::move(scope.error())));
  auto store = co_await state_->lock_store();
  co_return lift(storage::save_page_doc(store.conn(), *dek, id, notebook(*scope), *value,
                                        state_->clock()));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_page_doc(std::string id) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto dek = state_->require_dek();
  if (!dek) co_return support::fail(CoreError(std::move(dek.error())));
  auto scope = co_await storage::resolve_body_notebook_scope(*state_, id);
  if (!scope) co_return support::fail(CoreError(std::move(scope.error())));
  error::Result<std::optional<json_record::Document>> body;
  {
    auto store = co_await state_->lock_store();
    body = storage::read_page_doc(store.conn(), *dek, id, notebook(*scope), state_->clock());
  }
  if (!body) co_return support::fail(CoreError(std::move(body.error())));
  if (!*body) co_return std::optional<std::string>();
  // A value tree keeps its object members sorted by key bytes.
  auto text = json_record::write(**body);
  if (!text) co_return support::fail(CoreError(std::move(text.error())));
  co_return std::optional<std::string>(std::move(*text));
}

}  // namespace morva::ffi
