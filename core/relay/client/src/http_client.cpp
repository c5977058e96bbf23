#include "morva/relay/client/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/url/parse.hpp>

#include <openssl/ssl.h>

#include "morva/relay/client/endpoint.h"

namespace morva::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error::Error;
using error::Result;

namespace {


template <class Stream>
asio::awaitable<Result<HttpReply>> exchange(Stream& stream, http::request<http::string_body>& req,
                                            size_t max_body) {
  boost::system::error_code ec;
  co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(http_err(ec.message()));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(max_body);
  parser.header_limit(16 * 1024);
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(http_err(ec.message()));
  auto res = parser.release();
  co_return HttpReply{res.result_int(), std::move(res.body())};
}

}  // namespace

Result<RelayAddress> split_relay_url(std::string_view url, bool websocket) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !path_follows_authority(*parsed)) return support::fail(http_err("malformed relay address"));
  RelayAddress t;
  std::string scheme(parsed->scheme());
  if (scheme == (websocket ? "wss" : "https")) {
    t.tls = true;
  } else if (scheme != (websocket ? "ws" : "http")) {
    return support::fail(http_err("unsupported scheme in relay address"));
  }
  t.host = std::string(parsed->encoded_host());
  if (t.host.empty()) return support::fail(http_err("relay address has no host"));
  if (!t.tls && !is_loopback_host(t.host)) {
    return support::fail(http_err("plain http is only allowed to a loopback address"));
  }
  if (t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.path = std::string(parsed->encoded_path());
  if (t.path.empty()) t.path = "/";
  if (parsed->has_query()) t.path += "?" + std::string(parsed->encoded_query());
  return t;
}

std::string status_text(unsigned status) {
  auto known = http::int_to_status(status);
  std::string phrase = known == http::status::unknown ? "<unknown status code>"
                                                      : std::string(http::obsolete_reason(known));
  return std::to_string(status) + " " + phrase;
}

std::string capped_body(std::string_view body) {
  if (body.size() <= kErrorBodyCap) return std::string(body);
  size_t cut = kErrorBodyCap;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "\xE2\x80\xA6";
}

Error http_err(std::string_view cause) { return Error::relay("http: " + std::string(cause)); }

asio::awaitable<Result<HttpReply>> HttpClient::send(http::verb method, std::string url, std::string body,
                                                    std::string content_type) const {
  auto target = split_relay_url(url);
  if (!target) co_return support::fail(std::move(target.error()));
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;

  http::request<http::string_body> req{method, target->path, 11};
  req.set(http::field::host, target->host);
  req.set(http::field::user_agent, "morva");
  if (!content_type.empty()) req.set(http::field::content_type, content_type);
  if (!body.empty() || method == http::verb::post || method == http::verb::put) {
    req.body() = std::move(body);
    req.prepare_payload();
  }

  asio::ip::tcp::resolver resolver(executor);
  // The deadline covers the name lookup as well: a timer cancels it.
  asio::steady_timer lookup_deadline(executor, options_.timeout);
  lookup_deadline.async_wait([&resolver](boost::system::error_code e) {
    if (!e) resolver.cancel();
  });
  auto endpoints = co_await resolver.async_resolve(target->host, target->port,
                                                   asio::redirect_error(asio::use_awaitable, ec));
  lookup_deadline.cancel();
  if (ec) co_return support::fail(http_err(ec == asio::error::operation_aborted ? "timed out" : ec.message()));

  if (!target->tls) {
    beast::tcp_stream stream(executor);
    stream.expires_after(options_.timeout);
    co_await stream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return support::fail(http_err(ec.message()));
    auto reply = co_await exchange(stream, req, options_.max_body);
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    co_return reply;
  }

  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_default_verify_paths(ec);
  if (ec) co_return support::fail(http_err("no system root certificates: " + ec.message()));
  ctx.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(executor, ctx);
  stream.set_verify_callback(asio::ssl::host_name_verification(target->host));
  if (!SSL_set_tlsext_host_name(stream.native_handle(), target->host.c_str())) {
    co_return support::fail(http_err("cannot set the TLS server name"));
  }
  beast::get_lowest_layer(stream).expires_after(options_.timeout);
  co_await beast::get_lowest_layer(stream).async_connect(endpoints,
                                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(http_err(ec.message()));
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return support::fail(http_err(ec.message()));
  auto reply = co_await exchange(stream, req, options_.max_body);
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
  co_return reply;
}

}  // namespace morva::relay
