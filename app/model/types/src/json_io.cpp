#include "morva/app/model/types/json_io.h"

#include <cmath>
#include <limits>

namespace morva::app::model::json {

namespace sj = support::json;

Result<Document> parse(std::string_view text) { return sj::parse_document(text, sj::kSyncRecords); }

std::string describe(const Document& d) {
  switch (d.type()) {
    case Document::value_t::null: return sj::found_null();
    case Document::value_t::boolean: return sj::found_bool(d.get<bool>());
    case Document::value_t::number_unsigned: return sj::found_integer(d.get<uint64_t>());
    case Document::value_t::number_integer: return sj::found_integer(d.get<int64_t>());
    case Document::value_t::number_float: return sj::found_float(d.get<double>());
    case Document::value_t::string: return sj::found_string(d.get_ref<const std::string&>());
    case Document::value_t::array: return sj::found_sequence();
    case Document::value_t::object: return sj::found_map();
    default: return "value";
  }
}

Error type_error(const Document& d, std::string_view expected) { return sj::invalid_type(describe(d), expected); }

Result<std::string> read_string(const Document& d) {
  if (!d.is_string()) return support::fail(type_error(d, "a string"));
  return d.get<std::string>();
}

Result<double> read_number(const Document& d) {
  if (!d.is_number()) return support::fail(type_error(d, "f64"));
  return d.get<double>();
}

Result<bool> read_bool(const Document& d) {
  if (!d.is_boolean()) return support::fail(type_error(d, "a boolean"));
  return d.get<bool>();
}

Result<int64_t> read_i64(const Document& d) {
  if (d.is_number_integer()) {
    if (d.is_number_unsigned() && d.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return support::fail(sj::invalid_value(describe(d), "i64"));
    }
    return d.get<int64_t>();
  }
  return support::fail(type_error(d, "i64"));
}

Result<std::vector<std::string>> read_strings(const Document& d) { return read_array(d, read_string); }

Result<Obj> Obj::of(const Document& d) {
  if (!d.is_object()) return support::fail(type_error(d, "a map"));
  return Obj(d);
}

const Document* Obj::get(std::string_view key) const {
  auto it = d_->find(key);
  if (it == d_->end() || it->is_null()) return nullptr;
  return &*it;
}

Error Obj::in_field(std::string_view key, const Error& e) {
  return Error(e.message() + " (at \"" + std::string(key) + "\")");
}

void Out::string(std::string_view s) { w_.string(s); }

void Out::number(double v) {
  if (!std::isfinite(v)) {
    if (!error_) error_ = Error("a number that is not finite cannot be written as JSON");
    w_.null();
    return;
  }
  w_.f64(v);
}

void Out::strings(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) string(s);
  end_array();
}

Result<std::string> Out::finish() {
  if (error_) return support::fail(*error_);
  return w_.take();
}

}  // namespace morva::app::model::json
