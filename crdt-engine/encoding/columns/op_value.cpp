#include "sevo/encoding/op_value.h"

#include <bit>
#include <cmath>
#include <limits>

#include "sevo/common/utf8.h"

namespace sevo {
namespace {

using support::ByteReader;
using support::Bytes;
using support::ByteView;
using support::Result;

enum Tag : uint8_t { kNull, kTrue, kFalse, kI64, kDouble, kString, kBinary, kList, kMap, kContainer };

auto corrupt() { return support::fail(SevoError::decode_data_corruption_error()); }

Counter saturating_add(Counter c, uint64_t i) {
  int64_t v = static_cast<int64_t>(c) + static_cast<int64_t>(std::min<uint64_t>(i, INT32_MAX));
  return static_cast<Counter>(std::min<int64_t>(v, INT32_MAX));
}

Result<ByteView, SevoError> read_len_bytes(ByteReader& r) {
  auto len = read_uleb128(r);
  if (!len) return support::fail(len.error());
  if (*len > r.remaining()) return corrupt();
  return *r.take(static_cast<size_t>(*len));
}

Result<std::string_view, SevoError> read_str(ByteReader& r) {
  auto b = read_len_bytes(r);
  if (!b) return support::fail(b.error());
  std::string_view s = support::as_chars(*b);
  if (!is_valid_utf8(s)) return corrupt();
  return s;
}

Result<double, SevoError> read_double(ByteReader& r) {
  auto v = r.be<uint64_t>();
  if (!v) return corrupt();
  return std::bit_cast<double>(*v);
}

Result<uint64_t, SevoError> read_count(ByteReader& r) {
  auto n = read_uleb128(r);
  if (!n) return support::fail(n.error());
  if (*n > kMaxValueCollection) return corrupt();
  return *n;
}

// A value that is not a list or map; `tag` was already taken.
Result<SevoValue, SevoError> read_scalar(uint8_t tag, ByteReader& r, PeerID peer, Counter counter) {
  switch (tag) {
    case kNull: return SevoValue();
    case kTrue: return SevoValue(true);
    case kFalse: return SevoValue(false);
    case kI64: {
      auto v = read_sleb(r);
      if (!v) return support::fail(v.error());
      return SevoValue(*v);
    }
    case kDouble: {
      auto v = read_double(r);
      if (!v) return support::fail(v.error());
      return SevoValue(*v);
    }
    case kString: {
      auto s = read_str(r);
      if (!s) return support::fail(s.error());
      return SevoValue(*s);
    }
    case kBinary: {
      auto b = read_len_bytes(r);
      if (!b) return support::fail(b.error());
      return SevoValue::binary(*b);
    }
    case kContainer: {
      auto t = r.u8();
      if (!t) return corrupt();
      return SevoValue(ContainerID::normal(peer, counter, ContainerType::from_byte(*t)));
    }
    default: return corrupt();
  }
}

// An open list or map of the nested reader.
struct Open {
  bool is_map = false;
  uint64_t left = 0;
  uint64_t key_in_parent = 0;  // the entry key when the parent is a map
  std::vector<SevoValue> list;
  ValueMap map;
};

}  // namespace

OpValueCode op_value_kind_from_code(uint8_t code) {
  uint8_t c = code & 0x7F;
  if (c <= 16) return OpValueCode{static_cast<OpValueKind>(c), c};
  return OpValueCode{OpValueKind::Future, c};
}

void write_sleb(Bytes& out, int64_t v) {
  for (;;) {
    if (v >= -64 && v <= 63) {
      out.push_back(static_cast<uint8_t>(v & 0x7F));
      return;
    }
    out.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
    v >>= 7;
  }
}

Result<int64_t, SevoError> read_sleb(ByteReader& r) {
  uint64_t v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    auto b = r.u8();
    if (!b) return corrupt();
    uint64_t part = *b & 0x7F;
    if (shift == 63 && part != 0 && part != 0x7F) return corrupt();
    if (shift < 64) v |= part << shift;
    if ((*b & 0x80) == 0) {
      if (shift + 7 < 64 && (*b & 0x40)) v |= ~uint64_t{0} << (shift + 7);
      return static_cast<int64_t>(v);
    }
  }
  return corrupt();
}

Result<uint64_t, SevoError> read_uleb128(ByteReader& r) {
  auto v = r.uleb();
  if (!v) return corrupt();
  return *v;
}

void write_double_be(Bytes& out, double v) { support::put_be<uint64_t>(out, std::bit_cast<uint64_t>(v)); }

size_t write_value(Bytes& out, const SevoValue& value, ValueEncodeRegister& registers) {
  size_t before = out.size();
  switch (value.kind()) {
    case SevoValue::Kind::Null: out.push_back(kNull); break;
    case SevoValue::Kind::Bool: out.push_back(*value.as_bool() ? kTrue : kFalse); break;
    case SevoValue::Kind::I64:
      out.push_back(kI64);
      write_sleb(out, *value.as_i64());
      break;
    case SevoValue::Kind::Double:
      out.push_back(kDouble);
      write_double_be(out, *value.as_double());
      break;
    case SevoValue::Kind::String: {
      const std::string& s = value.as_string()->get();
      out.push_back(kString);
      support::write_uleb(out, s.size());
      out.insert(out.end(), s.begin(), s.end());
      break;
    }
    case SevoValue::Kind::Binary: {
      const Bytes& b = value.as_binary()->get();
      out.push_back(kBinary);
      support::write_uleb(out, b.size());
      out.insert(out.end(), b.begin(), b.end());
      break;
    }
    case SevoValue::Kind::List:
      out.push_back(kList);
      support::write_uleb(out, value.as_list()->get().size());
      for (const SevoValue& item : value.as_list()->get()) write_value(out, item, registers);
      break;
    case SevoValue::Kind::Map:
      out.push_back(kMap);
      support::write_uleb(out, value.as_map()->get().size());
      for (const auto& [key, item] : value.as_map()->get()) {
        support::write_uleb(out, registers.key_index(key));
        write_value(out, item, registers);
      }
      break;
    case SevoValue::Kind::Container:
      out.push_back(kContainer);
      out.push_back(value.as_container()->container_type().to_byte());
      break;
  }
  return out.size() - before;
}

Result<SevoValue, SevoError> read_nested_value(ByteReader& r, const std::vector<InternalString>& keys, PeerID peer,
                                               Counter counter) {
  std::vector<Open> stack;
  for (;;) {
    uint64_t key_idx = 0;
    if (!stack.empty() && stack.back().is_map) {
      auto k = read_uleb128(r);
      if (!k) return support::fail(k.error());
      key_idx = *k;
    }
    auto tag = r.u8();
    if (!tag) return corrupt();
    SevoValue done;
    if (*tag == kList || *tag == kMap) {
      auto n = read_count(r);
      if (!n) return support::fail(n.error());
      Open open;
      open.is_map = *tag == kMap;
      open.left = *n;
      open.key_in_parent = key_idx;
      if (*n > 0) {
        // Values this deep cannot be used or released without deep recursion elsewhere.
        if (stack.size() >= kMaxValueDepth) return corrupt();
        if (!open.is_map) support::bounded_reserve(open.list, *n);
        stack.push_back(std::move(open));
        continue;
      }
      done = open.is_map ? SevoValue(ValueMap{}) : SevoValue(std::vector<SevoValue>{});
    } else {
      auto v = read_scalar(*tag, r, peer, counter);
      if (!v) return support::fail(v.error());
      done = std::move(*v);
    }
    // Place the finished value, closing every container it completes.
    for (;;) {
      if (stack.empty()) return done;
      Open& top = stack.back();
      if (top.is_map) {
        if (key_idx >= keys.size()) return corrupt();
        top.map.insert_or_assign(std::string(keys[key_idx].as_str()), std::move(done));
      } else {
        top.list.push_back(std::move(done));
      }
      if (--top.left > 0) break;
      done = top.is_map ? SevoValue(std::move(top.map)) : SevoValue(std::move(top.list));
      key_idx = top.key_in_parent;
      stack.pop_back();
    }
  }
}

Result<SevoValue, SevoError> read_value(ByteReader& r, const std::vector<InternalString>& keys, PeerID peer,
                                        Counter counter) {
  auto tag = r.u8();
  if (!tag) return corrupt();
  if (*tag == kList) {
    auto n = read_count(r);
    if (!n) return support::fail(n.error());
    std::vector<SevoValue> items;
    support::bounded_reserve(items, *n);
    for (uint64_t i = 0; i < *n; ++i) {
      auto v = read_nested_value(r, keys, peer, saturating_add(counter, i));
      if (!v) return support::fail(v.error());
      items.push_back(std::move(*v));
    }
    return SevoValue(std::move(items));
  }
  if (*tag == kMap) {
    auto n = read_count(r);
    if (!n) return support::fail(n.error());
    ValueMap map;
    for (uint64_t i = 0; i < *n; ++i) {
      auto k = read_uleb128(r);
      if (!k) return support::fail(k.error());
      if (*k >= keys.size()) return corrupt();
      auto v = read_nested_value(r, keys, peer, counter);
      if (!v) return support::fail(v.error());
      map.insert_or_assign(std::string(keys[*k].as_str()), std::move(*v));
    }
    return SevoValue(std::move(map));
  }
  return read_scalar(*tag, r, peer, counter);
}

Result<OpValue, SevoError> read_op_value(OpValueCode kind, ByteReader& r, const std::vector<InternalString>& keys,
                                         PeerID peer, Counter counter) {
  auto uleb = [&r] { return read_uleb128(r); };
  switch (kind.kind) {
    case OpValueKind::Null:
    case OpValueKind::True:
    case OpValueKind::False:
    case OpValueKind::DeleteOnce:
    case OpValueKind::DeleteSeq: return OpValue(NoPayload{kind.kind});
    case OpValueKind::I64: {
      auto v = read_sleb(r);
      if (!v) return support::fail(v.error());
      return OpValue(*v);
    }
    case OpValueKind::DeltaInt: {
      auto v = read_sleb(r);
      if (!v) return support::fail(v.error());
      return OpValue(static_cast<int32_t>(static_cast<uint32_t>(*v)));
    }
    case OpValueKind::F64: {
      auto v = read_double(r);
      if (!v) return support::fail(v.error());
      return OpValue(*v);
    }
    case OpValueKind::Str: {
      auto s = read_str(r);
      if (!s) return support::fail(s.error());
      return OpValue(*s);
    }
    case OpValueKind::Binary: {
      auto b = read_len_bytes(r);
      if (!b) return support::fail(b.error());
      return OpValue(*b);
    }
    case OpValueKind::Future: {
      auto b = read_len_bytes(r);
      if (!b) return support::fail(b.error());
      return OpValue(FutureValue{kind.code, *b});
    }
    case OpValueKind::ContainerIdx: {
      auto v = uleb();
      if (!v) return support::fail(v.error());
      return OpValue(*v);
    }
    case OpValueKind::SevoValue: {
      auto v = read_value(r, keys, peer, counter);
      if (!v) return support::fail(v.error());
      return OpValue(std::move(*v));
    }
    case OpValueKind::MarkStart: {
      auto info = r.u8();
      if (!info) return corrupt();
      auto len = uleb();
      if (!len) return support::fail(len.error());
      auto key = uleb();
      if (!key) return support::fail(key.error());
      auto value = read_value(r, keys, peer, counter);
      if (!value) return support::fail(value.error());
      if (*key >= keys.size()) return corrupt();
      return OpValue(MarkStartValue{static_cast<uint32_t>(*len), keys[*key], std::move(*value), *info});
    }
    case OpValueKind::TreeMove: {
      EncodedTreeMove m;
      auto target = uleb();
      if (!target) return support::fail(target.error());
      auto null_byte = r.u8();
      if (!null_byte) return corrupt();
      auto position = uleb();
      if (!position) return support::fail(position.error());
      m.target_idx = *target;
      m.is_parent_null = *null_byte != 0;
      m.position = *position;
      if (!m.is_parent_null) {
        auto parent = uleb();
        if (!parent) return support::fail(parent.error());
        m.parent_idx = *parent;
      }
      return OpValue(m);
    }
    case OpValueKind::ListMove: {
      uint64_t f[3];
      for (uint64_t& x : f) {
        auto v = uleb();
        if (!v) return support::fail(v.error());
        x = *v;
      }
      return OpValue(ListMoveValue{static_cast<uint32_t>(f[0]), f[1], static_cast<uint32_t>(f[2])});
    }
    case OpValueKind::ListSet: {
      auto peer_idx = uleb();
      if (!peer_idx) return support::fail(peer_idx.error());
      auto lamport = uleb();
      if (!lamport) return support::fail(lamport.error());
      auto value = read_value(r, keys, peer, counter);
      if (!value) return support::fail(value.error());
      return OpValue(ListSetValue{*peer_idx, static_cast<uint32_t>(*lamport), std::move(*value)});
    }
    case OpValueKind::RawTreeMove: {
      RawTreeMove m;
      uint64_t f[3];
      for (uint64_t& x : f) {
        auto v = uleb();
        if (!v) return support::fail(v.error());
        x = *v;
      }
      m.subject_peer_idx = f[0];
      m.subject_cnt = static_cast<Counter>(static_cast<uint32_t>(f[1]));
      m.position_idx = f[2];
      auto null_byte = r.u8();
      if (!null_byte) return corrupt();
      m.is_parent_null = *null_byte != 0;
      if (!m.is_parent_null) {
        auto pi = uleb();
        if (!pi) return support::fail(pi.error());
        auto pc = uleb();
        if (!pc) return support::fail(pc.error());
        m.parent_peer_idx = *pi;
        m.parent_cnt = static_cast<Counter>(static_cast<uint32_t>(*pc));
      }
      return OpValue(m);
    }
  }
  return corrupt();
}

void write_raw_tree_move(Bytes& out, const RawTreeMove& m) {
  support::write_uleb(out, m.subject_peer_idx);
  support::write_uleb(out, static_cast<uint64_t>(static_cast<int64_t>(m.subject_cnt)));
  support::write_uleb(out, m.position_idx);
  out.push_back(m.is_parent_null ? 1 : 0);
  if (!m.is_parent_null) {
    support::write_uleb(out, m.parent_peer_idx);
    support::write_uleb(out, static_cast<uint64_t>(static_cast<int64_t>(m.parent_cnt)));
  }
}

void write_list_move(Bytes& out, const ListMoveValue& m) {
  support::write_uleb(out, m.from);
  support::write_uleb(out, m.from_idx);
  support::write_uleb(out, m.lamport);
}

bool counter_increment_fits_i64(double x) {
  double a = std::fabs(x);
  if (!(a <= 134'217'727.0 + 1.0)) return false;  // NaN, infinities and large values
  double whole = std::trunc(a);
  return whole <= 134'217'727.0 && (a - whole) < std::numeric_limits<double>::epsilon();
}

}  // namespace sevo
