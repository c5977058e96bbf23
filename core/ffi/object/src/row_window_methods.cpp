// Row windows and the read-only SQL service of the core object.
#include "morva/ffi/morva_core.h"
#include "morva/row_store/window/page_json.h"
#include "row_store_access.h"

namespace morva::ffi {

namespace asio = boost::asio;

using detail::lowered;
using detail::open_row_store;

asio::awaitable<CoreResult<std::string>> MorvaCore::row_store_page_window_json(std::string request_json) {
  auto request = row_store::window::parse_row_page_request_json(request_json);
  if (!request) co_return support::fail(CoreError::other(std::move(request.error())));
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  auto page = row_store::window::page_window((*store)->main(), *request);
  if (!page) co_return support::fail(detail::row_store_failure(page.error()));
  co_return row_store::window::write_row_page_json(*page);
}

asio::awaitable<CoreResult<row_store::window::RowPage>> MorvaCore::row_store_page_window(
    std::string database_id, std::optional<std::string> cursor, uint32_t limit,
    std::optional<uint64_t> expected_schema_revision) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  row_store::window::RowPageRequest request;
  request.expected_schema_revision = expected_schema_revision;
  request.database_id = std::move(database_id);
  request.cursor = std::move(cursor);
  request.limit = limit;
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::window::page_window((*store)->main(), request));
}

asio::awaitable<CoreResult<uint64_t>> MorvaCore::row_store_page_count(std::string database_id,
                                                                      std::optional<uint64_t> expected_schema_revision) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::window::page_count((*store)->main(), database_id, expected_schema_revision));
}

asio::awaitable<CoreResult<row_store::query::SqlQueryResult>> MorvaCore::row_store_sql_query(
    std::string query_id, row_store::query::SqlQueryRequest request) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  co_return lowered(row_store::query::run_sql_query(**store, query_id, request));
}

CoreResult<void> MorvaCore::row_store_cancel_query(const std::string& query_id) {
  auto store = open_row_store(*state_);
  if (!store) return support::fail(std::move(store.error()));
  auto found = (*store)->cancel_query(query_id);
  if (!found) return support::fail(detail::row_store_failure(found.error()));
  return {};
}

asio::awaitable<CoreResult<std::vector<std::string>>> MorvaCore::row_store_explain_query_plan(std::string sql) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  co_return lowered(row_store::query::explain_query_plan(**store, sql));
}

asio::awaitable<CoreResult<row_store::SavedSqlQuery>> MorvaCore::row_store_save_query(
    row_store::query::SavedSqlQueryDraft draft) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::query::save_query((*store)->main(), draft, state_->clock()));
}

asio::awaitable<CoreResult<std::vector<row_store::SavedSqlQuery>>> MorvaCore::row_store_list_saved_queries(
    std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::query::list_saved_queries((*store)->main(), database_id));
}

asio::awaitable<CoreResult<row_store::SavedSqlQuery>> MorvaCore::row_store_rename_query(std::string id,
                                                                                       std::string name) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::query::rename_query((*store)->main(), id, name, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::row_store_delete_query(std::string id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::query::delete_query((*store)->main(), id));
}

}  // namespace morva::ffi
