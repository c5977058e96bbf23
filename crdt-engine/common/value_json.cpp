#include "value_json.h"

#include <cmath>

namespace sevo {
namespace {

template <class Json>
Json build(const SevoValue& v) {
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
      Json array = Json::array();
      for (uint8_t b : v.as_binary()->get()) array.push_back(static_cast<uint64_t>(b));
      return array;
    }
    case SevoValue::Kind::String:
      return v.as_string()->get();
    case SevoValue::Kind::List: {
      Json array = Json::array();
      for (const auto& e : v.as_list()->get()) array.push_back(build<Json>(e));
      return array;
    }
    case SevoValue::Kind::Map: {
      Json object = Json::object();
      for (const auto& [key, value] : v.as_map()->get()) object[key] = build<Json>(value);
      return object;
    }
    case SevoValue::Kind::Container:
      return v.as_container()->to_sevo_value_string();
  }
  return nullptr;
}

enum class Strings { kPlain, kContainers };

SevoError too_deep() { return SevoError::decode_error("a SevoValue nested too deeply"); }

support::Result<SevoValue, SevoError> read_tree(const JsonTree& j, Strings strings, size_t depth) {
  switch (j.type()) {
    case JsonTree::value_t::null:
    case JsonTree::value_t::discarded:
      return SevoValue();
    case JsonTree::value_t::boolean:
      return SevoValue(j.get<bool>());
    case JsonTree::value_t::number_integer:
      return SevoValue(j.get<int64_t>());
    case JsonTree::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return SevoValue(static_cast<int64_t>(u));
      return SevoValue(static_cast<double>(u));
    }
    case JsonTree::value_t::number_float:
      return SevoValue(j.get<double>());
    case JsonTree::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      if (strings == Strings::kContainers &&
          s.compare(0, kContainerValuePrefix.size(), kContainerValuePrefix) == 0) {
        auto id = ContainerID::parse(std::string_view(s).substr(kContainerValuePrefix.size()));
        if (!id) return support::fail(SevoError::decode_error("Invalid container id"));
        return SevoValue(*std::move(id));
      }
      return SevoValue(s);
    }
    case JsonTree::value_t::binary:
      return SevoValue::binary(j.get_binary());
    case JsonTree::value_t::array: {
      if (depth >= kMaxValueDepth) return support::fail(too_deep());
      std::vector<SevoValue> list;
      list.reserve(j.size());
      for (const auto& e : j) {
        auto v = read_tree(e, strings, depth + 1);
        if (!v) return v;
        list.push_back(*std::move(v));
      }
      return SevoValue(std::move(list));
    }
    case JsonTree::value_t::object: {
      if (depth >= kMaxValueDepth) return support::fail(too_deep());
      SevoMap map;
      map.reserve(j.size());
      for (const auto& [key, e] : j.items()) {
        auto v = read_tree(e, strings, depth + 1);
        if (!v) return v;
        map.insert_or_assign(key, *std::move(v));
      }
      return SevoValue(std::move(map));
    }
  }
  return SevoValue();
}

// Invalid UTF-8 inside a string is written with replacement characters
// rather than failing: the serialiser cannot fail on a value.
constexpr auto kOnBadUtf8 = nlohmann::json::error_handler_t::replace;

}  // namespace

JsonTree value_to_json_tree(SevoValue value) { return build<JsonTree>(value); }

support::Result<SevoValue, SevoError> json_tree_to_value(const JsonTree& tree) {
  return read_tree(tree, Strings::kPlain, 0);
}

std::string to_json(const SevoValue& value) {
  return build<nlohmann::ordered_json>(value).dump(-1, ' ', false, kOnBadUtf8);
}

std::string to_json_pretty(const SevoValue& value) {
  return build<nlohmann::ordered_json>(value).dump(2, ' ', false, kOnBadUtf8);
}

JsonTree to_json_value(const SevoValue& value) { return build<JsonTree>(value); }

support::Result<SevoValue, SevoError> from_json(std::string_view text) {
  JsonTree tree = JsonTree::parse(text, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded())
    return support::fail(SevoError::decode_error("invalid JSON text of a SevoValue"));
  return read_tree(tree, Strings::kContainers, 0);
}

}  // namespace sevo
