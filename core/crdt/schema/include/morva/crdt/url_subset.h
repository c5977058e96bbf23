#pragma once
// The part of WHATWG URL parsing that link validation needs: whether a text
// parses as an absolute URL (no base), its lower-cased scheme, whether it has
// a host, and its path. Special schemes get the full host check (IDNA via
// ICU's UTS #46 with the URL standard's options, forbidden code points,
// IPv4 and IPv6 forms, port range); other schemes keep an opaque path or an
// opaque host. Not a general URL library: nothing is serialised back.
#include <optional>
#include <string>
#include <string_view>

namespace morva::crdt {

struct ParsedUrl {
  std::string scheme;  // lower-case
  bool has_host = false;
  std::string path;    // opaque path, or the path after the authority
};

// Requires: `text` has no leading or trailing C0 control or space and no
// tab or line feed (link validation refuses those first).
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

}  // namespace morva::crdt
