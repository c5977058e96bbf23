#pragma once
// The stored value of one property in one row, and references to files in
// cloud drives. The meaning of a value comes from its property's type; the
// readers here are the shared way views, filters, sorts, formulas and
// exports read a value as a list, a number, file references or one line.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morva/app/model/types/json_io.h"

namespace morva::app::model {

class PropValue {
 public:
  using List = std::vector<std::string>;
  enum class Kind : uint8_t { string, number, boolean, list };

  PropValue() : v_(std::string()) {}
  static PropValue string(std::string s) { return make<0>(std::move(s)); }
  static PropValue number(double n) { return make<1>(n); }
  static PropValue boolean(bool b) { return make<2>(b); }
  static PropValue list(List l) { return make<3>(std::move(l)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const std::string* asString() const { return std::get_if<0>(&v_); }
  const double* asNumber() const { return std::get_if<1>(&v_); }
  const bool* asBool() const { return std::get_if<2>(&v_); }
  const List* asList() const { return std::get_if<3>(&v_); }

  // Numbers compare numerically (0 equals -0, NaN equals nothing).
  friend bool operator==(const PropValue& a, const PropValue& b) { return a.v_ == b.v_; }

  // A list's non-empty entries; a text split at commas, pieces trimmed and
  // empty ones dropped; nothing for numbers and booleans.
  List listValues() const;
  // A number, or a text that is a finite decimal once commas become points
  // (no "nan", "inf" or hexadecimal); none otherwise.
  std::optional<double> numberValue() const;
  // The file references held in a list (entries that decode as one).
  std::vector<struct FileRef> fileRefs() const;
  // One line of text: whole numbers without a fraction, "Ja"/"Nein",
  // file names or the raw entries joined with ", ".
  std::string displayText() const;

 private:
  using Storage = std::variant<std::string, double, bool, List>;
  template <size_t I, class T>
  static PropValue make(T&& payload) {
    PropValue p;
    p.v_.template emplace<I>(std::forward<T>(payload));
    return p;
  }
  Storage v_;
};

// A reference to a file in a cloud drive.
struct FileRef {
  std::string id;
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> icon;
  friend bool operator==(const FileRef&, const FileRef&) = default;
};

// The stored value of a file property: one compact JSON text per reference;
// none for an empty list.
std::optional<PropValue> fileRefList(const std::vector<FileRef>& refs);

// The display form of a number (3, -2, 2.5, 1e-05, nan).
std::string formatNumberForDisplay(double n);

// Reads a text as a finite decimal number by the C-locale rules: optional
// sign, digits with an optional point, optional exponent. Nothing else.
std::optional<double> parseFiniteDecimal(std::string_view text);

json::Result<PropValue> readPropValue(const json::Document& d);
void write(json::Out& out, const PropValue& v);
json::Result<FileRef> readFileRef(const json::Document& d);
void write(json::Out& out, const FileRef& v);

using PropValues = std::map<std::string, PropValue>;
json::Result<PropValues> readPropValues(const json::Document& d);
void write(json::Out& out, const PropValues& values);

}  // namespace morva::app::model
