#include "morva/crdt/url_subset.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <cstdint>
#include <vector>

#include "morva/crdt/text_units.h"

namespace morva::crdt {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool forbidden_host_code_point(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F) return true;
  switch (c) {
    case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']':
    case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(char c) { return forbidden_host_code_point(c) || c == '%'; }

// One IPv4 number: decimal, 0x hex or leading-zero octal; nothing when invalid.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    int d = radix == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return std::nullopt;
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull * 256) return std::nullopt;  // far beyond any valid part
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) { return split_all(s, "."); }

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

bool valid_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

bool valid_domain_to_ascii(const std::string& domain, std::string& ascii) {
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                           UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                       &status);
  if (idna == nullptr || U_FAILURE(status)) return false;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || n > static_cast<int32_t>(out.size())) return false;
  // The URL standard leaves hyphen placement and DNS lengths unchecked.
  const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                           UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if ((info.errors & ~ignored) != 0) return false;
  out.resize(static_cast<size_t>(n));
  ascii = std::move(out);
  return !ascii.empty();
}

bool valid_special_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']') return false;
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr addr{};
    return ::inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
  }
  std::string ascii;
  if (!valid_domain_to_ascii(percent_decode(host), ascii)) return false;
  for (char c : ascii) {
    if (forbidden_domain_code_point(c)) return false;
  }
  if (ends_in_number(ascii)) return valid_ipv4(ascii);
  return true;
}

bool valid_opaque_host(std::string_view host) {
  if (host.front() == '[') {
    if (host.back() != ']') return false;
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr addr{};
    return ::inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
  }
  for (char c : host) {
    if (c != '%' && forbidden_host_code_point(c)) return false;
  }
  return true;
}

bool valid_port(std::string_view port) {
  uint64_t v = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 65535) return false;
  }
  return true;
}

// Splits "userinfo@host:port" and checks the host part.
bool parse_authority(std::string_view authority, bool special, bool& has_host) {
  size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (at != std::string_view::npos && host_port.empty()) return false;
  std::string_view host = host_port;
  std::string_view port;
  size_t bracket = host_port.rfind(']');
  size_t colon = host_port.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  if (!valid_port(port)) return false;
  if (host.empty()) {
    if (special) return false;
    if (!port.empty()) return false;
    has_host = false;  // "scheme://" of a non-special URL: an empty host
    return true;
  }
  has_host = true;
  return special ? valid_special_host(host) : valid_opaque_host(host);
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  size_t i = 0;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  ParsedUrl url;
  for (char c : text.substr(0, i)) url.scheme += lower(c);
  std::string_view rest = text.substr(i + 1);
  const bool special = is_special(url.scheme);

  auto end_of_path = [](std::string_view s) {
    size_t q = s.find_first_of("?#");
    return q == std::string_view::npos ? s : s.substr(0, q);
  };

  if (special && url.scheme != "file") {
    // Any run of slashes (and backslashes) introduces the authority.
    size_t k = 0;
    while (k < rest.size() && (rest[k] == '/' || rest[k] == '\\')) ++k;
    rest = rest.substr(k);
    size_t end = rest.find_first_of("/\\?#");
    std::string_view authority = end == std::string_view::npos ? rest : rest.substr(0, end);
    if (!parse_authority(authority, true, url.has_host)) return std::nullopt;
    url.path = std::string(end_of_path(end == std::string_view::npos ? std::string_view() : rest.substr(end)));
    return url;
  }
  if (url.scheme == "file") {
    // Local files are refused by the link checks whatever their form.
    url.path = std::string(end_of_path(rest));
    return url;
  }
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = end == std::string_view::npos ? rest : rest.substr(0, end);
    if (!parse_authority(authority, false, url.has_host)) return std::nullopt;
    url.path = std::string(end_of_path(end == std::string_view::npos ? std::string_view() : rest.substr(end)));
    return url;
  }
  url.path = std::string(end_of_path(rest));
  return url;
}

}  // namespace morva::crdt
