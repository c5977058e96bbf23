#pragma once
// Reading and writing the JSON forms of the model records.
//
// Records are read from a parsed value tree (`support::json::Document`),
// parsed with the strict toolkit whose nesting bound turns a too-deep text
// into an error. Rules shared by every record: a missing key or null counts
// as absent; required keys must be present with the right type; no defaults
// are filled in; other keys are ignored; an enumeration text outside its
// table fails the whole record, also in an optional field.
//
// Writing goes through `Out`, which refuses non-finite numbers: a record
// whose encoding fails yields an error, never a substitute text.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json/json.h"

namespace morva::app::model::json {

using support::json::Document;
using support::json::Error;
template <class T>
using Result = support::json::Result<T>;

// Parses one JSON text; nesting deeper than the toolkit's bound is an error.
Result<Document> parse(std::string_view text);

// What a value is, as invalid-type errors name it.
std::string describe(const Document& d);
Error type_error(const Document& d, std::string_view expected);

// ---- Enumerations: each enum type E provides
//   template <> struct EnumNames<E> { static constexpr std::array names{...}; };
// with one JSON text per case, in case order.
template <class E>
struct EnumNames;

template <class E>
std::string_view name_of(E e) {
  return EnumNames<E>::names[static_cast<size_t>(e)];
}

template <class E>
std::optional<E> enum_from(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E>
constexpr std::array<E, std::tuple_size_v<decltype(EnumNames<E>::names)>> all_cases() {
  std::array<E, std::tuple_size_v<decltype(EnumNames<E>::names)>> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

Result<std::string> read_string(const Document& d);
Result<double> read_number(const Document& d);
Result<bool> read_bool(const Document& d);
Result<int64_t> read_i64(const Document& d);
Result<std::vector<std::string>> read_strings(const Document& d);

template <class E>
Result<E> read_enum(const Document& d) {
  auto s = read_string(d);
  if (!s) return support::propagate(std::move(s));
  if (auto e = enum_from<E>(*s)) return *e;
  std::vector<std::string_view> names(EnumNames<E>::names.begin(), EnumNames<E>::names.end());
  return support::fail(support::json::unknown_variant(*s, support::json::name_list(names)));
}

template <class F>
auto read_array(const Document& d, F read_one)
    -> Result<std::vector<typename std::invoke_result_t<F, const Document&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Document&>::value_type;
  if (!d.is_array()) return support::fail(type_error(d, "a sequence"));
  std::vector<T> out;
  for (const auto& item : d) {
    auto v = read_one(item);
    if (!v) return support::propagate(std::move(v));
    out.push_back(std::move(*v));
  }
  return out;
}

// An object read as a map from its keys to values of one reader.
template <class F>
auto read_map(const Document& d, F read_one)
    -> Result<std::map<std::string, typename std::invoke_result_t<F, const Document&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Document&>::value_type;
  if (!d.is_object()) return support::fail(type_error(d, "a map"));
  std::map<std::string, T> out;
  for (auto it = d.begin(); it != d.end(); ++it) {
    auto v = read_one(it.value());
    if (!v) return support::propagate(std::move(v));
    out.emplace(it.key(), std::move(*v));
  }
  return out;
}

// A JSON object being read as a record.
class Obj {
 public:
  static Result<Obj> of(const Document& d);

  // The value under `key`, none when missing or null.
  const Document* get(std::string_view key) const;

  template <class F>
  auto req(std::string_view key, F read_one) const -> std::invoke_result_t<F, const Document&> {
    const Document* v = get(key);
    if (!v) return support::fail(support::json::missing_field(key));
    auto r = read_one(*v);
    if (!r) return support::fail(in_field(key, r.error()));
    return r;
  }

  template <class F>
  auto opt(std::string_view key, F read_one) const
      -> Result<std::optional<typename std::invoke_result_t<F, const Document&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Document&>::value_type;
    const Document* v = get(key);
    if (!v) return std::optional<T>();
    auto r = read_one(*v);
    if (!r) return support::fail(in_field(key, r.error()));
    return std::optional<T>(std::move(*r));
  }

  Result<std::string> str(std::string_view key) const { return req(key, read_string); }
  Result<std::optional<std::string>> opt_str(std::string_view key) const { return opt(key, read_string); }
  Result<double> num(std::string_view key) const { return req(key, read_number); }
  Result<std::optional<double>> opt_num(std::string_view key) const { return opt(key, read_number); }
  Result<bool> boolean(std::string_view key) const { return req(key, read_bool); }
  Result<std::optional<bool>> opt_bool(std::string_view key) const { return opt(key, read_bool); }

 private:
  explicit Obj(const Document& d) : d_(&d) {}
  static Error in_field(std::string_view key, const Error& e);
  const Document* d_;
};

// The compact writer of the records; fails the whole text on a non-finite
// number.
class Out {
 public:
  void begin_object() { w_.begin_object(); }
  void end_object() { w_.end_object(); }
  void begin_array() { w_.begin_array(); }
  void end_array() { w_.end_array(); }
  void key(std::string_view k) { w_.key(k); }
  void string(std::string_view s);
  void number(double v);
  void integer(int64_t v) { w_.i64(v); }
  void boolean(bool v) { w_.boolean(v); }
  void strings(const std::vector<std::string>& list);
  // A value kept as read, written back unchanged.
  void document(const Document& d) { w_.raw(support::json::to_text(d)); }
  template <class E>
  void enumeration(E e) {
    string(name_of(e));
  }

  // Writers of optional members: nothing at all when absent.
  void opt_string(std::string_view k, const std::optional<std::string>& v) {
    if (v) {
      key(k);
      string(*v);
    }
  }
  void opt_bool(std::string_view k, const std::optional<bool>& v) {
    if (v) {
      key(k);
      boolean(*v);
    }
  }
  template <class E>
  void opt_enum(std::string_view k, const std::optional<E>& v) {
    if (v) {
      key(k);
      enumeration(*v);
    }
  }

  // Fails the whole text with `e` (the first failure is kept).
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  bool ok() const { return !error_; }
  Result<std::string> finish();

 private:
  support::json::Writer w_;
  std::optional<Error> error_;
};

// Encodes a record with `write(Out&, const T&)`, found by argument lookup.
template <class T>
Result<std::string> encode(const T& value) {
  Out out;
  write(out, value);
  return out.finish();
}

// Decodes a record from JSON text with `reader(const Document&)`.
template <class F>
auto decode(std::string_view text, F reader) -> std::invoke_result_t<F, const Document&> {
  auto doc = parse(text);
  if (!doc) return support::propagate(std::move(doc));
  return reader(*doc);
}

}  // namespace morva::app::model::json
