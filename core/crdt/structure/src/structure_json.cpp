#include "morva/crdt/structure_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "support/fatal.h"

namespace morva::crdt {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

bool is_whole(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// A JSON number by value: whole numbers that fit a signed 64-bit integer as
// that integer, every other number as a double.
std::variant<int64_t, double> number_value(const Json& n) {
  if (n.is_number_unsigned()) {
    const uint64_t u = n.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return static_cast<double>(u);
  }
  if (n.is_number_integer()) return n.get<int64_t>();
  const double d = n.get<double>();
  if (is_whole(d) && d >= -kTwoTo63 && d < kTwoTo63) return static_cast<int64_t>(d);
  return d;
}

error::Error out_of_range(const Json& n) {
  return structure_error("number " + support::json::to_text(n) + " is outside the signed 64-bit range");
}

}  // namespace

error::Error structure_error(std::string_view message) {
  return error::Error::crypto("structure: " + std::string(message));
}

void invariant_broken(std::string_view place, const sevo::SevoError& error) {
  support::fatal("structure CRDT invariant broken (" + std::string(place) + "): " + error.message());
}

error::Result<sevo::SevoValue> json_to_sevo_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
      return sevo::SevoValue();
    case Json::value_t::boolean:
      return sevo::SevoValue(value.get<bool>());
    case Json::value_t::string:
      return sevo::SevoValue(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
      return sevo::SevoValue(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const uint64_t u = value.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return support::fail(out_of_range(value));
      return sevo::SevoValue(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (is_whole(d) && (d >= kTwoTo63 || d < -kTwoTo63)) return support::fail(out_of_range(value));
      return sevo::SevoValue(d);
    }
    case Json::value_t::array: {
      std::vector<sevo::SevoValue> list;
      list.reserve(value.size());
      for (const auto& element : value) {
        auto converted = json_to_sevo_value(element);
        if (!converted) return support::fail(std::move(converted.error()));
        list.push_back(std::move(*converted));
      }
      return sevo::SevoValue(std::move(list));
    }
    case Json::value_t::object: {
      sevo::ValueMap map;
      for (const auto& [key, member] : value.items()) {
        auto converted = json_to_sevo_value(member);
        if (!converted) return support::fail(std::move(converted.error()));
        map.insert_or_assign(key, std::move(*converted));
      }
      return sevo::SevoValue(std::move(map));
    }
  }
  return sevo::SevoValue();
}

Json sevo_value_to_json(const sevo::SevoValue& value) {
  using Kind = sevo::SevoValue::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return *value.as_bool();
    case Kind::I64:
      return *value.as_i64();
    case Kind::String:
      return std::string(**value.as_string());
    case Kind::Double: {
      const double d = *value.as_double();
      if (!std::isfinite(d)) return nullptr;
      if (is_whole(d)) {
        if (d >= kTwoTo63) return std::numeric_limits<int64_t>::max();
        if (d <= -kTwoTo63) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
      }
      return d;
    }
    case Kind::List: {
      Json out = Json::array();
      for (const auto& element : **value.as_list()) out.push_back(sevo_value_to_json(element));
      return out;
    }
    case Kind::Map: {
      Json out = Json::object();
      for (const auto& [key, member] : **value.as_map()) out[key] = sevo_value_to_json(member);
      return out;
    }
    case Kind::Null:
    case Kind::Binary:
    case Kind::Container:
      break;
  }
  return nullptr;
}

bool json_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return number_value(a) == number_value(b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !json_equal(ia.value(), ib.value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

Json json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? Json(nullptr) : *it;
}

Json json_field_or(const Json& value, std::string_view key, const Json& fallback) {
  Json member = json_member(value, key);
  return member.is_null() ? fallback : member;
}

}  // namespace morva::crdt
