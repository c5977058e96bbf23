// Page body methods of the core object: the JSON text conversions around the
// page body commands, under the page's body guard.
#include <nlohmann/json.hpp>

#include "morva/commands/page_body.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;

asio::awaitable<CoreResult<void>> MorvaCore::save_page_doc(std::string id, std::string doc_json) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto value = nlohmann::json::parse(doc_json, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    co_return support::fail(CoreError(Error::serialization("invalid JSON document")));
  }
  co_return lift(co_await commands::save_page_doc(*state_, std::move(id), std::move(value)));
}

asio::awaitable<CoreResult<std::optional<std::string>>> MorvaCore::get_page_doc(std::string id) {
  auto guard = co_await ensure_page_body_not_suspended(id);
  if (!guard) co_return support::fail(std::move(guard.error()));
  auto body = co_await commands::get_page_doc(*state_, std::move(id));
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
