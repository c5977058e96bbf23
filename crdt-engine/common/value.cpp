#include "sevo/common/value.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/fatal.h"
#include "sevo/common/utf8.h"

namespace sevo {

namespace {

template <class T>
support::Result<T, ValueCastError> take(auto& storage, ValueCastError error) {
  if (auto* p = std::get_if<T>(&storage)) return std::move(*p);
  return support::fail(error);
}

// Compact form indices; Binary comes last, unlike the declared order.
enum CompactTag : uint8_t {
  kNull = 0,
  kBool = 1,
  kDouble = 2,
  kI64 = 3,
  kString = 4,
  kList = 5,
  kMap = 6,
  kContainer = 7,
  kBinary = 8,
};

void write_str(support::Bytes& out, std::string_view s) {
  support::write_uleb(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

SevoError corrupt(const char* what) { return SevoError::decode_error(what); }

constexpr const char* kTruncated = "Hit the end of buffer, expected more data";

support::Result<std::string_view, SevoError> read_str(support::ByteReader& in) {
  auto len = in.uleb();
  if (!len) return support::fail(corrupt(kTruncated));
  if (*len > in.remaining()) return support::fail(corrupt(kTruncated));
  std::string_view s = support::as_chars(*in.take(static_cast<size_t>(*len)));
  if (!is_valid_utf8(s)) return support::fail(corrupt("invalid UTF-8 in a string of a SevoValue"));
  return s;
}

support::Result<SevoValue, SevoError> read_value(support::ByteReader& in, size_t depth) {
  auto tag = in.uleb();
  if (!tag) return support::fail(corrupt(kTruncated));
  switch (*tag) {
    case kNull:
      return SevoValue();
    case kBool: {
      auto b = in.u8();
      if (!b) return support::fail(corrupt(kTruncated));
      if (*b > 1) return support::fail(corrupt("invalid bool in a SevoValue"));
      return SevoValue(*b == 1);
    }
    case kDouble: {
      auto bits = in.le<uint64_t>();
      if (!bits) return support::fail(corrupt(kTruncated));
      return SevoValue(std::bit_cast<double>(*bits));
    }
    case kI64: {
      auto v = in.zigzag();
      if (!v) return support::fail(corrupt(kTruncated));
      return SevoValue(*v);
    }
    case kString: {
      auto s = read_str(in);
      if (!s) return support::fail(s.error());
      return SevoValue(*s);
    }
    case kBinary: {
      auto len = in.uleb();
      if (!len || *len > in.remaining()) return support::fail(corrupt(kTruncated));
      return SevoValue::binary(*in.take(static_cast<size_t>(*len)));
    }
    case kList:
    case kMap: {
      if (depth >= kMaxValueDepth) return support::fail(corrupt("a SevoValue nested too deeply"));
      auto count = in.uleb();
      // Every element takes at least one byte, every entry at least two.
      uint64_t min_size = *tag == kList ? 1 : 2;
      if (!count || *count > in.remaining() / min_size) return support::fail(corrupt(kTruncated));
      if (*tag == kList) {
        std::vector<SevoValue> list;
        support::bounded_reserve(list, *count);
        for (uint64_t i = 0; i < *count; ++i) {
          auto v = read_value(in, depth + 1);
          if (!v) return v;
          list.push_back(*std::move(v));
        }
        return SevoValue(std::move(list));
      }
      ValueMap map;
      map.reserve(static_cast<size_t>(std::min<uint64_t>(*count, support::kMaxReserve)));
      for (uint64_t i = 0; i < *count; ++i) {
        auto key = read_str(in);
        if (!key) return support::fail(key.error());
        auto v = read_value(in, depth + 1);
        if (!v) return v;
        map.insert_or_assign(std::string(*key), *std::move(v));
      }
      return SevoValue(std::move(map));
    }
    case kContainer: {
      auto id = ContainerID::read_compact(in);
      if (!id) return support::fail(id.error());
      return SevoValue(*std::move(id));
    }
    default:
      return support::fail(corrupt("invalid variant index, expected a SevoValue"));
  }
}

void hash_into(FxHasher& h, const SevoValue& v);

void hash_str(FxHasher& h, std::string_view s) {
  h.write_bytes(s.data(), s.size());
  h.write_u8(0xff);
}

void hash_into(FxHasher& h, const SevoValue& v) {
  h.write_u64(static_cast<uint64_t>(v.kind()));
  switch (v.kind()) {
    case SevoValue::Kind::Null:
      break;
    case SevoValue::Kind::Bool:
      h.write_u8(*v.as_bool() ? 1 : 0);
      break;
    case SevoValue::Kind::I64:
      h.write_u64(static_cast<uint64_t>(*v.as_i64()));
      break;
    case SevoValue::Kind::Double: {
      double d = *v.as_double();
      uint64_t bits = d != d ? 0x7FF8000000000000ULL : d == 0.0 ? 0 : std::bit_cast<uint64_t>(d);
      h.write_u64(bits);
      break;
    }
    case SevoValue::Kind::Binary: {
      const auto& b = v.as_binary()->get();
      h.write_u64(b.size());
      h.write_bytes(b.data(), b.size());
      break;
    }
    case SevoValue::Kind::String:
      hash_str(h, v.as_string()->get());
      break;
    case SevoValue::Kind::List: {
      const auto& list = v.as_list()->get();
      h.write_u64(list.size());
      for (const auto& e : list) hash_into(h, e);
      break;
    }
    case SevoValue::Kind::Map: {
      const auto& map = v.as_map()->get();
      std::vector<const ValueMap::value_type*> entries;
      entries.reserve(map.size());
      for (const auto& e : map) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](auto* a, auto* b) { return a->first < b->first; });
      h.write_u64(entries.size());
      for (const auto* e : entries) {
        hash_str(h, e->first);
        hash_into(h, e->second);
      }
      break;
    }
    case SevoValue::Kind::Container:
      h.write_u64(std::hash<ContainerID>{}(*v.as_container()));
      break;
  }
}

}  // namespace

SevoValue ContainerType::default_value() const {
  switch (kind_) {
    case Kind::Text:
      return SevoValue(std::string());
    case Kind::Map:
      return SevoValue(ValueMap());
    case Kind::List:
    case Kind::MovableList:
    case Kind::Tree:
      return SevoValue(std::vector<SevoValue>());
    case Kind::Counter:
      return SevoValue(0.0);
    case Kind::Unknown:
      break;
  }
  support::fatal("an unknown container type has no default value");
}

support::Result<ContainerID, ValueCastError> SevoValue::into_container() && {
  return take<ContainerID>(v_, "not a container");
}
support::Result<SevoStringValue, ValueCastError> SevoValue::into_string() && {
  return take<SevoStringValue>(v_, "not a string");
}
support::Result<SevoBinaryValue, ValueCastError> SevoValue::into_binary() && {
  return take<SevoBinaryValue>(v_, "not a binary");
}
support::Result<SevoListValue, ValueCastError> SevoValue::into_list() && {
  return take<SevoListValue>(v_, "not a list");
}
support::Result<SevoMapValue, ValueCastError> SevoValue::into_map() && {
  return take<SevoMapValue>(v_, "not a map");
}
support::Result<double, ValueCastError> SevoValue::into_double() && {
  return take<double>(v_, "not a double");
}
support::Result<bool, ValueCastError> SevoValue::into_bool() && {
  return take<bool>(v_, "not a bool");
}
support::Result<int32_t, ValueCastError> SevoValue::into_i32() && {
  const int64_t* i = as_i64();
  if (!i) return support::fail(ValueCastError("not a i32"));
  if (*i < INT32_MIN || *i > INT32_MAX)
    return support::fail(ValueCastError("i64 out of i32 range"));
  return static_cast<int32_t>(*i);
}

const SevoValue* SevoValue::get_by_key(std::string_view key) const {
  const SevoMapValue* map = as_map();
  if (!map) return nullptr;
  auto it = map->get().find(key);
  return it == map->get().end() ? nullptr : &it->second;
}

const SevoValue& SevoValue::operator[](std::string_view key) const {
  static const SevoValue kNullValue;
  const SevoValue* v = get_by_key(key);
  return v ? *v : kNullValue;
}

void SevoValue::visit_children(const std::function<void(const SevoValue&)>& visit) const {
  if (const auto* list = as_list()) {
    for (const auto& e : list->get()) visit(e);
  } else if (const auto* map = as_map()) {
    for (const auto& [key, value] : map->get()) visit(value);
  }
}

size_t SevoValue::get_depth() const {
  size_t max_depth = 0;
  std::vector<std::pair<const SevoValue*, size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    const SevoValue* value = stack.back().first;
    size_t depth = stack.back().second;
    stack.pop_back();
    if (value->kind() != Kind::List && value->kind() != Kind::Map) continue;
    max_depth = std::max(max_depth, depth + 1);
    value->visit_children(
        [&stack, depth](const SevoValue& child) { stack.emplace_back(&child, depth + 1); });
  }
  return max_depth;
}

bool operator==(const SevoValue& a, const SevoValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case SevoValue::Kind::Null:
      return true;
    case SevoValue::Kind::Bool:
      return *a.as_bool() == *b.as_bool();
    case SevoValue::Kind::I64:
      return *a.as_i64() == *b.as_i64();
    case SevoValue::Kind::Double: {
      double x = *a.as_double(), y = *b.as_double();
      return x == y || (x != x && y != y);
    }
    case SevoValue::Kind::Binary:
      return a.as_binary()->same_holder(*b.as_binary()) ||
             a.as_binary()->get() == b.as_binary()->get();
    case SevoValue::Kind::String:
      return a.as_string()->same_holder(*b.as_string()) ||
             a.as_string()->get() == b.as_string()->get();
    case SevoValue::Kind::List:
      return a.as_list()->same_holder(*b.as_list()) || a.as_list()->get() == b.as_list()->get();
    case SevoValue::Kind::Map: {
      if (a.as_map()->same_holder(*b.as_map())) return true;
      const ValueMap& x = a.as_map()->get();
      const ValueMap& y = b.as_map()->get();
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        auto it = y.find(key);
        if (it == y.end() || !(it->second == value)) return false;
      }
      return true;
    }
    case SevoValue::Kind::Container:
      return *a.as_container() == *b.as_container();
  }
  return false;
}

void SevoValue::write_compact(support::Bytes& out) const {
  switch (kind()) {
    case Kind::Null:
      out.push_back(kNull);
      break;
    case Kind::Bool:
      out.push_back(kBool);
      out.push_back(*as_bool() ? 1 : 0);
      break;
    case Kind::Double:
      out.push_back(kDouble);
      support::put_le<uint64_t>(out, std::bit_cast<uint64_t>(*as_double()));
      break;
    case Kind::I64:
      out.push_back(kI64);
      support::write_zigzag(out, *as_i64());
      break;
    case Kind::String:
      out.push_back(kString);
      write_str(out, as_string()->get());
      break;
    case Kind::List:
      out.push_back(kList);
      support::write_uleb(out, as_list()->get().size());
      for (const auto& e : as_list()->get()) e.write_compact(out);
      break;
    case Kind::Map:
      out.push_back(kMap);
      support::write_uleb(out, as_map()->get().size());
      for (const auto& [key, value] : as_map()->get()) {
        write_str(out, key);
        value.write_compact(out);
      }
      break;
    case Kind::Container:
      out.push_back(kContainer);
      as_container()->write_compact(out);
      break;
    case Kind::Binary:
      out.push_back(kBinary);
      support::write_uleb(out, as_binary()->get().size());
      out.insert(out.end(), as_binary()->get().begin(), as_binary()->get().end());
      break;
  }
}

support::Bytes SevoValue::to_compact_bytes() const {
  support::Bytes out;
  write_compact(out);
  return out;
}

support::Result<SevoValue, SevoError> SevoValue::read_compact(support::ByteReader& in) {
  return read_value(in, 0);
}

support::Result<SevoValue, SevoError> SevoValue::from_compact_bytes(support::ByteView bytes) {
  support::ByteReader in(bytes);
  auto v = read_value(in, 0);
  if (v && !in.at_end()) return support::fail(corrupt("trailing bytes after a SevoValue"));
  return v;
}

}  // namespace sevo

size_t std::hash<sevo::SevoValue>::operator()(const sevo::SevoValue& v) const {
  sevo::FxHasher h;
  sevo::hash_into(h, v);
  return static_cast<size_t>(h.finish());
}
