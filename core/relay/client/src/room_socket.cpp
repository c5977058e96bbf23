#include "morva/relay/client/room_socket.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <variant>

#include "morva/relay/client/http_client.h"

namespace morva::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;  // NOLINT: the || of two waits

namespace {

using Items = asio::experimental::channel<void(boost::system::error_code, std::optional<RoomSocketItem>)>;

error::Error ws_err(const boost::system::error_code& ec) { return error::Error::relay("websocket: " + ec.message()); }

template <class Stream>
class Connection : public RoomSocketConnection, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <class... Args>
  explicit Connection(asio::any_io_executor executor, Args&&... args)
      : ws_(std::forward<Args>(args)...), items_(executor, 64) {}

  Stream& ws() { return ws_; }

  // Pumps messages into the channel until the connection ends; then the
  // channel gives nothing.
  void start_reader() {
    asio::co_spawn(items_.get_executor(), pump(this->shared_from_this()), asio::detached);
  }

  asio::awaitable<std::optional<RoomSocketItem>> read(std::optional<std::chrono::milliseconds> wait) override {
    if (ended_) co_return std::nullopt;
    boost::system::error_code ec;
    std::optional<RoomSocketItem> item;
    if (!wait) {
      item = co_await items_.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    } else {
      asio::steady_timer timer(items_.get_executor(), *wait);
      auto first = co_await (items_.async_receive(asio::redirect_error(asio::use_awaitable, ec)) ||
                             timer.async_wait(asio::use_awaitable));
      if (first.index() == 1) co_return RoomSocketItem{RoomSocketItem::Kind::kIdle, {}};
      item = std::get<0>(std::move(first));
    }
    if (ec || !item) {
      ended_ = true;
      co_return std::nullopt;
    }
    co_return item;
  }

  asio::awaitable<error::Result<void>> send_text(std::string text) override {
    boost::system::error_code ec;
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return support::fail(ws_err(ec));
    co_return error::Result<void>{};
  }

  void close() override {
    boost::system::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  ~Connection() override { close(); }

 private:
  static asio::awaitable<void> pump(std::shared_ptr<Connection> self) {
    for (;;) {
      beast::flat_buffer buffer;
      boost::system::error_code ec;
      co_await self->ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      RoomSocketItem item{self->ws_.got_text() ? RoomSocketItem::Kind::kText : RoomSocketItem::Kind::kOther,
                          beast::buffers_to_string(buffer.data())};
      co_await self->items_.async_send(boost::system::error_code{}, std::move(item),
                                       asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
    boost::system::error_code ignored;
    co_await self->items_.async_send(boost::system::error_code{}, std::nullopt,
                                     asio::redirect_error(asio::use_awaitable, ignored));
  }

  Stream ws_;
  Items items_;
  bool ended_ = false;
};

template <class Stream>
void configure(Stream& ws, const RelayAddress& target) {
  // Pings after a quiet spell and a bounded wait for the answer: a peer that
  // vanished without closing is noticed.
  websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
  t.idle_timeout = std::chrono::seconds(30);
  t.keep_alive_pings = true;
  ws.set_option(t);
  ws.read_message_max(kMaxRoomMessage);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "morva"); }));
  (void)target;
}

}  // namespace

asio::awaitable<error::Result<std::shared_ptr<RoomSocketConnection>>> RoomSocketConnection::open(
    std::string url, std::chrono::milliseconds limit) {
  auto target = split_relay_url(url, true);
  if (!target) co_return support::fail(std::move(target).error());
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;

  asio::ip::tcp::resolver resolver(executor);
  asio::steady_timer lookup_deadline(executor, limit);
  lookup_deadline.async_wait([&resolver](boost::system::error_code e) {
    if (!e) resolver.cancel();
  });
  auto endpoints =
      co_await resolver.async_resolve(target->host, target->port, asio::redirect_error(asio::use_awaitable, ec));
  lookup_deadline.cancel();
  if (ec) co_return support::fail(ws_err(ec));
  const std::string host_header = target->host + ":" + target->port;

  if (!target->tls) {
    using Plain = websocket::stream<beast::tcp_stream>;
    auto c = std::make_shared<Connection<Plain>>(executor, executor);
    auto& lowest = beast::get_lowest_layer(c->ws());
    lowest.expires_after(limit);
    co_await lowest.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return support::fail(ws_err(ec));
    co_await c->ws().async_handshake(host_header, target->path, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return support::fail(ws_err(ec));
    lowest.expires_never();
    configure(c->ws(), *target);
    c->start_reader();
    co_return std::shared_ptr<RoomSocketConnection>(std::move(c));
  }

  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  ctx->set_default_verify_paths(ec);
  if (ec) co_return support::fail(error::Error::relay("websocket: no system root certificates"));
  ctx->set_verify_mode(asio::ssl::verify_peer);
  using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  // The context must outlive the stream: it is the connection's first base,
  // made before the stream and released after it.
  struct ContextHolder {
    std::shared_ptr<asio::ssl::context> ctx;
  };
  struct TlsConnection : ContextHolder, Connection<Tls> {
    TlsConnection(asio::any_io_executor ex, std::shared_ptr<asio::ssl::context> c)
        : ContextHolder{std::move(c)}, Connection<Tls>(ex, ex, *ctx) {}
  };
  auto c = std::make_shared<TlsConnection>(executor, ctx);
  auto& tls = c->ws().next_layer();
  tls.set_verify_callback(asio::ssl::host_name_verification(target->host));
  if (!SSL_set_tlsext_host_name(tls.native_handle(), target->host.c_str())) {
    co_return support::fail(error::Error::relay("websocket: cannot set the TLS server name"));
  }
  auto& lowest = beast::get_lowest_layer(c->ws());
  lowest.expires_after(limit);
  co_await lowest.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(ws_err(ec));
  co_await tls.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(ws_err(ec));
  co_await c->ws().async_handshake(host_header, target->path, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(ws_err(ec));
  lowest.expires_never();
  configure(c->ws(), *target);
  c->start_reader();
  co_return std::shared_ptr<RoomSocketConnection>(std::move(c));
}

}  // namespace morva::relay
