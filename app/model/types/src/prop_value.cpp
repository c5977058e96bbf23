#include "morva/app/model/types/prop_value.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <limits>

#include "morva/app/model/types/text.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

PropValue::List PropValue::listValues() const {
  List out;
  if (const auto* l = asList()) {
    for (const auto& e : *l) {
      if (!e.empty()) out.push_back(e);
    }
  } else if (const auto* s = asString()) {
    std::string_view rest = *s;
    for (;;) {
      size_t comma = rest.find(',');
      std::string_view piece = trim_spaces(rest.substr(0, comma));
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

std::optional<double> parseFiniteDecimal(std::string_view t) {
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  size_t start = i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  if (i != t.size()) return std::nullopt;
  // The grammar is checked above; strtod_l in the C locale does the rounding
  // (the process locale may use a decimal comma).
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string body(t.substr(start));
  double v = strtod_l(body.c_str(), nullptr, c_locale);
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

std::optional<double> PropValue::numberValue() const {
  if (const auto* n = asNumber()) return *n;
  const auto* s = asString();
  if (!s) return std::nullopt;
  std::string text = *s;
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  std::string_view trimmed = trim_spaces(text);
  if (trimmed.empty()) return std::nullopt;
  return parseFiniteDecimal(trimmed);
}

namespace {

std::optional<FileRef> file_ref_of_entry(const std::string& entry) {
  if (entry.empty() || entry[0] != '{') return std::nullopt;
  auto doc = json::parse(entry);
  if (!doc) return std::nullopt;
  auto ref = readFileRef(*doc);
  if (!ref) return std::nullopt;
  return std::move(*ref);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<FileRef> PropValue::fileRefs() const {
  std::vector<FileRef> out;
  if (const auto* l = asList()) {
    for (const auto& e : *l) {
      if (auto r = file_ref_of_entry(e)) out.push_back(std::move(*r));
    }
  }
  return out;
}

std::string formatNumberForDisplay(double n) {
  if (std::isnan(n)) return "nan";
  if (std::isinf(n)) return n < 0 ? "-inf" : "inf";
  const double rounded = std::round(n);
  // 2^63 is exactly representable; every double below it in magnitude that
  // is whole fits into int64.
  if (rounded == n && n >= -9223372036854775808.0 && n < 9223372036854775808.0) {
    return std::to_string(static_cast<int64_t>(n));
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + eb;
  }
  if (exp < 0) return out + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0');
  return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

std::string PropValue::displayText() const {
  switch (kind()) {
    case Kind::string: return *asString();
    case Kind::number: return formatNumberForDisplay(*asNumber());
    case Kind::boolean: return *asBool() ? "Ja" : "Nein";
    case Kind::list: {
      const auto& l = *asList();
      std::vector<std::string> names;
      for (const auto& e : l) {
        auto r = file_ref_of_entry(e);
        if (!r) return join(l);
        names.push_back(r->name);
      }
      return join(names);
    }
  }
  return {};
}

std::optional<PropValue> fileRefList(const std::vector<FileRef>& refs) {
  if (refs.empty()) return std::nullopt;
  PropValue::List entries;
  for (const auto& r : refs) {
    auto text = json::encode(r);
    entries.push_back(text ? std::move(*text) : r.name);
  }
  return PropValue::list(std::move(entries));
}

Result<PropValue> readPropValue(const Document& d) {
  if (d.is_boolean()) return PropValue::boolean(d.get<bool>());
  if (d.is_number()) return PropValue::number(d.get<double>());
  if (d.is_string()) return PropValue::string(d.get<std::string>());
  if (d.is_array()) {
    PropValue::List l;
    for (const auto& e : d) {
      if (!e.is_string()) return support::fail(json::Error("Unsupported PropValue"));
      l.push_back(e.get<std::string>());
    }
    return PropValue::list(std::move(l));
  }
  return support::fail(json::Error("Unsupported PropValue"));
}

void write(Out& out, const PropValue& v) {
  switch (v.kind()) {
    case PropValue::Kind::string: out.string(*v.asString()); break;
    case PropValue::Kind::number: out.number(*v.asNumber()); break;
    case PropValue::Kind::boolean: out.boolean(*v.asBool()); break;
    case PropValue::Kind::list: out.strings(*v.asList()); break;
  }
}

Result<FileRef> readFileRef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  FileRef v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.url, o.opt_str("url"));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  return v;
}

void write(Out& out, const FileRef& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.opt_string("url", v.url);
  out.opt_string("icon", v.icon);
  out.end_object();
}

Result<PropValues> readPropValues(const Document& d) {
  if (!d.is_object()) return support::fail(json::type_error(d, "a map"));
  PropValues out;
  for (auto it = d.begin(); it != d.end(); ++it) {
    auto v = readPropValue(it.value());
    if (!v) return support::propagate(std::move(v));
    out.emplace(it.key(), std::move(*v));
  }
  return out;
}

void write(Out& out, const PropValues& values) {
  out.begin_object();
  for (const auto& [k, v] : values) {
    out.key(k);
    write(out, v);
  }
  out.end_object();
}

}  // namespace morva::app::model
