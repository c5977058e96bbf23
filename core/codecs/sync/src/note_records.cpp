#include "morva/codecs/sync/note_records.h"

namespace morva::codecs {

using support::fail;

bool operator==(const NoteValue& a, const NoteValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case NoteValue::Kind::kNull: return true;
    case NoteValue::Kind::kText: return a.text == b.text;
    case NoteValue::Kind::kInteger: return a.integer == b.integer;
    case NoteValue::Kind::kBoolean: return a.boolean == b.boolean;
    case NoteValue::Kind::kBytes: return a.bytes == b.bytes;
  }
  return false;
}

namespace {

constexpr std::string_view kExpecting = "adjacently tagged enum NoteValue";
constexpr std::string_view kTagKey = "kind";
constexpr std::string_view kContentKey = "value";
constexpr size_t kKinds = 5;

const json::NameEnumCore& kinds() {
  static const json::NameEnumCore core("NoteValue", {"null", "text", "integer", "boolean", "bytes"});
  return core;
}

json::Status read_payload(json::Source& s, NoteValue::Kind kind, NoteValue& out) {
  out.kind = kind;
  switch (kind) {
    case NoteValue::Kind::kNull: {
      auto k = s.peek();
      if (!k) return fail(k.error());
      if (*k != json::Kind::kNull) return fail(s.invalid_type_here("unit variant NoteValue::Null"));
      return s.read_null();
    }
    case NoteValue::Kind::kText: return json::Codec<std::string>::read(s, out.text);
    case NoteValue::Kind::kInteger: return json::Codec<int64_t>::read(s, out.integer);
    case NoteValue::Kind::kBoolean: return json::Codec<bool>::read(s, out.boolean);
    case NoteValue::Kind::kBytes: return json::Codec<support::Bytes>::read(s, out.bytes);
  }
  return {};
}

// The kind as the first element of the array form: a name, or inside a
// held value also the variant's position.
json::Result<NoteValue::Kind> read_array_tag(json::Source& s) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k == json::Kind::kNumber && s.origin() == json::Source::Origin::kHeld) {
    auto n = s.read_number();
    if (!n) return fail(n.error());
    if (n->kind == json::Number::Kind::kUnsigned) {
      if (n->u < kKinds) return static_cast<NoteValue::Kind>(n->u);
      return fail(json::invalid_value(n->describe(), "variant index 0 <= i < 5"));
    }
    return fail(json::invalid_type(n->describe(), "variant identifier"));
  }
  if (*k != json::Kind::kString) return fail(s.invalid_type_here("variant identifier"));
  auto i = kinds().read(s);
  if (!i) return fail(i.error());
  return static_cast<NoteValue::Kind>(*i);
}

json::Status read_array(json::Source& s, NoteValue& out) {
  if (auto st = s.begin_array(); !st) return st;
  auto more = s.next_element();
  if (!more) return fail(more.error());
  if (!*more) return fail(s.locate(json::invalid_length(0, kExpecting)));
  auto kind = read_array_tag(s);
  if (!kind) return fail(s.fail_in_container(kind.error(), ']'));
  more = s.next_element();
  if (!more) return fail(more.error());
  if (!*more) return fail(s.locate(json::invalid_length(1, kExpecting)));
  if (auto st = read_payload(s, *kind, out); !st) return fail(s.fail_in_container(st.error(), ']'));
  if (auto st = s.end_record_array(2); !st) return fail(s.locate(st.error()));
  return {};
}

json::Status read_object(json::Source& s, NoteValue& out) {
  if (auto st = s.begin_object(); !st) return st;
  std::optional<NoteValue::Kind> kind;
  bool have_value = false;
  std::optional<json::Held> pending;  // "value" seen before "kind"
  for (;;) {
    auto key = s.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    const std::string_view name = **key;
    if (name == kTagKey) {
      if (kind) return fail(s.fail_in_container(json::duplicate_field(kTagKey), '}'));
      if (auto st = s.colon(); !st) return st;
      auto i = kinds().read(s);
      if (!i) return fail(s.fail_in_container(i.error(), '}'));
      kind = static_cast<NoteValue::Kind>(*i);
    } else if (name == kContentKey) {
      if (have_value) return fail(s.fail_in_container(json::duplicate_field(kContentKey), '}'));
      have_value = true;
      if (auto st = s.colon(); !st) return st;
      if (kind) {
        if (auto st = read_payload(s, *kind, out); !st) return fail(s.fail_in_container(st.error(), '}'));
      } else {
        auto h = s.hold_value();
        if (!h) return fail(h.error());
        pending = std::move(*h);
      }
    } else {
      if (auto st = s.colon(); !st) return st;
      if (auto st = s.skip_value(); !st) return st;
    }
  }
  if (!kind) return fail(s.locate(json::missing_field(kTagKey)));
  if (pending) {
    json::HeldSource held(*pending, s.dialect(), json::Source::Origin::kHeld);
    if (auto st = read_payload(held, *kind, out); !st) {
      json::Error e = st.error();
      if (!s.dialect().held_errors_positioned) e.keep_unpositioned();
      return fail(s.locate(std::move(e)));
    }
  } else if (!have_value) {
    if (*kind != NoteValue::Kind::kNull) return fail(s.locate(json::missing_field(kContentKey)));
    out.kind = NoteValue::Kind::kNull;
  }
  return {};
}

}  // namespace

json::Status NoteValueCodec::read(json::Source& s, NoteValue& out) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k == json::Kind::kArray) return read_array(s, out);
  if (*k == json::Kind::kObject) return read_object(s, out);
  return fail(s.invalid_type_here(kExpecting));
}

void NoteValueCodec::write(json::Writer& w, const NoteValue& v) {
  w.begin_object();
  w.key(kTagKey);
  w.string(kinds().names()[static_cast<size_t>(v.kind)]);
  switch (v.kind) {
    case NoteValue::Kind::kNull: break;
    case NoteValue::Kind::kText:
      w.key(kContentKey);
      w.string(v.text);
      break;
    case NoteValue::Kind::kInteger:
      w.key(kContentKey);
      w.i64(v.integer);
      break;
    case NoteValue::Kind::kBoolean:
      w.key(kContentKey);
      w.boolean(v.boolean);
      break;
    case NoteValue::Kind::kBytes:
      w.key(kContentKey);
      json::Codec<support::Bytes>::write(w, v.bytes);
      break;
  }
  w.end_object();
}

std::string_view note_bridge_direction_name(NoteBridgeDirection d) {
  return d == NoteBridgeDirection::kLegacyToCatalog ? "legacy_to_catalog" : "catalog_to_legacy";
}

std::optional<NoteBridgeDirection> parse_note_bridge_direction(std::string_view column) {
  for (auto d : {NoteBridgeDirection::kLegacyToCatalog, NoteBridgeDirection::kCatalogToLegacy}) {
    if (note_bridge_direction_name(d) == column) return d;
  }
  return std::nullopt;
}

bool writes_body_state(const std::vector<NoteFieldChange>& fields, std::string_view state) {
  for (const auto& f : fields) {
    if (f.fieldId == "body_state" && !f.tombstone && f.value.kind == NoteValue::Kind::kText &&
        f.value.text == state) {
      return true;
    }
  }
  return false;
}

}  // namespace morva::codecs
