#include "sevo/common/value_json.h"

#include <cmath>

#include "support/json/writer.h"
#include "sevo/common/utf8.h"

namespace sevo {
namespace {

namespace json = support::json;

// ---- The value tree ----

JsonTree build_tree(const SevoValue& v) {
  switch (v.kind()) {
    case SevoValue::Kind::Null:
      return nullptr;
    case SevoValue::Kind::Bool:
      return *v.as_bool();
    case SevoValue::Kind::Double: {
      double d = *v.as_double();
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case SevoValue::Kind::I64:
      return *v.as_i64();
    case SevoValue::Kind::Binary: {
      JsonTree array = JsonTree::array();
      for (uint8_t b : v.as_binary()->get()) array.push_back(static_cast<uint64_t>(b));
      return array;
    }
    case SevoValue::Kind::String:
      return v.as_string()->get();
    case SevoValue::Kind::List: {
      JsonTree array = JsonTree::array();
      for (const auto& e : v.as_list()->get()) array.push_back(build_tree(e));
      return array;
    }
    case SevoValue::Kind::Map: {
      JsonTree object = JsonTree::object();
      for (const auto& [key, value] : v.as_map()->get()) object[key] = build_tree(value);
      return object;
    }
    case SevoValue::Kind::Container:
      return v.as_container()->to_sevo_value_string();
  }
  return nullptr;
}

// ---- Text ----

// Strings of a value are UTF-8 when they came from any reader, but a value
// built in code may hold other bytes; the serialiser cannot fail, so those
// are written with replacement characters rather than as invalid JSON.
std::string_view valid_text(std::string_view s, std::string& scratch) {
  if (is_valid_utf8(s)) return s;
  scratch = to_valid_utf8_lossy(s);
  return scratch;
}

void write_string(json::Writer& w, std::string_view s) {
  std::string scratch;
  w.string(valid_text(s, scratch));
}

void write_value(json::Writer& w, const SevoValue& v) {
  switch (v.kind()) {
    case SevoValue::Kind::Null:
      w.null();
      return;
    case SevoValue::Kind::Bool:
      w.boolean(*v.as_bool());
      return;
    case SevoValue::Kind::Double:
      w.f64(*v.as_double());  // NaN and infinities as null
      return;
    case SevoValue::Kind::I64:
      w.i64(*v.as_i64());
      return;
    case SevoValue::Kind::Binary:
      w.begin_array();
      for (uint8_t b : v.as_binary()->get()) w.u64(b);
      w.end_array();
      return;
    case SevoValue::Kind::String:
      write_string(w, v.as_string()->get());
      return;
    case SevoValue::Kind::List:
      w.begin_array();
      for (const auto& e : v.as_list()->get()) write_value(w, e);
      w.end_array();
      return;
    case SevoValue::Kind::Map:
      w.begin_object();
      for (const auto& [key, value] : v.as_map()->get()) {
        std::string scratch;
        w.key(valid_text(key, scratch));
        write_value(w, value);
      }
      w.end_object();
      return;
    case SevoValue::Kind::Container:
      write_string(w, v.as_container()->to_sevo_value_string());
      return;
  }
}

void indent(std::string& out, size_t level) { out.append(2 * level, ' '); }

// One array or object laid out over lines: each item on its own line, one
// level deeper; [] or {} when empty.
template <class Items, class WriteItem>
void write_pretty_items(std::string& out, const Items& items, size_t level, char open, char close,
                        WriteItem write_item) {
  out += open;
  if (items.empty()) {
    out += close;
    return;
  }
  out += '\n';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ",\n";
    first = false;
    indent(out, level + 1);
    write_item(item);
  }
  out += '\n';
  indent(out, level);
  out += close;
}

// The toolkit's writer is compact only; the pretty layout (one element or
// entry per line, two spaces per level, ": " after keys, [] and {} when
// empty) is laid out here around the writer's scalar forms.
void write_pretty(std::string& out, const SevoValue& v, size_t level) {
  switch (v.kind()) {
    case SevoValue::Kind::Binary:
      write_pretty_items(out, v.as_binary()->get(), level, '[', ']',
                         [&](uint8_t b) { out += std::to_string(b); });
      return;
    case SevoValue::Kind::List:
      write_pretty_items(out, v.as_list()->get(), level, '[', ']',
                         [&](const SevoValue& e) { write_pretty(out, e, level + 1); });
      return;
    case SevoValue::Kind::Map:
      write_pretty_items(out, v.as_map()->get(), level, '{', '}', [&](const auto& entry) {
        std::string scratch;
        json::append_string(out, valid_text(entry.first, scratch));
        out += ": ";
        write_pretty(out, entry.second, level + 1);
      });
      return;
    default: {
      json::Writer w;
      write_value(w, v);
      out += w.str();
      return;
    }
  }
}

// ---- Reading ----

enum class Strings { kPlain, kContainers };

constexpr std::string_view kInvalidContainerId = "Invalid container id";

SevoValue from_number(const json::Number& n) {
  switch (n.kind) {
    case json::Number::Kind::kUnsigned:
      if (n.u <= static_cast<uint64_t>(INT64_MAX)) return SevoValue(static_cast<int64_t>(n.u));
      return SevoValue(static_cast<double>(n.u));
    case json::Number::Kind::kSigned:
      return SevoValue(n.i);
    case json::Number::Kind::kFloat:
      return SevoValue(n.f);
  }
  return SevoValue();
}

// `depth` counts the arrays and objects of the value around the cursor.
json::Result<SevoValue> read_value(json::Source& src, Strings strings, size_t depth) {
  auto kind = src.peek();
  if (!kind) return support::fail(kind.error());
  switch (*kind) {
    case json::Kind::kNull: {
      if (auto s = src.read_null(); !s) return support::fail(s.error());
      return SevoValue();
    }
    case json::Kind::kBool: {
      auto b = src.read_bool();
      if (!b) return support::fail(b.error());
      return SevoValue(*b);
    }
    case json::Kind::kNumber: {
      auto n = src.read_number();
      if (!n) return support::fail(n.error());
      return from_number(*n);
    }
    case json::Kind::kString: {
      auto s = src.read_string();
      if (!s) return support::fail(s.error());
      if (strings == Strings::kContainers && s->substr(0, kContainerValuePrefix.size()) ==
                                                 kContainerValuePrefix) {
        auto id = ContainerID::parse(s->substr(kContainerValuePrefix.size()));
        if (!id) return support::fail(json::Error(std::string(kInvalidContainerId)));
        return SevoValue(*std::move(id));
      }
      return SevoValue(*s);
    }
    case json::Kind::kArray: {
      if (auto s = src.begin_array(); !s) return support::fail(s.error());
      if (depth >= kMaxValueDepth) {
        return support::fail(src.locate(json::Error(std::string(json::syntax::kRecursionLimit))));
      }
      std::vector<SevoValue> list;
      for (;;) {
        auto more = src.next_element();
        if (!more) return support::fail(more.error());
        if (!*more) return SevoValue(std::move(list));
        auto v = read_value(src, strings, depth + 1);
        if (!v) return v;
        list.push_back(*std::move(v));
      }
    }
    case json::Kind::kObject: {
      if (auto s = src.begin_object(); !s) return support::fail(s.error());
      if (depth >= kMaxValueDepth) {
        return support::fail(src.locate(json::Error(std::string(json::syntax::kRecursionLimit))));
      }
      ValueMap map;
      for (;;) {
        auto key = src.next_key();
        if (!key) return support::fail(key.error());
        if (!*key) return SevoValue(std::move(map));
        std::string k(**key);
        if (auto s = src.colon(); !s) return support::fail(s.error());
        auto v = read_value(src, strings, depth + 1);
        if (!v) return v;
        map.insert_or_assign(std::move(k), *std::move(v));  // a repeated key keeps its last value
      }
    }
  }
  return SevoValue();
}

SevoError decode_error(const json::Error& e) { return SevoError::decode_error(e.text()); }

}  // namespace

JsonTree value_to_json_tree(SevoValue value) { return build_tree(value); }

support::Result<SevoValue, SevoError> json_tree_to_value(const JsonTree& tree) {
  auto held = json::hold_document(tree, kValueJsonDialect);
  if (!held) return support::fail(decode_error(held.error()));
  json::HeldSource src(*std::move(held), kValueJsonDialect, json::Source::Origin::kDocument);
  auto v = read_value(src, Strings::kPlain, 0);
  if (!v) return support::fail(decode_error(v.error()));
  return *std::move(v);
}

std::string to_json(const SevoValue& value) {
  json::Writer w;
  write_value(w, value);
  return w.take();
}

std::string to_json_pretty(const SevoValue& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

JsonTree to_json_value(const SevoValue& value) { return build_tree(value); }

support::Result<SevoValue, SevoError> from_json(std::string_view text) {
  json::TextSource src(text, kValueJsonDialect);
  auto v = read_value(src, Strings::kContainers, 0);
  if (!v) return support::fail(decode_error(v.error()));
  if (auto s = src.finish(); !s) return support::fail(decode_error(s.error()));
  return *std::move(v);
}

json::Result<SevoValue> read_json_value(json::Source& src) {
  return read_value(src, Strings::kContainers, 0);
}

}  // namespace sevo
