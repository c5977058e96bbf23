#pragma once
// One HTTP/1.1 exchange with the relay: TLS with the system's root
// certificates for https, plain TCP only for loopback addresses. Each
// exchange opens its own connection, so no state is shared between calls.
//
// Everything the relay sends is bounded: the whole exchange has a
// deadline, the body has a size limit, and nothing from the address (which
// may carry a token in its query) appears in an error text.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "morva/error/error.h"

namespace morva::relay {

struct HttpOptions {
  // Deadline of the whole exchange, from name lookup to the last body byte.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Largest reply body accepted; a longer one is a transport failure.
  size_t max_body = size_t{1} << 20;
};

// A blob may be as large as a room snapshot.
inline constexpr size_t kMaxBlobBody = size_t{64} << 20;
// How much of a reply body an error text may quote.
inline constexpr size_t kErrorBodyCap = 512;

struct HttpReply {
  unsigned status = 0;
  std::string body;
};

// Where an address of the relay leads. `path` holds path and query as
// written.
struct RelayAddress {
  bool tls = false;
  std::string host;
  std::string port;
  std::string path;
};
// Splits an "https"/"http" address, or with `websocket` a "wss"/"ws" one;
// the plain scheme only to a loopback host.
error::Result<RelayAddress> split_relay_url(std::string_view url, bool websocket = false);

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {}) : options_(options) {}

  // Sends one request and reads the whole reply. A failure before the reply
  // is complete (address, connection, TLS, deadline, oversized body) is the
  // `Relay` error "http: " followed by its cause.
  boost::asio::awaitable<error::Result<HttpReply>> send(boost::beast::http::verb method,
                                                         std::string url, std::string body = {},
                                                         std::string content_type = {}) const;

  const HttpOptions& options() const { return options_; }

 private:
  HttpOptions options_;
};

// "403 Forbidden"; a code without a standard phrase is followed by
// "<unknown status code>".
std::string status_text(unsigned status);

// At most kErrorBodyCap bytes of `body`, cut on a character boundary, with
// "…" when something was left out.
std::string capped_body(std::string_view body);

// The relay error "http: " followed by the cause.
error::Error http_err(std::string_view cause);

}  // namespace morva::relay
