#include "sevo/changes/arena.h"

#include <algorithm>
#include <cstring>

#include "sevo/common/utf8.h"
#include "sevo/changes/change.h"
#include "sevo/changes/utf8_walk.h"
#include "support/fatal.h"

namespace sevo {

// ---- ContainerIdx ----

ContainerIdx ContainerIdx::from_index_and_type(uint32_t index, ContainerType type) {
  // An index of 2^27 or more would spill into the type bits and name a
  // container of another type.
  if (index > kIndexMask) support::fatal("container index " + std::to_string(index) + " does not fit in 27 bits");
  uint32_t tag = type.is_unknown() ? (0x10U | (type.to_byte() & 0xFU)) : type.to_byte();
  return ContainerIdx((tag << 27) | (index & kIndexMask));
}

ContainerType ContainerIdx::get_type() const {
  if (is_unknown()) return ContainerType::unknown(static_cast<uint8_t>((raw_ >> 27) & 0xF));
  uint8_t code = static_cast<uint8_t>(raw_ >> 27);
  if (code <= 5) return ContainerType::from_byte(code);
  return ContainerType::unknown(code);
}

std::string ContainerIdx::to_string() const {
  return "ContainerIdx(" + get_type().to_string() + " " + std::to_string(to_index()) + ")";
}

// ---- text helpers ----

namespace {

struct TextCounts {
  uint32_t bytes = 0;
  uint32_t utf16 = 0;
  uint32_t unicode = 0;
};

constexpr uint32_t kIndexStride = 129;  // bytes between index entries

struct StringArena {
  std::vector<StrIndexEntry> index;
  AppendOnlyBytes bytes;
  uint32_t len_bytes = 0;
  uint32_t len_utf16 = 0;
  uint32_t len_unicode = 0;

  void append_piece(std::string_view piece, TextCounts counts) {
    len_bytes += counts.bytes;
    len_utf16 += counts.utf16;
    len_unicode += counts.unicode;
    bytes.push_str(piece);
    if (index.empty()) index.push_back(StrIndexEntry{0, 0, 0});
    if (len_bytes - index.back().bytes >= kIndexStride) {
      index.push_back(StrIndexEntry{len_bytes, len_utf16, len_unicode});
    }
  }

  // Cuts the text into pieces of a little over 128 bytes, so that the index
  // keeps one entry per at least 129 bytes.
  void append(std::string_view text) {
    TextCounts piece;
    size_t piece_start = 0;
    size_t i = 0;
    while (i < text.size()) {
      size_t n = utf8_seq_len(static_cast<uint8_t>(text[i]));
      i += n;
      piece.bytes += static_cast<uint32_t>(n);
      piece.utf16 += n == 4 ? 2 : 1;
      piece.unicode += 1;
      if (piece.bytes > 128) {
        append_piece(text.substr(piece_start, i - piece_start), piece);
        piece_start = i;
        piece = TextCounts{};
      }
    }
    if (i > piece_start) append_piece(text.substr(piece_start, i - piece_start), piece);
  }

  // Byte offset of a Unicode position; none beyond the text.
  std::optional<uint32_t> unicode_to_byte(uint32_t pos) const {
    if (pos > len_unicode) return std::nullopt;
    if (index.empty()) return 0;
    auto it = std::upper_bound(index.begin(), index.end(), pos,
                               [](uint32_t p, const StrIndexEntry& e) { return p < e.unicode; });
    const StrIndexEntry& e = *(it - 1);
    uint32_t byte = e.bytes;
    support::ByteView data = bytes.as_bytes();
    for (uint32_t left = pos - e.unicode; left > 0; --left) {
      if (byte >= len_bytes) return std::nullopt;
      byte += static_cast<uint32_t>(utf8_seq_len(data[byte]));
    }
    return std::min(byte, len_bytes);
  }
};

}  // namespace

std::optional<size_t> text_len_in_kind(std::string_view text, TextPosKind kind) {
  switch (kind) {
    case TextPosKind::kBytes:
      return text.size();
    case TextPosKind::kEvent:
      return std::nullopt;
    case TextPosKind::kUnicode:
    case TextPosKind::kEntity:
    case TextPosKind::kUtf16: {
      size_t units = 0;
      for (size_t i = 0; i < text.size();) {
        size_t n = utf8_seq_len(static_cast<uint8_t>(text[i]));
        i += n;
        units += (kind == TextPosKind::kUtf16 && n == 4) ? 2 : 1;
      }
      return units;
    }
  }
  return std::nullopt;
}

// ---- SharedArena ----

struct ArenaContainers {
  std::vector<ContainerID> ids_by_index;
  std::vector<uint16_t> depths;
  std::vector<ContainerIdx> root_form_indices;
  std::vector<ContainerIdx> root_indices;
  std::unordered_map<ContainerID, ContainerIdx> index_by_id;
  std::unordered_map<ContainerIdx, std::optional<ContainerIdx>> parents;
  std::shared_ptr<const SharedArena::ParentLookup> parent_lookup;
};

struct SharedArena::Inner {
  mutable std::shared_mutex containers_mu;
  ArenaContainers containers;
  mutable std::mutex values_mu;
  std::vector<SevoValue> values;
  mutable std::mutex str_mu;
  StringArena str;
};

SharedArena::SharedArena() : inner_(std::make_shared<Inner>()) {}

namespace {

// Registers one id whose (mergeable) parent, if any, is registered already.
ContainerIdx intern_one(ArenaContainers& c, const ContainerID& id, std::optional<ContainerIdx> mergeable_parent) {
  uint32_t i = static_cast<uint32_t>(c.ids_by_index.size());
  ContainerIdx idx = ContainerIdx::from_index_and_type(i, id.container_type());
  c.ids_by_index.push_back(id);
  c.index_by_id.emplace(id, idx);
  if (!id.is_root()) {
    c.depths.push_back(0);
  } else if (mergeable_parent) {
    c.root_form_indices.push_back(idx);
    uint16_t pd = c.depths[mergeable_parent->to_index()];
    c.depths.push_back(pd == 0 ? 0 : static_cast<uint16_t>(pd + 1));
    c.parents[idx] = *mergeable_parent;
  } else {
    c.root_form_indices.push_back(idx);
    c.root_indices.push_back(idx);
    c.parents[idx] = std::nullopt;
    c.depths.push_back(1);
  }
  return idx;
}

ContainerIdx register_locked(ArenaContainers& c, const ContainerID& id) {
  if (auto it = c.index_by_id.find(id); it != c.index_by_id.end()) return it->second;
  // A mergeable id names its parent; register the chain from the top down
  // without recursion.
  std::vector<ContainerID> chain{id};
  while (true) {
    auto m = chain.back().is_root() ? chain.back().parse_mergeable() : std::nullopt;
    if (!m || c.index_by_id.count(m->parent)) break;
    chain.push_back(m->parent);
  }
  ContainerIdx last{};
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::optional<ContainerIdx> parent;
    if (it->is_root()) {
      if (auto m = it->parse_mergeable()) parent = c.index_by_id.at(m->parent);
    }
    last = intern_one(c, *it, parent);
  }
  return last;
}

}  // namespace

ContainerIdx SharedArena::register_container(const ContainerID& id) const {
  {
    std::shared_lock lock(inner_->containers_mu);
    if (auto it = inner_->containers.index_by_id.find(id); it != inner_->containers.index_by_id.end()) {
      return it->second;
    }
  }
  std::unique_lock lock(inner_->containers_mu);
  return register_locked(inner_->containers, id);
}

std::optional<ContainerIdx> SharedArena::id_to_idx(const ContainerID& id) const {
  std::shared_lock lock(inner_->containers_mu);
  auto it = inner_->containers.index_by_id.find(id);
  if (it == inner_->containers.index_by_id.end()) return std::nullopt;
  return it->second;
}

std::optional<ContainerID> SharedArena::get_container_id(ContainerIdx idx) const {
  std::shared_lock lock(inner_->containers_mu);
  const auto& ids = inner_->containers.ids_by_index;
  if (idx.to_index() >= ids.size()) return std::nullopt;
  return ids[idx.to_index()];
}

size_t SharedArena::container_count() const {
  std::shared_lock lock(inner_->containers_mu);
  return inner_->containers.ids_by_index.size();
}

void SharedArena::set_parent_lookup(ParentLookup lookup) const {
  std::unique_lock lock(inner_->containers_mu);
  inner_->containers.parent_lookup = std::make_shared<const ParentLookup>(std::move(lookup));
}

std::optional<ContainerIdx> SharedArena::get_parent(ContainerIdx idx) const {
  auto parent = try_get_parent(idx);
  if (!parent) support::fatal("InternalError: Parent is not registered");
  return *parent;
}

std::optional<std::optional<ContainerIdx>> SharedArena::try_get_parent(ContainerIdx idx) const {
  std::shared_ptr<const ParentLookup> lookup;
  ContainerID id = ContainerID::root("", ContainerType::Map);
  {
    std::shared_lock lock(inner_->containers_mu);
    const auto& c = inner_->containers;
    if (idx.to_index() >= c.ids_by_index.size()) return std::nullopt;
    id = c.ids_by_index[idx.to_index()];
    if (id.is_root() && !id.is_mergeable()) return std::optional<ContainerIdx>();
    if (auto it = c.parents.find(idx); it != c.parents.end()) return it->second;
    lookup = c.parent_lookup;
  }
  std::optional<ContainerID> parent_id = lookup ? (*lookup)(id) : std::nullopt;
  if (!parent_id) return std::nullopt;
  ContainerIdx parent = register_container(*parent_id);
  set_parent(idx, parent);
  return std::optional<ContainerIdx>(parent);
}

void SharedArena::set_parent(ContainerIdx child, std::optional<ContainerIdx> parent) const {
  std::unique_lock lock(inner_->containers_mu);
  auto& c = inner_->containers;
  c.parents[child] = parent;
  uint16_t depth = 1;
  if (parent) {
    uint16_t pd = c.depths[parent->to_index()];
    depth = pd == 0 ? 0 : static_cast<uint16_t>(pd + 1);
  }
  c.depths[child.to_index()] = depth;
}

std::optional<uint16_t> SharedArena::container_depth(ContainerIdx idx) const {
  std::unique_lock lock(inner_->containers_mu);
  auto& c = inner_->containers;
  // Walk up to the first ancestor whose depth is known, then fill the chain
  // on the way back down (no recursion: chains can be long).
  std::vector<ContainerIdx> chain;
  ContainerIdx cur = idx;
  uint16_t base = 0;
  while (true) {
    if (cur.to_index() >= c.depths.size()) return std::nullopt;
    if (c.depths[cur.to_index()] != 0) {
      base = c.depths[cur.to_index()];
      break;
    }
    chain.push_back(cur);
    std::optional<ContainerIdx> parent;
    if (auto it = c.parents.find(cur); it != c.parents.end()) {
      if (!it->second) {
        chain.pop_back();
        c.depths[cur.to_index()] = 1;
        base = 1;
        break;
      }
      parent = it->second;
    } else {
      const ContainerID& id = c.ids_by_index[cur.to_index()];
      if (id.is_root() && !id.is_mergeable()) {
        chain.pop_back();
        c.depths[cur.to_index()] = 1;
        base = 1;
        break;
      }
      if (!c.parent_lookup) return std::nullopt;
      auto pid = (*c.parent_lookup)(id);
      if (!pid) return std::nullopt;
      if (auto found = c.index_by_id.find(*pid); found != c.index_by_id.end()) {
        parent = found->second;
        if (pid->is_root() && !pid->is_mergeable()) {
          c.parents.try_emplace(*parent, std::nullopt);
          if (c.depths[parent->to_index()] == 0) c.depths[parent->to_index()] = 1;
        }
      } else {
        parent = register_locked(c, *pid);
      }
    }
    if (std::find(chain.begin(), chain.end(), *parent) != chain.end()) return std::nullopt;  // a cycle
    cur = *parent;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    base = static_cast<uint16_t>(base + 1);
    c.depths[it->to_index()] = base;
  }
  uint16_t d = c.depths[idx.to_index()];
  if (d == 0) return std::nullopt;
  return d;
}

std::vector<ContainerIdx> SharedArena::root_container_indices() const {
  std::shared_lock lock(inner_->containers_mu);
  return inner_->containers.root_indices;
}

std::vector<std::optional<ContainerIdx>> SharedArena::export_parents() const {
  std::shared_lock lock(inner_->containers_mu);
  const auto& c = inner_->containers;
  std::vector<std::optional<ContainerIdx>> out;
  out.reserve(c.ids_by_index.size());
  for (size_t i = 0; i < c.ids_by_index.size(); ++i) {
    ContainerIdx idx = ContainerIdx::from_index_and_type(static_cast<uint32_t>(i), c.ids_by_index[i].container_type());
    auto it = c.parents.find(idx);
    out.push_back(it == c.parents.end() ? std::nullopt : it->second);
  }
  return out;
}

size_t SharedArena::alloc_value(SevoValue value) const {
  std::lock_guard lock(inner_->values_mu);
  inner_->values.push_back(std::move(value));
  return inner_->values.size() - 1;
}

std::pair<size_t, size_t> SharedArena::alloc_values(std::vector<SevoValue> values) const {
  std::lock_guard lock(inner_->values_mu);
  size_t start = inner_->values.size();
  for (auto& v : values) inner_->values.push_back(std::move(v));
  return {start, inner_->values.size()};
}

std::optional<SevoValue> SharedArena::value_at(size_t i) const {
  std::lock_guard lock(inner_->values_mu);
  if (i >= inner_->values.size()) return std::nullopt;
  return inner_->values[i];
}

std::vector<SevoValue> SharedArena::values_in_range(size_t start, size_t end) const {
  std::lock_guard lock(inner_->values_mu);
  support::check(start <= end && end <= inner_->values.size(), "values_in_range out of range");
  return std::vector<SevoValue>(inner_->values.begin() + static_cast<ptrdiff_t>(start),
                                inner_->values.begin() + static_cast<ptrdiff_t>(end));
}

size_t SharedArena::value_count() const {
  std::lock_guard lock(inner_->values_mu);
  return inner_->values.size();
}

std::pair<uint32_t, uint32_t> SharedArena::alloc_str(std::string_view text) const {
  std::lock_guard lock(inner_->str_mu);
  uint32_t start = inner_->str.len_unicode;
  inner_->str.append(text);
  return {start, inner_->str.len_unicode};
}

bool SharedArena::alloc_str_fast(support::ByteView bytes) const {
  std::string_view text = support::as_chars(bytes);
  if (!is_valid_utf8(text)) return false;
  std::lock_guard lock(inner_->str_mu);
  inner_->str.append(text);
  return true;
}

SharedArena::StrAlloc SharedArena::alloc_str_with_slice(std::string_view text) const {
  std::lock_guard lock(inner_->str_mu);
  uint32_t byte_start = inner_->str.len_bytes;
  uint32_t uni_start = inner_->str.len_unicode;
  inner_->str.append(text);
  return StrAlloc{inner_->str.bytes.slice(byte_start, inner_->str.len_bytes), uni_start, inner_->str.len_unicode};
}

BytesSlice SharedArena::slice_str_by_unicode(uint32_t start, uint32_t end) const {
  std::lock_guard lock(inner_->str_mu);
  const StringArena& s = inner_->str;
  if (s.len_bytes == 0) return BytesSlice();
  auto a = s.unicode_to_byte(start);
  auto b = s.unicode_to_byte(end);
  support::check(a && b && *a <= *b, "slice_str_by_unicode out of range");
  return s.bytes.slice(*a, *b);
}

std::optional<std::string> SharedArena::str_by_unicode(uint32_t start, uint32_t end) const {
  std::lock_guard lock(inner_->str_mu);
  const StringArena& s = inner_->str;
  if (start > end) return std::nullopt;
  auto a = s.unicode_to_byte(start);
  auto b = s.unicode_to_byte(end);
  if (!a || !b) return std::nullopt;
  return std::string(support::as_chars(s.bytes.as_bytes().subspan(*a, *b - *a)));
}

uint32_t SharedArena::str_len_bytes() const {
  std::lock_guard lock(inner_->str_mu);
  return inner_->str.len_bytes;
}
uint32_t SharedArena::str_len_unicode() const {
  std::lock_guard lock(inner_->str_mu);
  return inner_->str.len_unicode;
}
uint32_t SharedArena::str_len_utf16() const {
  std::lock_guard lock(inner_->str_mu);
  return inner_->str.len_utf16;
}
std::vector<StrIndexEntry> SharedArena::str_index() const {
  std::lock_guard lock(inner_->str_mu);
  return inner_->str.index;
}

SharedArena SharedArena::fork() const {
  auto inner = std::make_shared<Inner>();
  {
    std::shared_lock lock(inner_->containers_mu);
    inner->containers = inner_->containers;
  }
  {
    std::lock_guard lock(inner_->values_mu);
    inner->values = inner_->values;
  }
  {
    // The text is copied, not shared: a rollback in either arena cuts its
    // own text back, which would otherwise cut the other's text under it.
    std::lock_guard lock(inner_->str_mu);
    inner->str = inner_->str;
  }
  return SharedArena(std::move(inner));
}

ArenaCheckpoint SharedArena::checkpoint_for_rollback() const {
  ArenaCheckpoint cp;
  {
    std::shared_lock lock(inner_->containers_mu);
    cp.containers = inner_->containers.ids_by_index.size();
    cp.root_form = inner_->containers.root_form_indices.size();
    cp.roots = inner_->containers.root_indices.size();
  }
  {
    std::lock_guard lock(inner_->values_mu);
    cp.values = inner_->values.size();
  }
  {
    std::lock_guard lock(inner_->str_mu);
    cp.str_bytes = inner_->str.bytes.len();
    cp.str_index = inner_->str.index.size();
    cp.len_bytes = inner_->str.len_bytes;
    cp.len_utf16 = inner_->str.len_utf16;
    cp.len_unicode = inner_->str.len_unicode;
  }
  return cp;
}

void SharedArena::rollback(const ArenaCheckpoint& cp) const {
  {
    std::unique_lock lock(inner_->containers_mu);
    auto& c = inner_->containers;
    support::check(cp.containers <= c.ids_by_index.size(), "arena rollback past its checkpoint");
    for (size_t i = cp.containers; i < c.ids_by_index.size(); ++i) c.index_by_id.erase(c.ids_by_index[i]);
    c.ids_by_index.erase(c.ids_by_index.begin() + static_cast<ptrdiff_t>(cp.containers), c.ids_by_index.end());
    c.depths.resize(cp.containers);
    if (c.root_form_indices.size() > cp.root_form) c.root_form_indices.resize(cp.root_form);
    if (c.root_indices.size() > cp.roots) c.root_indices.resize(cp.roots);
    std::erase_if(c.parents, [&](const auto& kv) {
      return kv.first.to_index() >= cp.containers || (kv.second && kv.second->to_index() >= cp.containers);
    });
  }
  {
    std::lock_guard lock(inner_->values_mu);
    if (inner_->values.size() > cp.values) inner_->values.resize(cp.values);
  }
  {
    std::lock_guard lock(inner_->str_mu);
    StringArena& s = inner_->str;
    if (cp.str_bytes == 0) {
      s = StringArena();
    } else {
      if (s.bytes.len() > cp.str_bytes) {
        // Slices handed out before keep the old buffer.
        AppendOnlyBytes fresh;
        fresh.push_slice(s.bytes.as_bytes().subspan(0, cp.str_bytes));
        s.bytes = std::move(fresh);
      }
      if (s.index.size() > cp.str_index) s.index.resize(cp.str_index);
      s.len_bytes = cp.len_bytes;
      s.len_utf16 = cp.len_utf16;
      s.len_unicode = cp.len_unicode;
    }
  }
}

bool SharedArena::can_import_snapshot() const {
  {
    std::lock_guard lock(inner_->str_mu);
    if (inner_->str.len_bytes != 0) return false;
  }
  std::lock_guard lock(inner_->values_mu);
  return inner_->values.empty();
}

Op SharedArena::convert_single_op(const ContainerID& container, Counter counter, RawOpContent content) const {
  ContainerIdx idx = register_container(container);
  return inner_convert_op(std::move(content), counter, idx);
}

Op SharedArena::inner_convert_op(RawOpContent content, Counter counter, ContainerIdx container) const {
  Op op;
  op.counter = counter;
  op.container = container;
  std::visit(
      [&](auto&& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MapSet>) {
          op.content.v = std::move(c);
        } else if constexpr (std::is_same_v<T, TreeOp>) {
          op.content.v = std::move(c);
        } else if constexpr (std::is_same_v<T, double>) {
          op.content.v = FutureContent{c};
        } else if constexpr (std::is_same_v<T, RawOpContent::Unknown>) {
          op.content.v = FutureContent{
              FutureContent::Unknown{c.prop, std::make_shared<const OwnedValue>(std::move(c.value))}};
        } else {
          InnerListOp inner;
          std::visit(
              [&](auto&& l) {
                using L = std::decay_t<decltype(l)>;
                if constexpr (std::is_same_v<L, ListOp::Insert>) {
                  if (auto* values = std::get_if<std::vector<SevoValue>>(&l.slice.v)) {
                    auto [s, e] = alloc_values(std::move(*values));
                    inner.v = InnerListOp::Insert{SliceRange{static_cast<uint32_t>(s), static_cast<uint32_t>(e)}, l.pos};
                  } else {
                    auto& raw = std::get<ListSlice::RawStr>(l.slice.v);
                    StrAlloc a = alloc_str_with_slice(raw.str);
                    inner.v = InnerListOp::InsertText{a.bytes, a.unicode_start, raw.unicode_len,
                                                      static_cast<uint32_t>(l.pos)};
                  }
                } else {
                  inner.v = std::move(l);
                }
              },
              std::move(c.v));
          op.content.v = std::move(inner);
        }
      },
      std::move(content.v));
  return op;
}

}  // namespace sevo
