#pragma once
// The record engine: declarative descriptors that read and write records.
//
// A record type declares itself once, next to its definition, with a
// function found by argument-dependent lookup:
//
//   struct NoteFieldChange {
//     std::string field;
//     std::optional<std::string> value;
//     uint64_t ts = 0;                         // default when absent
//   };
//   inline const json::Record<NoteFieldChange>& json_descriptor(
//       std::type_identity<NoteFieldChange>) {
//     static const json::Record<NoteFieldChange> d(
//         json::struct_name("NoteFieldChange"), json::kLenient,
//         {json::required<&NoteFieldChange::field>("field"),
//          json::optional<&NoteFieldChange::value>("value"),
//          json::defaulted<&NoteFieldChange::ts>("ts")});
//     return d;
//   }
//
// Declaration order fixes the array form, the written key order and the
// order missing keys are reported in. The other descriptors (NameEnum,
// ExternalEnum, TaggedEnum, AdjacentEnum, Untagged) are declared the same
// way. Any type with a descriptor, and the built-in types below, can then be
// read with read_text / read_bytes / read_held / read_document and written
// with write_text / write_value.
//
// Keys and variant names are held as string_views: pass string literals (or
// other storage that outlives the descriptor). Expectation texts follow the
// catalogue's forms: struct_name("NoteOp") -> "struct NoteOp",
// variant_name("ServerFrame", "Batch") -> "struct variant ServerFrame::Batch",
// and the enum descriptors build "enum X", "internally tagged enum X",
// "adjacently tagged enum X" from the name they are given.
//
// A codec that needs rules of its own (a field that is absent vs null, a
// list with its own reader) is a struct with
//   static Status read(Source&, T&);  static void write(Writer&, const T&);
// driving the Source directly, and is named as the field's codec:
//   json::defaulted<&Link::target, LinkTargetCodec>("target").
//
// Built-in value types and their expectation texts: bool "a boolean",
// std::string "a string", uint8_t..uint64_t "u8".."u64", int32_t/int64_t
// "i32"/"i64", double "f64", std::optional<X> (null or absent = none),
// std::vector<X> "a sequence" (a byte string is std::vector<uint8_t>),
// std::map<std::string, X> "a map", Document "any valid JSON value",
// std::monostate "unit" (null). A field may name its own codec instead
// (any type with the static read/write members of Codec below).
//
// Contract of every codec: `read(Source&, T& out)` requires `out` to be
// default-constructed; on failure `out` is unspecified and must be dropped
// (the entry points below never hand out a partly read record).
// Descriptors are immutable after construction and may be shared by threads.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/bytes.h"
#include "support/json/document.h"
#include "support/json/error.h"
#include "support/json/source.h"
#include "support/json/writer.h"

namespace support::json {

template <class T, class Enable = void>
struct Codec;

// Where a type's descriptor is found: a function `json_descriptor(
// std::type_identity<T>)` beside the type (found by argument-dependent
// lookup), or, for types whose namespace is not yours (a std::variant of
// library types), a specialisation of DescriptorOf<T> with a static get().
template <class T>
struct DescriptorOf;

template <class T>
concept Described = requires { json_descriptor(std::type_identity<T>{}); } || requires { DescriptorOf<T>::get(); };

template <Described T>
const auto& descriptor_of() {
  if constexpr (requires { DescriptorOf<T>::get(); }) {
    return DescriptorOf<T>::get();
  } else {
    return json_descriptor(std::type_identity<T>{});
  }
}

template <class T>
concept HasCodec = requires(Source& s, T& v, Writer& w, const T& cv) {
  { Codec<T>::read(s, v) } -> std::same_as<Status>;
  Codec<T>::write(w, cv);
};

// ---- Scalar readers shared by the codecs (exact errors for every source).
Result<uint64_t> read_unsigned(Source& s, uint64_t max, std::string_view expected);
Result<int64_t> read_signed(Source& s, int64_t min, int64_t max, std::string_view expected);
Result<double> read_double(Source& s);
Status read_string_into(Source& s, std::string& out);
Result<bool> read_boolean(Source& s);
Status read_unit(Source& s);

template <>
struct Codec<bool> {
  static Status read(Source& s, bool& out) {
    auto b = read_boolean(s);
    if (!b) return fail(b.error());
    out = *b;
    return {};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static Status read(Source& s, std::string& out) { return read_string_into(s, out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

namespace detail {
template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, uint8_t>) return "u8";
  if constexpr (std::is_same_v<I, uint16_t>) return "u16";
  if constexpr (std::is_same_v<I, uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, uint64_t>) return "u64";
  if constexpr (std::is_same_v<I, int32_t>) return "i32";
  if constexpr (std::is_same_v<I, int64_t>) return "i64";
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_same_v<I, uint8_t> || std::is_same_v<I, uint16_t> ||
                                 std::is_same_v<I, uint32_t> || std::is_same_v<I, uint64_t>>> {
  static Status read(Source& s, I& out) {
    auto v = read_unsigned(s, std::numeric_limits<I>::max(), detail::int_name<I>());
    if (!v) return fail(v.error());
    out = static_cast<I>(*v);
    return {};
  }
  static void write(Writer& w, I v) { w.u64(v); }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_same_v<I, int32_t> || std::is_same_v<I, int64_t>>> {
  static Status read(Source& s, I& out) {
    auto v = read_signed(s, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), detail::int_name<I>());
    if (!v) return fail(v.error());
    out = static_cast<I>(*v);
    return {};
  }
  static void write(Writer& w, I v) { w.i64(v); }
};

// An unsigned size ("usize" in errors); use as a field's codec.
struct UsizeCodec {
  static Status read(Source& s, uint64_t& out) {
    auto v = read_unsigned(s, UINT64_MAX, "usize");
    if (!v) return fail(v.error());
    out = *v;
    return {};
  }
  static void write(Writer& w, uint64_t v) { w.u64(v); }
};

template <>
struct Codec<double> {
  static Status read(Source& s, double& out) {
    auto v = read_double(s);
    if (!v) return fail(v.error());
    out = *v;
    return {};
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::monostate> {
  static Status read(Source& s, std::monostate&) { return read_unit(s); }
  static void write(Writer& w, std::monostate) { w.null(); }
};

template <>
struct Codec<Document> {
  static Status read(Source& s, Document& out) { return read_any(s, out); }
  static void write(Writer& w, const Document& v) { write_document(w, v); }
};

template <class X>
struct Codec<std::optional<X>> {
  static Status read(Source& s, std::optional<X>& out) {
    auto k = s.peek();
    if (!k) return fail(k.error());
    if (*k == Kind::kNull) {
      out.reset();
      return s.read_null();
    }
    out.emplace();
    return Codec<X>::read(s, *out);
  }
  static void write(Writer& w, const std::optional<X>& v) {
    if (v) {
      Codec<X>::write(w, *v);
    } else {
      w.null();
    }
  }
};

// Reads an array's elements one by one with `each(source)`; other values
// fail with the invalid-type error against "a sequence".
template <class F>
Status read_sequence(Source& s, F&& each) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kArray) return fail(s.invalid_type_here("a sequence"));
  if (auto st = s.begin_array(); !st) return st;
  for (;;) {
    auto more = s.next_element();
    if (!more) return fail(more.error());
    if (!*more) return {};
    if (auto st = each(s); !st) return fail(s.fail_in_container(st.error(), ']'));
  }
}

template <class X>
struct Codec<std::vector<X>> {
  static Status read(Source& s, std::vector<X>& out) {
    return read_sequence(s, [&](Source& src) { return Codec<X>::read(src, out.emplace_back()); });
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& x : v) Codec<X>::write(w, x);
    w.end_array();
  }
};

template <class X>
struct Codec<std::map<std::string, X>> {
  static Status read(Source& s, std::map<std::string, X>& out) {
    auto k = s.peek();
    if (!k) return fail(k.error());
    if (*k != Kind::kObject) return fail(s.invalid_type_here("a map"));
    if (auto st = s.begin_object(); !st) return st;
    for (;;) {
      auto key = s.next_key();
      if (!key) return fail(key.error());
      if (!*key) return {};
      std::string name(**key);
      if (auto st = s.colon(); !st) return st;
      X v{};
      if (auto st = Codec<X>::read(s, v); !st) return fail(s.fail_in_container(st.error(), '}'));
      out.insert_or_assign(std::move(name), std::move(v));
    }
  }
  static void write(Writer& w, const std::map<std::string, X>& v) {
    w.begin_object();
    for (const auto& [k, x] : v) {
      w.key(k);
      Codec<X>::write(w, x);
    }
    w.end_object();
  }
};

template <Described T>
struct Codec<T> {
  static Status read(Source& s, T& out) { return descriptor_of<T>().read(s, out); }
  static void write(Writer& w, const T& v) { descriptor_of<T>().write(w, v); }
};

namespace detail {
// Makes alternative `index` of `out` current and hands it to `f`.
template <class V, class F, size_t... I>
Status with_alternative(size_t index, V& out, F&& f, std::index_sequence<I...>) {
  Status st;
  (void)((index == I ? (st = f(out.template emplace<I>()), true) : false) || ...);
  return st;
}
template <class V, class F>
Status with_alternative(size_t index, V& out, F&& f) {
  return with_alternative(index, out, std::forward<F>(f), std::make_index_sequence<std::variant_size_v<V>>{});
}
}  // namespace detail

// ---- Struct records.

enum class Presence : uint8_t { kRequired, kOptional, kDefaulted };
// Unknown-key policy: lenient records skip undeclared keys with their
// values; strict ones refuse them with the unknown-field error.
enum class Policy : uint8_t { kLenient, kStrict };
inline constexpr Policy kLenient = Policy::kLenient;
inline constexpr Policy kStrict = Policy::kStrict;

// "struct NoteOp".
std::string struct_name(std::string_view record);
// "struct variant ServerFrame::Batch".
std::string variant_name(std::string_view enum_name, std::string_view variant);

// One member of a record, type-erased over the record object.
struct FieldDesc {
  std::string_view key;
  Presence presence = Presence::kRequired;
  Status (*read)(Source&, void* obj) = nullptr;
  void (*write)(Writer&, const void* obj) = nullptr;
  bool (*empty)(const void* obj) = nullptr;
  bool omit_when_empty = false;

  // The writer leaves the member out when its value is none or an empty
  // list/map/string (only where the owning record says so).
  FieldDesc omitted_when_empty() const {
    FieldDesc f = *this;
    f.omit_when_empty = true;
    return f;
  }
};

namespace detail {
template <class M>
struct MemberTraits;
template <class C, class V>
struct MemberTraits<V C::*> {
  using Class = C;
  using Value = V;
};

template <class V>
bool is_empty_value(const V& v) {
  if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <auto M, class C, Presence P>
FieldDesc make_field(std::string_view key) {
  using Tr = MemberTraits<decltype(M)>;
  using Obj = typename Tr::Class;
  FieldDesc f;
  f.key = key;
  f.presence = P;
  f.read = [](Source& s, void* o) -> Status { return C::read(s, static_cast<Obj*>(o)->*M); };
  f.write = [](Writer& w, const void* o) { C::write(w, static_cast<const Obj*>(o)->*M); };
  f.empty = [](const void* o) { return is_empty_value(static_cast<const Obj*>(o)->*M); };
  return f;
}

template <auto M>
using member_value_t = typename MemberTraits<decltype(M)>::Value;
}  // namespace detail

// A member that must be present.
template <auto M, class C = Codec<detail::member_value_t<M>>>
FieldDesc required(std::string_view key) {
  return detail::make_field<M, C, Presence::kRequired>(key);
}
// A std::optional member: absent or null gives none; written as null when
// none unless omitted_when_empty().
template <auto M, class C = Codec<detail::member_value_t<M>>>
FieldDesc optional(std::string_view key) {
  return detail::make_field<M, C, Presence::kOptional>(key);
}
// A member that keeps the record's default (its member initializer) when
// the key is absent or a short array form stops before it. null is not a
// substitute unless the member is itself optional.
template <auto M, class C = Codec<detail::member_value_t<M>>>
FieldDesc defaulted(std::string_view key) {
  return detail::make_field<M, C, Presence::kDefaulted>(key);
}

// The type-erased part of a record descriptor.
class RecordCore {
 public:
  // `expecting` is the record's expectation text (struct_name/variant_name).
  // Requires: keys distinct.
  RecordCore(std::string expecting, Policy policy, std::vector<FieldDesc> fields);

  // Reads object or array form. Requires: `obj` freshly default-constructed.
  Status read(Source& s, void* obj) const;
  // Writes the object form.
  void write(Writer& w, const void* obj) const;
  // Writes the members into an object the caller opened (tagged enums).
  void write_members(Writer& w, const void* obj) const;

  const std::string& expecting() const { return expecting_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }

 private:
  Status read_object(Source& s, void* obj) const;
  Status read_array(Source& s, void* obj) const;

  std::string expecting_;
  std::string length_form_;
  std::string key_list_;
  Policy policy_;
  std::vector<FieldDesc> fields_;
};

template <class T>
class Record : public RecordCore {
 public:
  Record(std::string expecting, Policy policy, std::vector<FieldDesc> fields)
      : RecordCore(std::move(expecting), policy, std::move(fields)) {}
  Status read(Source& s, T& out) const { return RecordCore::read(s, &out); }
  void write(Writer& w, const T& v) const { RecordCore::write(w, &v); }
};

// ---- Enumerations read by variant name (externally tagged): a name string
// selects a variant without data; {"name": content} any variant (content
// null for one without data). From text nothing else is accepted ("expected
// value"); from a value tree the object must have exactly one key, and a
// held value also takes {} as the content of a variant without data.

class NameEnumCore {
 public:
  // `content_texts[i]` is empty for a variant without data, otherwise what
  // a bare name is refused against ("struct variant" / "newtype variant").
  // An empty vector makes every variant one without data.
  NameEnumCore(std::string name, std::vector<std::string_view> names, std::vector<std::string> content_texts = {});
  // Reads the content of data variant `index` into `out`.
  using ReadContent = Status (*)(size_t index, Source& s, void* out);
  // Index of the variant read; its content (if any) read by `read_content`.
  Result<size_t> read(Source& s, void* out = nullptr, ReadContent read_content = nullptr) const;
  const std::vector<std::string_view>& names() const { return names_; }
  const std::string& expecting() const { return expecting_; }

 private:
  Result<size_t> lookup(std::string_view name) const;
  bool unit(size_t i) const { return content_texts_.empty() || content_texts_[i].empty(); }
  Status content(size_t i, Source& s, void* out, ReadContent read_content) const;
  std::string expecting_;
  std::vector<std::string_view> names_;
  // Per variant: "" for no data, else what a bare name is refused against
  // ("struct variant" / "newtype variant").
  std::vector<std::string> content_texts_;
  std::string list_;
};

// E is a C++ enum; the pairs give each variant's name in declaration order.
template <class E>
class NameEnum {
 public:
  NameEnum(std::string name, std::vector<std::pair<std::string_view, E>> variants)
      : core_(std::move(name), names_of(variants)), values_(values_of(variants)) {}
  Status read(Source& s, E& out) const {
    auto i = core_.read(s);
    if (!i) return fail(i.error());
    out = values_[*i];
    return {};
  }
  void write(Writer& w, E v) const {
    for (size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == v) return w.string(core_.names()[i]);
    }
    w.null();
  }

 private:
  static std::vector<std::string_view> names_of(const std::vector<std::pair<std::string_view, E>>& v) {
    std::vector<std::string_view> out;
    for (const auto& p : v) out.push_back(p.first);
    return out;
  }
  static std::vector<E> values_of(const std::vector<std::pair<std::string_view, E>>& v) {
    std::vector<E> out;
    for (const auto& p : v) out.push_back(p.second);
    return out;
  }
  NameEnumCore core_;
  std::vector<E> values_;
};

// V is a std::variant; alternatives without a codec are variants without
// data (e.g. an empty struct), the others are read and written as the
// variant's content by their codec.
template <class V>
class ExternalEnum;

template <class... A>
class ExternalEnum<std::variant<A...>> {
  using V = std::variant<A...>;
  template <class Alt>
  static constexpr bool kData = HasCodec<Alt>;

 public:
  ExternalEnum(std::string name, std::vector<std::string_view> names)
      : core_(std::move(name), std::move(names), {content_text<A>()...}) {}

  Status read(Source& s, V& out) const {
    auto i = core_.read(s, &out, &read_content);
    if (!i) return fail(i.error());
    return {};
  }
  void write(Writer& w, const V& v) const {
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          if constexpr (kData<Alt>) {
            w.begin_object();
            w.key(core_.names()[v.index()]);
            Codec<Alt>::write(w, alt);
            w.end_object();
          } else {
            w.string(core_.names()[v.index()]);
          }
        },
        v);
  }

 private:
  template <class Alt>
  static std::string content_text() {
    if constexpr (!kData<Alt>) {
      return "";
    } else if constexpr (Described<Alt>) {
      return "struct variant";
    } else {
      return "newtype variant";
    }
  }
  static Status read_content(size_t index, Source& s, void* out) {
    return detail::with_alternative(index, *static_cast<V*>(out), [&](auto& alt) -> Status {
      using Alt = std::decay_t<decltype(alt)>;
      if constexpr (kData<Alt>) {
        return Codec<Alt>::read(s, alt);
      } else {
        return {};
      }
    });
  }
  NameEnumCore core_;
};

// ---- Internally tagged enumerations.
//
// V is a std::variant whose alternatives, in declaration order, are either
// records with a Record descriptor (data variants, expectation text made
// with variant_name) or types without a descriptor (unit variants, e.g. an
// empty struct). The tag may stand anywhere in the object; every other
// member is held and then read as the variant. Array form: the name first,
// then the variant's fields.

class TaggedCore {
 public:
  TaggedCore(std::string name, std::string tag_key, std::vector<std::string_view> names);
  using ReadVariant = Status (*)(size_t index, Source& rest, void* out);
  Status read(Source& s, void* out, ReadVariant read_variant) const;
  const std::string& tag_key() const { return tag_key_; }
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::string tag_key_;
  std::string expecting_;
  std::vector<std::string_view> names_;
  std::string list_;
};

// A unit variant read from the held rest: extra keys ignored; in array form
// no further elements.
Status read_unit_variant(Source& rest);

template <class V>
class TaggedEnum;

template <class... A>
class TaggedEnum<std::variant<A...>> {
  using V = std::variant<A...>;

 public:
  // Requires: names.size() == number of alternatives.
  TaggedEnum(std::string name, std::string tag_key, std::vector<std::string_view> names)
      : core_(std::move(name), std::move(tag_key), std::move(names)) {}

  Status read(Source& s, V& out) const { return core_.read(s, &out, &read_variant); }

  void write(Writer& w, const V& v) const {
    w.begin_object();
    w.key(core_.tag_key());
    w.string(core_.names()[v.index()]);
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          if constexpr (Described<Alt>) descriptor_of<Alt>().write_members(w, &alt);
        },
        v);
    w.end_object();
  }

 private:
  static Status read_variant(size_t index, Source& rest, void* out) {
    return detail::with_alternative(index, *static_cast<V*>(out), [&](auto& alt) -> Status {
      if constexpr (Described<std::decay_t<decltype(alt)>>) {
        return Codec<std::decay_t<decltype(alt)>>::read(rest, alt);
      } else {
        return read_unit_variant(rest);
      }
    });
  }

  TaggedCore core_;
};

// ---- Adjacently tagged enumerations: {"<tag>": name, "<content>": value},
// in either order; array form [name, value]. Alternatives of V are value
// types with a codec (data variants) or std::monostate (unit variants, which
// take no content). Undeclared keys follow `policy`.

class AdjacentCore {
 public:
  AdjacentCore(std::string name, std::string tag_key, std::string content_key, Policy policy,
               std::vector<std::string_view> names, std::vector<bool> unit);
  using ReadContent = Status (*)(size_t index, Source& s, void* out);
  using SetUnit = void (*)(size_t index, void* out);
  Status read(Source& s, void* out, ReadContent read_content, SetUnit set_unit) const;
  const std::string& tag_key() const { return tag_key_; }
  const std::string& content_key() const { return content_key_; }
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  Result<size_t> read_tag(Source& s) const;
  std::string tag_key_, content_key_, expecting_, variant_list_, key_list_;
  Policy policy_;
  std::vector<std::string_view> names_;
  std::vector<bool> unit_;
};

template <class V>
class AdjacentEnum;

template <class... A>
class AdjacentEnum<std::variant<A...>> {
  using V = std::variant<A...>;

 public:
  AdjacentEnum(std::string name, std::string tag_key, std::string content_key, Policy policy,
               std::vector<std::string_view> names)
      : core_(std::move(name), std::move(tag_key), std::move(content_key), policy, std::move(names),
              {std::is_same_v<A, std::monostate>...}) {}

  Status read(Source& s, V& out) const { return core_.read(s, &out, &read_content, &set_unit); }

  void write(Writer& w, const V& v) const {
    w.begin_object();
    w.key(core_.tag_key());
    w.string(core_.names()[v.index()]);
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          if constexpr (!std::is_same_v<Alt, std::monostate>) {
            w.key(core_.content_key());
            Codec<Alt>::write(w, alt);
          }
        },
        v);
    w.end_object();
  }

 private:
  static Status read_content(size_t index, Source& s, void* out) {
    return detail::with_alternative(index, *static_cast<V*>(out),
                                    [&](auto& alt) { return Codec<std::decay_t<decltype(alt)>>::read(s, alt); });
  }
  static void set_unit(size_t index, void* out) {
    (void)detail::with_alternative(index, *static_cast<V*>(out), [](auto&) { return Status{}; });
  }

  AdjacentCore core_;
};

// ---- Untagged enumerations: the value is held, then read as each
// alternative in order; the first that reads wins.

Status read_untagged(Source& s, std::string_view enum_name, size_t count,
                     Status (*try_alt)(size_t index, Source& held, void* out), void* out);

template <class V>
class Untagged;

template <class... A>
class Untagged<std::variant<A...>> {
  using V = std::variant<A...>;

 public:
  explicit Untagged(std::string name) : name_(std::move(name)) {}
  Status read(Source& s, V& out) const { return read_untagged(s, name_, sizeof...(A), &try_alt, &out); }
  void write(Writer& w, const V& v) const {
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::write(w, alt); }, v);
  }

 private:
  static Status try_alt(size_t index, Source& held, void* out) {
    return detail::with_alternative(index, *static_cast<V*>(out),
                                    [&](auto& alt) { return Codec<std::decay_t<decltype(alt)>>::read(held, alt); });
  }
  std::string name_;
};

// ---- Entry points.

// Reads one `T` from complete JSON text; only whitespace may follow.
template <HasCodec T>
Result<T> read_text(std::string_view text, const Dialect& d) {
  TextSource src(text, d);
  T out{};
  if (auto st = Codec<T>::read(src, out); !st) return fail(st.error());
  if (auto st = src.finish(); !st) return fail(st.error());
  return out;
}

// The same for text given as bytes (refused unless UTF-8 where strings are
// read).
template <HasCodec T>
Result<T> read_bytes(ByteView bytes, const Dialect& d) {
  return read_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), d);
}

// Reads one `T` from a held value (errors carry no position).
template <HasCodec T>
Result<T> read_held(const Held& held, const Dialect& d) {
  HeldSource src(held, d, Source::Origin::kHeld);
  T out{};
  if (auto st = Codec<T>::read(src, out); !st) return fail(st.error());
  return out;
}

// Reads one `T` from a document value (errors carry no position).
template <HasCodec T>
Result<T> read_document(const Document& doc, const Dialect& d) {
  auto held = hold_document(doc, d);
  if (!held) return fail(held.error());
  HeldSource src(*held, d, Source::Origin::kDocument);
  T out{};
  if (auto st = Codec<T>::read(src, out); !st) return fail(st.error());
  return out;
}

// Writes `v` compactly in its object form.
template <HasCodec T>
void write_value(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <HasCodec T>
std::string write_text(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take();
}

// Writes `v` into a value tree (whose objects then print with their keys in
// byte order rather than declaration order). Fails only when `v` nests
// deeper than `d` allows.
template <HasCodec T>
Result<Document> write_document_value(const T& v, const Dialect& d) {
  return parse_document(write_text(v), d);
}

}  // namespace support::json
