#include "morva/codecs/sync/row_records.h"

namespace morva::codecs {

bool operator==(const RowFilterNodeJson& a, const RowFilterNodeJson& b) {
  if (a.filter != b.filter) return false;
  if (!a.group || !b.group) return !a.group && !b.group;
  return *a.group == *b.group;
}

bool operator==(const RowFilterGroupJson& a, const RowFilterGroupJson& b) {
  return a.op == b.op && a.children == b.children;
}

json::Status RowFilterGroupPtrCodec::read(json::Source& s, std::shared_ptr<const RowFilterGroupJson>& out) {
  auto k = s.peek();
  if (!k) return support::fail(k.error());
  if (*k == json::Kind::kNull) {
    out.reset();
    return s.read_null();
  }
  auto group = std::make_shared<RowFilterGroupJson>();
  if (auto st = json::Codec<RowFilterGroupJson>::read(s, *group); !st) return st;
  out = std::move(group);
  return {};
}

void RowFilterGroupPtrCodec::write(json::Writer& w, const std::shared_ptr<const RowFilterGroupJson>& v) {
  if (v) {
    json::Codec<RowFilterGroupJson>::write(w, *v);
  } else {
    w.null();
  }
}

const json::Record<RowFilterNodeJson>& json_descriptor(std::type_identity<RowFilterNodeJson>) {
  static const json::Record<RowFilterNodeJson> d(
      json::struct_name("RowFilterNodeJson"), json::kStrict,
      {json::optional<&RowFilterNodeJson::filter>("filter"),
       json::optional<&RowFilterNodeJson::group, RowFilterGroupPtrCodec>("group")});
  return d;
}

const json::Record<RowFilterGroupJson>& json_descriptor(std::type_identity<RowFilterGroupJson>) {
  static const json::Record<RowFilterGroupJson> d(json::struct_name("RowFilterGroupJson"), json::kStrict,
                                                   {json::required<&RowFilterGroupJson::op>("operator"),
                                                    json::required<&RowFilterGroupJson::children>("children")});
  return d;
}

}  // namespace morva::codecs
