// Page body methods of the core object: the JSON text conversions around the
// page body commands, under the page's body guard.
#include "morva/commands/page_body.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/storage/json_record.h"

namespace morva::ffi {

namespace asio = boost::asio;

asio::awaitable<CoreResult<void>> MorvaCore::save_page_doc(std::string id, std::string doc_json) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto value = json_record::parse(doc_json);
  if (!value) co_return support::fail(CoreError(std::move(value.error())));
  co_return lift(co_await commands::save_page_doc(*state_, std::move(id), std::move(*value)));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_page_doc(std::string id) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto body = co_await commands::get_page_doc(*state_, std::move(id));
  if (!body) co_return support::fail(CoreError(std::move(body.error())));
  if (!*body) co_return std::optional<std::string>();
  // A value tree keeps its object members sorted by key bytes.
  auto text = json_record::write(**body);
  if (!text) co_return support::fail(CoreError(std::move(text.error())));
  co_return std::optional<std::string>(std::move(*text));
}

}  // namespace morva::ffi
