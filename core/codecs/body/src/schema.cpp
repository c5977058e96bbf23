#include "morva/codecs/body/schema.h"

#include "morva/codecs/body/conventions.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kLenient;
using json::optional;
using json::required;
using json::struct_name;

const json::Record<RawAttribute>& json_descriptor(std::type_identity<RawAttribute>) {
  using T = RawAttribute;
  static const json::Record<T> d(struct_name("RawAttribute"), kLenient,
                                 {required<&T::name>("name"), required<&T::defaultValue>("defaultValue")});
  return d;
}

const json::Record<RawNode>& json_descriptor(std::type_identity<RawNode>) {
  using T = RawNode;
  static const json::Record<T> d(struct_name("RawNode"), kLenient,
                                 {required<&T::nodeKind>("nodeKind"), defaulted<&T::attributes>("attributes"),
                                  optional<&T::content>("content"), optional<&T::group>("group"),
                                  required<&T::inline_>("inline"), required<&T::atom>("atom")});
  return d;
}

const json::Record<RawSchema>& json_descriptor(std::type_identity<RawSchema>) {
  static const json::Record<RawSchema> d(struct_name("RawSchema"), kLenient,
                                         {required<&RawSchema::nodes>("nodes")});
  return d;
}

json::Result<RawSchema> read_raw_schema(std::string_view text) { return read_body_text<RawSchema>(text); }

}  // namespace morva::codecs::body
