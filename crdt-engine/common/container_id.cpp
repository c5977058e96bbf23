#include "sevo/common/container_id.h"

#include <charconv>

#include "sevo/common/fx_hash.h"
#include "support/fatal.h"
#include "sevo/common/utf8.h"

namespace sevo {

namespace {

constexpr uint8_t kCodeOfKind[] = {2, 0, 1,
                                   4, 3, 5};  // Text, Map, List, MovableList, Tree, Counter
constexpr ContainerType kTypeOfCode[] = {ContainerType::Map,         ContainerType::List,
                                         ContainerType::Text,        ContainerType::Tree,
                                         ContainerType::MovableList, ContainerType::Counter};
constexpr ContainerType kTypeOfIndex[] = {ContainerType::Text, ContainerType::Map,
                                          ContainerType::List, ContainerType::MovableList,
                                          ContainerType::Tree, ContainerType::Counter};
constexpr const char* kNames[] = {"Text", "Map", "List", "MovableList", "Tree", "Counter"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Decimal unsigned 8-bit number with an optional leading "+".
std::optional<uint8_t> parse_u8(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  uint8_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// ---- Mergeable names ----

constexpr std::string_view kDigits36 = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string base36(uint64_t v) {
  if (v == 0) return "0";
  std::string out;
  while (v) {
    out.insert(out.begin(), kDigits36[v % 36]);
    v /= 36;
  }
  return out;
}

std::optional<uint64_t> parse_base36(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    size_t d = kDigits36.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    if (v > (UINT64_MAX - d) / 36) return std::nullopt;
    v = v * 36 + d;
  }
  return v;
}

std::optional<Counter> parse_base36_counter(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  auto magnitude = parse_base36(s);
  if (!magnitude) return std::nullopt;
  if (negative) {
    if (*magnitude == 0 || *magnitude > 2147483648ULL) return std::nullopt;
    return static_cast<Counter>(-static_cast<int64_t>(*magnitude));
  }
  if (*magnitude > 2147483647ULL) return std::nullopt;
  return static_cast<Counter>(*magnitude);
}

std::string escape_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '>':
        out += "\\>";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\s";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '/' || c == '\0') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '0':
        out += '\0';
        break;
      case '>':
        out += '>';
        break;
      case 's':
        out += '/';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Checks escapes and forbidden characters; `allowed` lists the characters that
// may follow "\".
bool escaped_text_ok(std::string_view s, std::string_view allowed) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '/' || c == '\0') return false;
    if (c == '\\') {
      if (++i == s.size() || allowed.find(s[i]) == std::string_view::npos) return false;
    }
  }
  return true;
}

// Position of the first (or last) ">" not preceded by an escaping "\".
std::optional<size_t> unescaped_gt(std::string_view s, bool last) {
  std::optional<size_t> found;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '>') {
      found = i;
      if (!last) return found;
    }
  }
  return found;
}

// "@<peer>:<counter>" in base 36.
std::optional<std::pair<PeerID, Counter>> parse_normal_parent(std::string_view s) {
  if (s.empty() || s.front() != '@') return std::nullopt;
  s.remove_prefix(1);
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto peer = parse_base36(s.substr(0, colon));
  auto counter = parse_base36_counter(s.substr(colon + 1));
  if (!peer || !counter) return std::nullopt;
  return std::pair{*peer, *counter};
}

bool mergeable_path_ok(std::string_view path) {
  auto gt = unescaped_gt(path, false);
  if (!gt || *gt == 0) return false;
  std::string_view parent = path.substr(0, *gt);
  std::string_view key = path.substr(*gt + 1);
  bool parent_ok;
  if (parent.front() == '@') {
    parent_ok = parse_normal_parent(parent).has_value();
  } else if (parent.front() == '$') {
    std::string_view name = parent.substr(1);
    parent_ok =
        !name.empty() && !starts_with(name, kMergeablePrefix) && escaped_text_ok(name, ">\\");
  } else {
    parent_ok = false;
  }
  // Unescaped ">" in the key path separates nested keys and is allowed.
  return parent_ok && escaped_text_ok(key, ">\\s0");
}

bool has_mergeable_name(const ContainerID& id) {
  if (!id.is_root()) return false;
  std::string_view name = id.name().as_str();
  return name.size() > 4 && starts_with(name, kMergeablePrefix) &&
         mergeable_path_ok(name.substr(kMergeablePrefix.size()));
}

SevoError decode_failed() { return SevoError::decode_error("Decode container id failed"); }

}  // namespace

// ---- ContainerType ----

uint8_t ContainerType::to_byte() const {
  return kind_ == Kind::Unknown ? code_ : kCodeOfKind[static_cast<int>(kind_)];
}

ContainerType ContainerType::from_byte(uint8_t code) {
  return code <= 5 ? kTypeOfCode[code] : unknown(code);
}

uint8_t ContainerType::declared_index() const {
  return kind_ == Kind::Unknown ? code_ : static_cast<uint8_t>(kind_);
}

ContainerType ContainerType::from_declared_index(uint8_t index) {
  return index <= 5 ? kTypeOfIndex[index] : unknown(index);
}

std::string ContainerType::to_string() const {
  if (kind_ == Kind::Unknown) return "Unknown(" + std::to_string(code_) + ")";
  return kNames[static_cast<int>(kind_)];
}

support::Result<ContainerType, SevoError> ContainerType::parse(std::string_view text) {
  static constexpr std::pair<std::string_view, ContainerType> kExact[] = {
      {"Map", Map},
      {"map", Map},
      {"List", List},
      {"list", List},
      {"Text", Text},
      {"text", Text},
      {"Tree", Tree},
      {"tree", Tree},
      {"Counter", Counter},
      {"counter", Counter},
      {"MovableList", MovableList},
      {"movableList", MovableList}};
  for (const auto& [name, type] : kExact) {
    if (text == name) return type;
  }
  if (!text.empty() && text.back() == ')') {
    size_t open = text.find('(');
    if (open == std::string_view::npos) {
      return support::fail(
          SevoError::decode_error("Invalid container type string \"" + std::string(text) + "\""));
    }
    if (auto code = parse_u8(text.substr(open + 1, text.size() - open - 2)))
      return from_byte(*code);
  }
  return support::fail(
      SevoError::decode_error("Unknown container type \"" + std::string(text) +
                              "\". The valid options are Map|List|Text|Tree|MovableList."));
}

std::ostream& operator<<(std::ostream& os, ContainerType t) { return os << t.to_string(); }

// ---- ContainerID ----

ContainerID ContainerID::root(InternalString name, ContainerType type) {
  ContainerID id;
  id.root_ = true;
  id.type_ = type;
  id.name_ = std::move(name);
  return id;
}

ContainerID ContainerID::normal(PeerID peer, Counter counter, ContainerType type) {
  ContainerID id;
  id.type_ = type;
  id.peer_ = peer;
  id.counter_ = counter;
  return id;
}

std::string ContainerID::to_string() const {
  if (root_) return "cid:root-" + std::string(name_.as_str()) + ":" + type_.to_string();
  return "cid:" + id().to_string() + ":" + type_.to_string();
}

std::string ContainerID::debug() const {
  if (root_) return "Root(" + debug_quote(name_.as_str()) + " " + type_.to_string() + ")";
  return "Normal(" + type_.to_string() + " " + id().to_string() + ")";
}

std::optional<ContainerID> ContainerID::parse(std::string_view text) {
  if (!starts_with(text, "cid:")) return std::nullopt;
  std::string_view rest = text.substr(4);
  if (rest.size() >= 5 && starts_with(rest, "root-")) {
    std::string_view remainder = rest.substr(5);
    size_t colon = remainder.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto type = ContainerType::parse(remainder.substr(colon + 1));
    if (!type) return std::nullopt;
    return root(InternalString(remainder.substr(0, colon)), *type);
  }
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos)
    return std::nullopt;
  auto id = ID::parse(rest.substr(0, colon));
  auto type = ContainerType::parse(rest.substr(colon + 1));
  if (!id || !type) return std::nullopt;
  return normal(*id, *type);
}

support::Bytes ContainerID::to_bytes() const {
  support::Bytes out;
  if (root_) {
    std::string_view name = name_.as_str();
    out.reserve(1 + support::uleb_size(name.size()) + name.size());
    out.push_back(static_cast<uint8_t>(type_.to_byte() | 0x80));
    support::write_uleb(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
  } else {
    out.reserve(13);
    out.push_back(static_cast<uint8_t>(type_.to_byte() & 0x7F));
    support::put_le<uint64_t>(out, peer_);
    support::put_le<uint32_t>(out, static_cast<uint32_t>(counter_));
  }
  return out;
}

support::Result<ContainerID, SevoError> ContainerID::try_from_bytes(support::ByteView bytes) {
  if (bytes.empty()) return support::fail(decode_failed());
  ContainerType type = ContainerType::from_byte(bytes[0] & 0x7F);
  if (bytes[0] & 0x80) {
    support::ByteReader in(bytes.subspan(1));
    auto len = in.uleb();
    if (!len || *len != in.remaining()) return support::fail(decode_failed());
    std::string_view name = support::as_chars(in.rest());
    if (!is_valid_utf8(name)) return support::fail(decode_failed());
    return root(InternalString(name), type);
  }
  if (bytes.size() != 13) return support::fail(decode_failed());
  return normal(support::get_le<uint64_t>(bytes.data() + 1),
                static_cast<Counter>(support::get_le<uint32_t>(bytes.data() + 9)), type);
}

ContainerID ContainerID::from_bytes(support::ByteView bytes) {
  auto id = try_from_bytes(bytes);
  if (!id) support::fatal("ContainerID::from_bytes: " + id.error().message());
  return *std::move(id);
}

std::string ContainerID::to_sevo_value_string() const {
  return std::string(kContainerValuePrefix) + to_string();
}

std::optional<ContainerID> ContainerID::try_from_sevo_value_string(std::string_view text) {
  if (!starts_with(text, kContainerValuePrefix)) return std::nullopt;
  return parse(text.substr(kContainerValuePrefix.size()));
}

void ContainerID::write_compact(support::Bytes& out) const {
  if (root_) {
    support::write_uleb(out, 0);
    std::string_view name = name_.as_str();
    support::write_uleb(out, name.size());
    out.insert(out.end(), name.begin(), name.end());
  } else {
    support::write_uleb(out, 1);
    support::write_uleb(out, peer_);
    support::write_zigzag(out, counter_);
  }
  out.push_back(type_.declared_index());
}

support::Result<ContainerID, SevoError> ContainerID::read_compact(support::ByteReader& in) {
  auto bad = [](const char* expected) {
    return support::fail(
        SevoError::decode_error(std::string("invalid compact data, expected ") + expected));
  };
  auto variant = in.uleb();
  if (!variant || *variant > 1) return bad("enum ContainerID");
  if (*variant == 0) {
    auto len = in.uleb();
    if (!len || *len > in.remaining()) return bad("struct variant ContainerID::Root");
    std::string_view name = support::as_chars(*in.take(static_cast<size_t>(*len)));
    if (!is_valid_utf8(name)) return bad("struct variant ContainerID::Root");
    auto type = in.u8();
    if (!type) return bad("enum ContainerTypeSerdeRepr");
    return root(InternalString(name), ContainerType::from_declared_index(*type));
  }
  auto peer = in.uleb();
  auto counter = peer ? in.zigzag() : support::Result<int64_t, support::ReadError>(0);
  if (!peer || !counter || *counter < INT32_MIN || *counter > INT32_MAX) {
    return bad("struct variant ContainerID::Normal");
  }
  auto type = in.u8();
  if (!type) return bad("enum ContainerTypeSerdeRepr");
  return normal(*peer, static_cast<Counter>(*counter), ContainerType::from_declared_index(*type));
}

ContainerID ContainerID::new_mergeable(const ContainerID& parent, std::string_view key,
                                       ContainerType child) {
  if (parent.type_ != ContainerType::Map) support::fatal("mergeable child parent must be a map");
  std::string name(kMergeablePrefix);
  if (parent.is_normal()) {
    name += "@" + base36(parent.peer_) + ":";
    if (parent.counter_ < 0) {
      name += "-" + base36(static_cast<uint64_t>(-static_cast<int64_t>(parent.counter_)));
    } else {
      name += base36(static_cast<uint64_t>(parent.counter_));
    }
  } else if (has_mergeable_name(parent)) {
    name += parent.name_.as_str().substr(kMergeablePrefix.size());
  } else {
    name += "$" + escape_name(parent.name_.as_str());
  }
  name += ">" + escape_name(key);
  return root(InternalString(name), child);
}

bool ContainerID::is_mergeable() const { return has_mergeable_name(*this); }

std::optional<ContainerID::Mergeable> ContainerID::parse_mergeable() const {
  if (!has_mergeable_name(*this)) return std::nullopt;
  std::string_view path = name_.as_str().substr(kMergeablePrefix.size());
  auto gt = unescaped_gt(path, true);
  if (!gt) return std::nullopt;
  auto key = unescape_name(path.substr(*gt + 1));
  if (!key) return std::nullopt;
  std::string_view parent_path = path.substr(0, *gt);
  if (unescaped_gt(parent_path, false)) {
    return Mergeable{root(InternalString(std::string(kMergeablePrefix) + std::string(parent_path)),
                          ContainerType::Map),
                     std::move(*key), type_};
  }
  auto parent = unescape_name(parent_path);
  if (!parent || parent->empty()) return std::nullopt;
  if (parent->front() == '@') {
    auto normal_parent = parse_normal_parent(*parent);
    if (!normal_parent) return std::nullopt;
    return Mergeable{normal(normal_parent->first, normal_parent->second, ContainerType::Map),
                     std::move(*key), type_};
  }
  if (parent->front() == '$') {
    std::string_view name = std::string_view(*parent).substr(1);
    if (name.empty() || starts_with(name, kMergeablePrefix) ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    return Mergeable{root(InternalString(name), ContainerType::Map), std::move(*key), type_};
  }
  return std::nullopt;
}

bool operator==(const ContainerID& a, const ContainerID& b) {
  if (a.root_ != b.root_ || a.type_ != b.type_) return false;
  if (a.root_) return a.name_ == b.name_;
  return a.peer_ == b.peer_ && a.counter_ == b.counter_;
}

std::strong_ordering operator<=>(const ContainerID& a, const ContainerID& b) {
  // Roots before normal ids, then by fields in declaration order.
  if (a.root_ != b.root_)
    return a.root_ ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.root_) {
    if (auto c = a.name_ <=> b.name_; c != 0) return c;
    return a.type_ <=> b.type_;
  }
  if (auto c = a.peer_ <=> b.peer_; c != 0) return c;
  if (auto c = a.counter_ <=> b.counter_; c != 0) return c;
  return a.type_ <=> b.type_;
}

std::ostream& operator<<(std::ostream& os, const ContainerID& id) { return os << id.to_string(); }

bool check_root_container_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() > 4 && starts_with(name, kMergeablePrefix)) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace sevo

size_t std::hash<sevo::ContainerID>::operator()(const sevo::ContainerID& id) const {
  sevo::FxHasher h;
  h.write_u8(id.is_root() ? 0 : 1);
  if (id.is_root()) {
    h.write_bytes(id.name().as_str().data(), id.name().size());
    h.write_u8(0xff);
  } else {
    h.write_u64(id.peer());
    h.write_u64(static_cast<uint32_t>(id.counter()));
  }
  h.write_u8(id.container_type().declared_index());
  h.write_u8(static_cast<uint8_t>(id.container_type().kind()));
  return static_cast<size_t>(h.finish());
}
