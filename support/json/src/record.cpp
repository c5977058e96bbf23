#include "support/json/record.h"

namespace support::json {

// ---- Scalars.

namespace {
// The next value as a number, or the invalid-type error against `expected`.
Result<Number> number_for(Source& s, std::string_view expected) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kNumber) return fail(s.invalid_type_here(expected));
  return s.read_number();
}
}  // namespace

Result<uint64_t> read_unsigned(Source& s, uint64_t max, std::string_view expected) {
  auto n = number_for(s, expected);
  if (!n) return fail(n.error());
  switch (n->kind) {
    case Number::Kind::kUnsigned:
      if (n->u > max) return fail(s.locate(invalid_value(n->describe(), expected)));
      return n->u;
    case Number::Kind::kSigned: return fail(s.locate(invalid_value(n->describe(), expected)));
    case Number::Kind::kFloat: break;
  }
  return fail(s.locate(invalid_type(n->describe(), expected)));
}

Result<int64_t> read_signed(Source& s, int64_t min, int64_t max, std::string_view expected) {
  auto n = number_for(s, expected);
  if (!n) return fail(n.error());
  switch (n->kind) {
    case Number::Kind::kUnsigned:
      if (n->u > static_cast<uint64_t>(max)) return fail(s.locate(invalid_value(n->describe(), expected)));
      return static_cast<int64_t>(n->u);
    case Number::Kind::kSigned:
      if (n->i < min) return fail(s.locate(invalid_value(n->describe(), expected)));
      return n->i;
    case Number::Kind::kFloat: break;
  }
  return fail(s.locate(invalid_type(n->describe(), expected)));
}

Result<double> read_double(Source& s) {
  auto n = number_for(s, "f64");
  if (!n) return fail(n.error());
  switch (n->kind) {
    case Number::Kind::kUnsigned: return static_cast<double>(n->u);
    case Number::Kind::kSigned: return static_cast<double>(n->i);
    case Number::Kind::kFloat: return n->f;
  }
  return n->f;
}

Status read_string_into(Source& s, std::string& out) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kString) return fail(s.invalid_type_here("a string"));
  auto v = s.read_string();
  if (!v) return fail(v.error());
  out.assign(v->data(), v->size());
  return {};
}

Result<bool> read_boolean(Source& s) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kBool) return fail(s.invalid_type_here("a boolean"));
  return s.read_bool();
}

Status read_unit(Source& s) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kNull) return fail(s.invalid_type_here("unit"));
  return s.read_null();
}

// ---- Records.

std::string struct_name(std::string_view record) { return "struct " + std::string(record); }

std::string variant_name(std::string_view enum_name, std::string_view variant) {
  return "struct variant " + std::string(enum_name) + "::" + std::string(variant);
}

RecordCore::RecordCore(std::string expecting, Policy policy, std::vector<FieldDesc> fields)
    : expecting_(std::move(expecting)), policy_(policy), fields_(std::move(fields)) {
  length_form_ = length_form(expecting_, fields_.size());
  std::vector<std::string_view> keys;
  for (const auto& f : fields_) keys.push_back(f.key);
  key_list_ = name_list(keys);
}

Status RecordCore::read(Source& s, void* obj) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k == Kind::kObject) return read_object(s, obj);
  if (*k == Kind::kArray) return read_array(s, obj);
  return fail(s.invalid_type_here(expecting_));
}

Status RecordCore::read_object(Source& s, void* obj) const {
  if (auto st = s.begin_object(); !st) return st;
  const size_t n = fields_.size();
  // Which fields were seen: a bit mask for the usual small record.
  uint64_t seen_mask = 0;
  std::vector<bool> seen_big(n > 64 ? n : 0);
  auto seen = [&](size_t i) { return n > 64 ? bool(seen_big[i]) : ((seen_mask >> i) & 1) != 0; };
  auto mark = [&](size_t i) {
    if (n > 64) {
      seen_big[i] = true;
    } else {
      seen_mask |= uint64_t{1} << i;
    }
  };
  for (;;) {
    auto key = s.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    const std::string_view name = **key;
    size_t idx = n;
    for (size_t i = 0; i < n; ++i) {
      if (fields_[i].key == name) {
        idx = i;
        break;
      }
    }
    if (idx == n) {
      if (policy_ == Policy::kStrict) return fail(s.fail_in_container(unknown_field(name, key_list_), '}'));
      if (auto st = s.colon(); !st) return st;
      if (auto st = s.skip_value(); !st) return st;
      continue;
    }
    if (seen(idx)) return fail(s.fail_in_container(duplicate_field(name), '}'));
    mark(idx);
    if (auto st = s.colon(); !st) return st;
    if (auto st = fields_[idx].read(s, obj); !st) return fail(s.fail_in_container(st.error(), '}'));
  }
  for (size_t i = 0; i < n; ++i) {
    if (!seen(i) && fields_[i].presence == Presence::kRequired) {
      return fail(s.locate(missing_field(fields_[i].key)));
    }
  }
  return {};
}

Status RecordCore::read_array(Source& s, void* obj) const {
  if (auto st = s.begin_array(); !st) return st;
  const size_t n = fields_.size();
  for (size_t i = 0; i < n; ++i) {
    auto more = s.next_element();
    if (!more) return fail(more.error());
    if (!*more) {
      // The array ended early: defaulted fields keep their defaults, the
      // first other field fails, reported by its position or by the number
      // of values read, as the dialect says.
      for (size_t j = i; j < n; ++j) {
        if (fields_[j].presence != Presence::kDefaulted) {
          return fail(s.locate(invalid_length(s.dialect().short_array_names_position ? j : i, length_form_)));
        }
      }
      return {};
    }
    if (auto st = fields_[i].read(s, obj); !st) return fail(s.fail_in_container(st.error(), ']'));
  }
  if (auto st = s.end_record_array(n); !st) return fail(s.locate(st.error()));
  return {};
}

void RecordCore::write(Writer& w, const void* obj) const {
  w.begin_object();
  write_members(w, obj);
  w.end_object();
}

void RecordCore::write_members(Writer& w, const void* obj) const {
  for (const auto& f : fields_) {
    if (f.omit_when_empty && f.empty(obj)) continue;
    w.key(f.key);
    f.write(w, obj);
  }
}

// ---- Plain enumerations.

NameEnumCore::NameEnumCore(std::string name, std::vector<std::string_view> names,
                           std::vector<std::string> content_texts)
    : expecting_("enum " + name),
      names_(std::move(names)),
      content_texts_(std::move(content_texts)),
      list_(name_list(names_)) {}

Result<size_t> NameEnumCore::lookup(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return i;
  }
  return fail(unknown_variant(name, list_));
}

Status NameEnumCore::content(size_t i, Source& s, void* out, ReadContent read_content) const {
  if (unit(i)) {
    // A held value also takes {} for "no data"; a document only null.
    auto k = s.peek();
    if (!k) return fail(k.error());
    if (*k == Kind::kObject && s.origin() == Source::Origin::kHeld &&
        static_cast<HeldSource&>(s).object_size() == 0) {
      return s.skip_value();
    }
    return read_unit(s);
  }
  return read_content(i, s, out);
}

Result<size_t> NameEnumCore::read(Source& s, void* out, ReadContent read_content) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  const bool text = s.origin() == Source::Origin::kText;
  if (*k == Kind::kString) {
    auto name = s.read_string();
    if (!name) return fail(name.error());
    auto i = lookup(*name);
    if (!i) return fail(s.locate(i.error()));
    if (!unit(*i)) return fail(s.locate(invalid_type(found_unit_variant(), content_texts_[*i])));
    return i;
  }
  if (text) {
    auto& t = static_cast<TextSource&>(s);
    if (*k != Kind::kObject) return fail(t.expected_value_here());
    if (auto st = s.begin_object(); !st) return fail(st.error());
    auto kk = s.peek();
    if (!kk) return fail(kk.error());
    if (*kk != Kind::kString) return fail(s.invalid_type_here("variant identifier"));
    auto name = s.read_string();
    if (!name) return fail(name.error());
    auto i = lookup(*name);
    if (!i) return fail(s.locate(i.error()));
    if (auto st = s.colon(); !st) return fail(st.error());
    if (auto st = content(*i, s, out, read_content); !st) return fail(s.locate(st.error()));
    if (auto st = t.end_enum_object(); !st) return fail(st.error());
    return i;
  }
  if (*k != Kind::kObject) return fail(s.invalid_type_here("string or map"));
  if (static_cast<HeldSource&>(s).object_size() != 1) return fail(invalid_value(found_map(), "map with a single key"));
  if (auto st = s.begin_object(); !st) return fail(st.error());
  auto key = s.next_key();
  if (!key) return fail(key.error());
  auto i = lookup(**key);
  if (!i) return i;
  if (auto st = content(*i, s, out, read_content); !st) return fail(st.error());
  if (auto end = s.next_key(); !end) return fail(end.error());
  return i;
}

// ---- Internally tagged enumerations.

TaggedCore::TaggedCore(std::string name, std::string tag_key, std::vector<std::string_view> names)
    : tag_key_(std::move(tag_key)),
      expecting_("internally tagged enum " + name),
      names_(std::move(names)),
      list_(name_list(names_)) {}

Status read_unit_variant(Source& rest) {
  auto k = rest.peek();
  if (!k) return fail(k.error());
  if (*k == Kind::kArray) {
    if (auto st = rest.begin_array(); !st) return st;
    if (size_t extra = rest.remaining(); extra > 0) return fail(invalid_length(extra, elements_in_sequence(0)));
    auto more = rest.next_element();
    if (!more) return fail(more.error());
    return {};
  }
  return rest.skip_value();
}

Status TaggedCore::read(Source& s, void* out, ReadVariant read_variant) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kObject && *k != Kind::kArray) return fail(s.invalid_type_here(expecting_));
  auto held = s.hold_value();
  if (!held) return fail(held.error());
  const Arena& a = *held->arena;
  const uint64_t root = held->root;
  const bool from_text = s.origin() == Source::Origin::kText;
  // Errors about the tag point where the text had them.
  auto at = [&](Error e, uint64_t node) {
    if (from_text) e.locate(static_cast<TextSource&>(s).position_at(a.nodes[node].offset));
    return e;
  };
  const bool integer_tags = s.origin() == Source::Origin::kHeld && s.dialect().held_integer_tags;
  auto resolve = [&](uint64_t node) -> Result<size_t> {
    const Node& nd = a.nodes[node];
    if (nd.kind == NodeKind::kString) {
      std::string_view name = a.string_at(node);
      for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
      }
      return fail(at(unknown_variant(name, list_), node));
    }
    if (nd.kind == NodeKind::kUnsigned && integer_tags) {
      if (nd.payload < names_.size()) return static_cast<size_t>(nd.payload);
      return fail(invalid_value(found_integer(nd.payload), "variant index 0 <= i < " + std::to_string(names_.size())));
    }
    return fail(at(invalid_type(a.describe(node), "variant identifier"), node));
  };

  size_t index = 0;
  std::optional<uint64_t> skip_member;
  size_t skip_elements = 0;
  if (a.nodes[root].kind == NodeKind::kObject) {
    std::optional<uint64_t> tag;
    const uint64_t end = a.nodes[root].payload;
    for (uint64_t p = root + 1; p < end; p = a.end_of(p + 1)) {
      if (a.string_at(p) != tag_key_) continue;
      if (tag) return fail(at(duplicate_field(tag_key_), p));
      tag = p;
      auto i = resolve(p + 1);
      if (!i) return fail(i.error());
      index = *i;
    }
    if (!tag) return fail(s.locate(missing_field(tag_key_)));
    skip_member = tag;
  } else {
    if (a.nodes[root].count == 0) return fail(s.locate(missing_field(tag_key_)));
    auto i = resolve(root + 1);
    if (!i) return fail(i.error());
    index = *i;
    skip_elements = 1;
  }
  HeldSource rest(*held, s.dialect(), Source::Origin::kHeld, skip_member, skip_elements);
  auto st = read_variant(index, rest, out);
  if (st) return st;
  if (!s.dialect().held_errors_positioned) {
    st.error().keep_unpositioned();
  } else if (from_text) {
    return fail(s.locate(st.error()));
  }
  return st;
}

// ---- Adjacently tagged enumerations.

AdjacentCore::AdjacentCore(std::string name, std::string tag_key, std::string content_key, Policy policy,
                           std::vector<std::string_view> names, std::vector<bool> unit)
    : tag_key_(std::move(tag_key)),
      content_key_(std::move(content_key)),
      expecting_("adjacently tagged enum " + name),
      variant_list_(name_list(names)),
      policy_(policy),
      names_(std::move(names)),
      unit_(std::move(unit)) {
  key_list_ = name_list(std::vector<std::string_view>{tag_key_, content_key_});
}

Result<size_t> AdjacentCore::read_tag(Source& s) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kString) return fail(s.invalid_type_here("variant identifier"));
  auto name = s.read_string();
  if (!name) return fail(name.error());
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == *name) return i;
  }
  return fail(s.locate(unknown_variant(*name, variant_list_)));
}

Status AdjacentCore::read(Source& s, void* out, ReadContent read_content, SetUnit set_unit) const {
  auto k = s.peek();
  if (!k) return fail(k.error());
  auto content = [&](size_t index, Source& src) -> Status {
    if (unit_[index]) {
      set_unit(index, out);
      return read_unit(src);
    }
    return read_content(index, src, out);
  };
  if (*k == Kind::kArray) {
    // [name, content]
    if (auto st = s.begin_array(); !st) return st;
    auto more = s.next_element();
    if (!more) return fail(more.error());
    if (!*more) return fail(s.locate(invalid_length(0, expecting_)));
    auto tag = read_tag(s);
    if (!tag) return fail(s.fail_in_container(tag.error(), ']'));
    more = s.next_element();
    if (!more) return fail(more.error());
    if (!*more) return fail(s.locate(invalid_length(1, expecting_)));
    if (auto st = content(*tag, s); !st) return fail(s.fail_in_container(st.error(), ']'));
    if (auto st = s.end_record_array(2); !st) return fail(s.locate(st.error()));
    return {};
  }
  if (*k != Kind::kObject) return fail(s.invalid_type_here(expecting_));
  if (auto st = s.begin_object(); !st) return st;
  std::optional<size_t> tag;
  bool have_content = false;
  std::optional<Held> pending;
  for (;;) {
    auto key = s.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    const std::string_view name = **key;
    if (name == tag_key_) {
      if (tag) return fail(s.fail_in_container(duplicate_field(tag_key_), '}'));
      if (auto st = s.colon(); !st) return st;
      auto t = read_tag(s);
      if (!t) return fail(s.fail_in_container(t.error(), '}'));
      tag = *t;
    } else if (name == content_key_) {
      if (have_content) return fail(s.fail_in_container(duplicate_field(content_key_), '}'));
      have_content = true;
      if (auto st = s.colon(); !st) return st;
      if (tag) {
        if (auto st = content(*tag, s); !st) return fail(s.fail_in_container(st.error(), '}'));
      } else {
        auto h = s.hold_value();
        if (!h) return fail(h.error());
        pending = std::move(*h);
      }
    } else {
      if (policy_ == Policy::kStrict) return fail(s.fail_in_container(unknown_field(name, key_list_), '}'));
      if (auto st = s.colon(); !st) return st;
      if (auto st = s.skip_value(); !st) return st;
    }
  }
  if (!tag) return fail(s.locate(missing_field(tag_key_)));
  if (pending) {
    HeldSource held(*pending, s.dialect(), Source::Origin::kHeld);
    if (auto st = content(*tag, held); !st) return fail(s.locate(st.error()));
  } else if (!have_content) {
    if (!unit_[*tag]) return fail(s.locate(missing_field(content_key_)));
    set_unit(*tag, out);
  }
  return {};
}

// ---- Untagged enumerations.

Status read_untagged(Source& s, std::string_view enum_name, size_t count,
                     Status (*try_alt)(size_t index, Source& held, void* out), void* out) {
  auto held = s.hold_value();
  if (!held) return fail(held.error());
  for (size_t i = 0; i < count; ++i) {
    HeldSource src(*held, s.dialect(), Source::Origin::kHeld);
    if (try_alt(i, src, out)) return {};
  }
  Error e = untagged_mismatch(enum_name);
  if (!s.dialect().held_errors_positioned) {
    e.keep_unpositioned();
  } else if (s.origin() == Source::Origin::kText) {
    return fail(s.locate(std::move(e)));
  }
  return fail(std::move(e));
}

}  // namespace support::json
