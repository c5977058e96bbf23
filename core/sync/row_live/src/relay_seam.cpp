#include "morva/sync/row_live/relay_seam.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/client/room_socket.h"

namespace morva::sync::row_live {

namespace asio = boost::asio;
using asio::awaitable;
using namespace asio::experimental::awaitable_operators;  // NOLINT: the || of a call and its deadline

namespace {

constexpr std::chrono::seconds kTokenLimit{8};
constexpr std::chrono::seconds kOpenLimit{8};
constexpr std::chrono::seconds kBlobLimit{20};

// The call's result, or `timed_out` once `limit` passed (the call is then
// cancelled).
template <class T>
awaitable<error::Result<T>> within(awaitable<error::Result<T>> call, std::chrono::milliseconds limit,
                                   std::string timed_out) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto first = co_await (std::move(call) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return support::fail(error::Error::relay(std::move(timed_out)));
  co_return std::get<0>(std::move(first));
}

class SocketSeam : public RoomSocket {
 public:
  explicit SocketSeam(std::shared_ptr<relay::RoomSocketConnection> c) : c_(std::move(c)) {}
  ~SocketSeam() override { c_->close(); }
  awaitable<std::optional<SocketItem>> read(std::optional<std::chrono::milliseconds> wait) override {
    auto item = co_await c_->read(wait);
    if (!item) co_return std::nullopt;
    using K = relay::RoomSocketItem::Kind;
    SocketItem::Kind kind = item->kind == K::kText   ? SocketItem::Kind::kText
                            : item->kind == K::kIdle ? SocketItem::Kind::kIdle
                                                     : SocketItem::Kind::kOther;
    co_return SocketItem{kind, std::move(item->data)};
  }
  awaitable<error::Result<void>> send_text(std::string text) override { return c_->send_text(std::move(text)); }
  // The WebSocket answers pings itself.
  awaitable<error::Result<void>> send_pong(std::string) override { co_return error::Result<void>{}; }

 private:
  std::shared_ptr<relay::RoomSocketConnection> c_;
};

class Seam : public RowRoomRelay {
 public:
  Seam(std::shared_ptr<storage::AppState> state, std::shared_ptr<relay::RelayClient> client)
      : state_(std::move(state)), client_(std::move(client)) {}

  awaitable<error::Result<std::string>> room_token(std::string room_id) override {
    return within(client_->room_token(state_, std::move(room_id)), kTokenLimit, "room token request timed out");
  }

  awaitable<error::Result<std::unique_ptr<RoomSocket>>> connect(std::string room_id, std::string token) override {
    std::string url = relay::relay_ws_base(client_->http_base()) + "/room/" + relay::urlencode(room_id) +
                      "?token=" + relay::urlencode(token);
    auto opened = co_await relay::RoomSocketConnection::open(std::move(url), kOpenLimit);
    if (!opened) co_return support::fail(std::move(opened).error());
    co_return std::unique_ptr<RoomSocket>(new SocketSeam(std::move(*opened)));
  }

  awaitable<error::Result<std::string>> get_blob(std::string room_id, std::string blob_id) override {
    auto token = co_await room_token(room_id);
    if (!token) co_return support::fail(std::move(token).error());
    relay::HttpClient http({kBlobLimit, relay::kMaxBlobBody});
    co_return co_await within(relay::fetch_blob(http, client_->http_base(), std::move(room_id), std::move(blob_id),
                                                std::move(*token)),
                              kBlobLimit, "row snapshot blob download timed out");
  }

  awaitable<error::Result<void>> put_blob(std::string room_id, std::string blob_id, std::string data) override {
    auto token = co_await room_token(room_id);
    if (!token) co_return support::fail(std::move(token).error());
    relay::HttpClient http({kBlobLimit, relay::kMaxBlobBody});
    co_return co_await within(relay::upload_blob(http, std::move(data), client_->http_base(), std::move(room_id),
                                                 std::move(blob_id), std::move(*token)),
                              kBlobLimit, "row snapshot blob upload timed out");
  }

  awaitable<error::Result<void>> compact(std::string room_id, std::string manifest_blob_id,
                                         int64_t upto_seq) override {
    auto identity = relay::require_identity(*state_);
    if (!identity) co_return support::fail(std::move(identity).error());
    relay::HttpClient http;
    co_return co_await within(relay::compact_room(http, client_->http_base(), std::move(room_id), *identity,
                                                  std::move(manifest_blob_id), upto_seq),
                              kBlobLimit, "row snapshot compaction request timed out");
  }

 private:
  std::shared_ptr<storage::AppState> state_;
  std::shared_ptr<relay::RelayClient> client_;
};

}  // namespace

std::shared_ptr<RowRoomRelay> make_relay_seam(std::shared_ptr<storage::AppState> state,
                                              std::shared_ptr<relay::RelayClient> client) {
  return std::make_shared<Seam>(std::move(state), std::move(client));
}

}  // namespace morva::sync::row_live
