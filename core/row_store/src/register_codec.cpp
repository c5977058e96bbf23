#include "morva/row_store/register_codec.h"

#include <algorithm>

#include "morva/row_store/batch_json.h"
#include "morva/row_store/sql.h"
#include "support/json/utf8.h"

namespace morva::row_store {
namespace {

namespace json = support::json;
using support::Bytes;
using support::ByteView;

constexpr uint8_t kMagic[4] = {'M', 'R', 'V', 'S'};

RowStoreError invalid(std::string m) { return schema_error(std::move(m)); }

Result<void> check_stamp(const FieldStamp& s) {
  if (s.hlc == 0 || s.hlc > static_cast<uint64_t>(INT64_MAX) || s.actorPub.empty() || s.opId.empty()) {
    return support::fail(invalid("row register stamp is incomplete"));
  }
  if (s.actorPub.size() > register_codec::kMaxString || s.opId.size() > register_codec::kMaxString) {
    return support::fail(invalid("row register stamp string exceeds maximum size"));
  }
  return {};
}

Result<void> check_value(const RowValue& v) {
  if ((v.kind == RowValueKind::kNull) == v.value.has_value()) {
    return support::fail(invalid("row value must be absent exactly for null and present for every other kind"));
  }
  if (v.value && v.value->size() > register_codec::kMaxString) {
    return support::fail(invalid("row value exceeds maximum size"));
  }
  return {};
}

class BlobWriter {
 public:
  Result<void> u8(uint8_t v) {
    if (auto r = room(1); !r) return r;
    out_.push_back(v);
    return {};
  }
  Result<void> u32(uint64_t v, std::string_view name) {
    if (v > UINT32_MAX) return support::fail(invalid(std::string(name) + " exceeds u32"));
    if (auto r = room(4); !r) return r;
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return {};
  }
  Result<void> u64(uint64_t v) {
    if (auto r = room(8); !r) return r;
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return {};
  }
  Result<void> str(std::string_view s, std::string_view name, bool required) {
    if ((required && s.empty()) || s.size() > register_codec::kMaxString) {
      return support::fail(invalid(std::string(name) + " is invalid or exceeds maximum size"));
    }
    // Room for the length and the bytes is checked first, so a failing
    // write appends nothing.
    if (auto r = room(4 + s.size()); !r) return r;
    if (auto r = u32(s.size(), name); !r) return r;
    out_.insert(out_.end(), s.begin(), s.end());
    return {};
  }
  Result<void> raw(ByteView b) {
    if (auto r = room(b.size()); !r) return r;
    out_.insert(out_.end(), b.begin(), b.end());
    return {};
  }
  Bytes take() { return std::move(out_); }

 private:
  Result<void> room(size_t n) {
    if (n > register_codec::kMaxBlob - out_.size()) {
      return support::fail(invalid("row register blob exceeds maximum size"));
    }
    return {};
  }
  Bytes out_;
};

// Index of an equal stamp, or the new entry's index.
Result<uint32_t> intern(std::vector<const FieldStamp*>& table, const FieldStamp& s) {
  if (auto r = check_stamp(s); !r) return support::fail(r.error());
  for (size_t i = 0; i < table.size(); ++i) {
    if (*table[i] == s) return static_cast<uint32_t>(i);
  }
  if (table.size() >= register_codec::kMaxStamps) {
    return support::fail(invalid("row register has too many distinct stamps"));
  }
  table.push_back(&s);
  return static_cast<uint32_t>(table.size() - 1);
}

// Writes a register whose entries are already sorted by field id.
Result<Bytes> write_blob(const std::vector<std::pair<const std::string*, const FieldStamp*>>& fields,
                         const std::vector<std::pair<const std::string*, const RowValue*>>& values,
                         const std::optional<RowDeletionChange>& deletion) {
  std::vector<const FieldStamp*> table;
  std::vector<uint32_t> field_index;
  field_index.reserve(fields.size());
  for (const auto& [id, stamp] : fields) {
    auto i = intern(table, *stamp);
    if (!i) return support::fail(i.error());
    field_index.push_back(*i);
  }
  uint32_t deletion_index = 0;
  if (deletion) {
    auto i = intern(table, deletion->stamp);
    if (!i) return support::fail(i.error());
    deletion_index = *i;
  }
  BlobWriter w;
  if (auto r = w.raw(ByteView(kMagic, 4)); !r) return support::fail(r.error());
  if (auto r = w.u8(1); !r) return support::fail(r.error());
  if (auto r = w.u8(0); !r) return support::fail(r.error());
  if (auto r = w.u32(table.size(), "stamp count"); !r) return support::fail(r.error());
  for (const FieldStamp* s : table) {
    if (auto r = w.u64(s->hlc); !r) return support::fail(r.error());
    if (auto r = w.str(s->actorPub, "stamp actor", true); !r) return support::fail(r.error());
    if (auto r = w.str(s->opId, "stamp operation", true); !r) return support::fail(r.error());
  }
  if (auto r = w.u32(fields.size(), "field count"); !r) return support::fail(r.error());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (auto r = w.str(*fields[i].first, "field id", true); !r) return support::fail(r.error());
    if (auto r = w.u32(field_index[i], "stamp index"); !r) return support::fail(r.error());
  }
  if (auto r = w.u32(values.size(), "value count"); !r) return support::fail(r.error());
  for (const auto& [id, value] : values) {
    if (auto r = w.str(*id, "value field id", true); !r) return support::fail(r.error());
    if (auto r = check_value(*value); !r) return support::fail(r.error());
    if (auto r = w.u8(static_cast<uint8_t>(value->kind)); !r) return support::fail(r.error());
    if (auto r = w.u8(value->value ? 1 : 0); !r) return support::fail(r.error());
    if (value->value) {
      if (auto r = w.str(*value->value, "row value", false); !r) return support::fail(r.error());
    }
  }
  if (!deletion) {
    if (auto r = w.u8(0); !r) return support::fail(r.error());
  } else {
    if (auto r = w.u8(deletion->deleted ? 2 : 1); !r) return support::fail(r.error());
    if (auto r = w.u32(deletion_index, "stamp index"); !r) return support::fail(r.error());
  }
  return w.take();
}

class BlobReader {
 public:
  explicit BlobReader(ByteView b) : b_(b) {}
  Result<uint8_t> u8() {
    if (b_.size() - pos_ < 1) return support::fail(truncated());
    return b_[pos_++];
  }
  Result<uint32_t> u32() {
    if (b_.size() - pos_ < 4) return support::fail(truncated());
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
  }
  Result<uint64_t> u64() {
    if (b_.size() - pos_ < 8) return support::fail(truncated());
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
  }
  Result<uint32_t> count(std::string_view name, size_t limit) {
    auto n = u32();
    if (!n) return n;
    if (*n > limit) return support::fail(invalid(std::string(name) + " exceeds maximum"));
    return n;
  }
  Result<std::string> str(std::string_view name, bool required) {
    auto n = u32();
    if (!n) return support::fail(n.error());
    if (*n > register_codec::kMaxString) return support::fail(invalid(std::string(name) + " exceeds maximum size"));
    if (b_.size() - pos_ < *n) return support::fail(truncated());
    std::string s(reinterpret_cast<const char*>(b_.data() + pos_), *n);
    pos_ += *n;
    if (required && s.empty()) return support::fail(invalid(std::string(name) + " must not be empty"));
    if (!json::is_utf8(s)) return support::fail(invalid(std::string(name) + " is not UTF-8"));
    return s;
  }
  bool done() const { return pos_ == b_.size(); }

 private:
  static RowStoreError truncated() { return invalid("row register is truncated"); }
  ByteView b_;
  size_t pos_ = 6;
};

Result<RegisterState> decode_blob(ByteView blob) {
  if (blob.size() > register_codec::kMaxBlob) return support::fail(invalid("row register blob exceeds maximum size"));
  if (blob.size() < 6) return support::fail(invalid("row register is truncated"));
  if (blob[4] != 1) return support::fail(invalid("row register codec version is unsupported"));
  if (blob[5] != 0) return support::fail(invalid("row register reserved byte is nonzero"));
  BlobReader r(blob);
  auto s = r.count("stamp count", register_codec::kMaxStamps);
  if (!s) return support::fail(s.error());
  std::vector<FieldStamp> stamps;
  stamps.reserve(*s);
  for (uint32_t i = 0; i < *s; ++i) {
    FieldStamp st;
    auto hlc = r.u64();
    if (!hlc) return support::fail(hlc.error());
    auto actor = r.str("stamp actor", true);
    if (!actor) return support::fail(actor.error());
    auto op = r.str("stamp operation", true);
    if (!op) return support::fail(op.error());
    st.hlc = *hlc;
    st.actorPub = std::move(*actor);
    st.opId = std::move(*op);
    if (auto c = check_stamp(st); !c) return support::fail(c.error());
    if (std::find(stamps.begin(), stamps.end(), st) != stamps.end()) {
      return support::fail(invalid("row register has duplicate stamps"));
    }
    stamps.push_back(std::move(st));
  }
  RegisterState out;
  auto f = r.count("field count", register_codec::kMaxEntries);
  if (!f) return support::fail(f.error());
  for (uint32_t i = 0; i < *f; ++i) {
    auto id = r.str("field id", true);
    if (!id) return support::fail(id.error());
    auto idx = r.u32();
    if (!idx) return support::fail(idx.error());
    if (*idx >= stamps.size()) return support::fail(invalid("row register stamp index is invalid"));
    if (!out.fields.emplace(std::move(*id), stamps[*idx]).second) {
      return support::fail(invalid("row register has duplicate field ids"));
    }
  }
  auto v = r.count("value count", register_codec::kMaxEntries);
  if (!v) return support::fail(v.error());
  for (uint32_t i = 0; i < *v; ++i) {
    auto id = r.str("value field id", true);
    if (!id) return support::fail(id.error());
    auto tag = r.u8();
    if (!tag) return support::fail(tag.error());
    if (*tag > 5) return support::fail(invalid("row value kind tag is invalid"));
    auto presence = r.u8();
    if (!presence) return support::fail(presence.error());
    if (*presence > 1) return support::fail(invalid("row value presence byte is invalid"));
    RowValue value{static_cast<RowValueKind>(*tag), std::nullopt};
    if (*presence == 1) {
      auto text = r.str("row value", false);
      if (!text) return support::fail(text.error());
      value.value = std::move(*text);
    }
    if (auto c = check_value(value); !c) return support::fail(c.error());
    if (!out.values.emplace(std::move(*id), std::move(value)).second) {
      return support::fail(invalid("row register has duplicate value field ids"));
    }
  }
  auto del = r.u8();
  if (!del) return support::fail(del.error());
  if (*del > 2) return support::fail(invalid("row deletion tag is invalid"));
  if (*del != 0) {
    auto idx = r.u32();
    if (!idx) return support::fail(idx.error());
    if (*idx >= stamps.size()) return support::fail(invalid("row register stamp index is invalid"));
    out.deletion = RowDeletionChange{*del == 2, stamps[*idx]};
  }
  if (!r.done()) return support::fail(invalid("row register has trailing bytes"));
  return out;
}

std::string_view as_text(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

namespace register_codec {

Result<Bytes> encode(const RegisterState& state) {
  if (state.fields.size() > kMaxEntries || state.values.size() > kMaxEntries) {
    return support::fail(invalid("row register has too many fields or values"));
  }
  // std::map already holds both in byte order of the field ids.
  std::vector<std::pair<const std::string*, const FieldStamp*>> fields;
  std::vector<std::pair<const std::string*, const RowValue*>> values;
  fields.reserve(state.fields.size());
  values.reserve(state.values.size());
  for (const auto& [id, s] : state.fields) fields.emplace_back(&id, &s);
  for (const auto& [id, v] : state.values) values.emplace_back(&id, &v);
  return write_blob(fields, values, state.deletion);
}

Result<Bytes> encode_fresh(const std::vector<RowFieldChange>& changes) {
  if (changes.size() > kMaxEntries) return support::fail(invalid("fresh row register has too many fields or values"));
  std::vector<const RowFieldChange*> order;
  order.reserve(changes.size());
  for (const auto& c : changes) order.push_back(&c);
  std::sort(order.begin(), order.end(),
            [](const RowFieldChange* a, const RowFieldChange* b) { return a->fieldId < b->fieldId; });
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i]->fieldId.empty() || (i > 0 && order[i]->fieldId == order[i - 1]->fieldId)) {
      return support::fail(invalid("fresh row register has invalid or duplicate field ids"));
    }
  }
  std::vector<std::pair<const std::string*, const FieldStamp*>> fields;
  std::vector<std::pair<const std::string*, const RowValue*>> values;
  fields.reserve(order.size());
  values.reserve(order.size());
  for (const auto* c : order) {
    fields.emplace_back(&c->fieldId, &c->stamp);
    values.emplace_back(&c->fieldId, &c->value);
  }
  return write_blob(fields, values, std::nullopt);
}

}  // namespace register_codec

Result<RegisterState> decode_row_register(ByteView versions, std::optional<ByteView> deleted_stamp) {
  if (versions.size() >= 4 && std::equal(kMagic, kMagic + 4, versions.begin())) {
    auto reg = decode_blob(versions);
    if (!reg) return reg;
    std::optional<RowDeletionChange> column;
    if (deleted_stamp) {
      auto d = deletion_from_json(as_text(*deleted_stamp));
      if (!d) return support::fail(invalid("binary row register has an invalid legacy deletion stamp"));
      column = std::move(*d);
    }
    if (column != reg->deletion) {
      return support::fail(invalid("binary row register and legacy deletion stamp disagree"));
    }
    return reg;
  }
  RegisterState out;
  auto object = json::read_text<RegisterState>(as_text(versions), json::kSyncRecords);
  if (object) {
    out = std::move(*object);
  } else {
    auto map = json::read_text<std::map<std::string, FieldStamp>>(as_text(versions), json::kSyncRecords);
    if (!map) return support::fail(invalid("legacy row register is malformed"));
    out.fields = std::move(*map);
  }
  if (!out.deletion && deleted_stamp) {
    auto d = deletion_from_json(as_text(*deleted_stamp));
    if (!d) return support::fail(d.error());
    out.deletion = std::move(*d);
  }
  return out;
}

}  // namespace morva::row_store
