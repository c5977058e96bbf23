#include "morva/relay/client/endpoint.h"

#include <boost/url/parse.hpp>

#include <cstdlib>

#include "support/utf8.h"

namespace morva::relay {

namespace {

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ipv4_loopback(std::string_view host) {
  // Four decimal parts of at most three digits, each up to 255, first 127.
  int parts = 0;
  size_t i = 0;
  int first = -1;
  while (i <= host.size()) {
    size_t j = i;
    int value = 0;
    while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3) {
      value = value * 10 + (host[j] - '0');
      ++j;
    }
    if (j == i || value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (j == host.size()) break;
    if (host[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4 && first == 127;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
std::optional<std::array<uint8_t, N>> hex_exact(std::string_view text) {
  if (text.size() != 2 * N) return std::nullopt;
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

bool base_is_local(std::string_view base) {
  auto url = boost::urls::parse_uri(base);
  if (!url || !url->has_authority() || !path_follows_authority(*url)) return false;
  std::string host(url->encoded_host());
  if (host.empty()) return false;
  return is_loopback_host(host);
}

}  // namespace

bool path_follows_authority(const boost::urls::url_view& url) {
  // Boost.URL 1.81 reads "http://127.0.0.1.evil.com" as host 127.0.0.1 with
  // the path ".evil.com"; after an authority a path must start with "/".
  std::string_view path = url.encoded_path();
  return path.empty() || path.front() == '/';
}

bool is_loopback_host(std::string_view host) {
  if (to_lower_ascii(host) == "localhost") return true;
  size_t b = 0, e = host.size();
  while (b < e && (host[b] == '[' || host[b] == ']')) ++b;
  while (e > b && (host[e - 1] == '[' || host[e - 1] == ']')) --e;
  std::string_view bare = host.substr(b, e - b);
  if (bare == "::1") return true;
  auto v6 = boost::urls::parse_ipv6_address(bare);
  if (v6 && v6->is_loopback()) return true;
  return is_ipv4_loopback(bare);
}

std::string relay_http_base() { return relay_http_base({}); }

std::string relay_http_base(std::string_view configured) {
  std::string base(kDefaultRelayBase);
  if (!configured.empty()) {
    base = configured;
  } else if (const char* env = std::getenv("MORVA_RELAY_URL"); env != nullptr && support::is_utf8(env)) {
    base = env;
  }
  if (std::getenv("MORVA_DISABLE_KEYCHAIN") != nullptr && !base_is_local(base)) {
    base = std::string(kDiscardBase);
  }
  return base;
}

std::string relay_ws_base(std::string_view http_base) {
  if (http_base.starts_with("https")) return "wss" + std::string(http_base.substr(5));
  if (http_base.starts_with("http")) return "ws" + std::string(http_base.substr(4));
  return std::string(http_base);
}

std::string vault_room_id(std::string_view vault_id) { return "vault:" + std::string(vault_id); }

error::Result<crypto::Key> hex_to_key32(std::string_view text) {
  auto bytes = hex_exact<32>(text);
  if (!bytes) return support::fail(error::Error::relay("bad hex key"));
  return crypto::Key(*bytes);
}

std::optional<std::array<uint8_t, 32>> hex_to_bytes32(std::string_view text) { return hex_exact<32>(text); }
std::optional<std::array<uint8_t, 64>> hex_to_bytes64(std::string_view text) { return hex_exact<64>(text); }

bool same_hex(std::string_view a, std::string_view b) { return to_lower_ascii(a) == to_lower_ascii(b); }

}  // namespace morva::relay
