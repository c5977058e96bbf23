#include "sevo/diff/delta_json.h"

#include <string>
#include <utility>

#include "support/json/document.h"
#include "support/json/source.h"

namespace sevo {
namespace {

namespace json = support::json;

SevoError json_error(const json::Error& e) { return SevoError::decode_error(e.text()); }
SevoError invalid_item(std::string_view shown) { return SevoError::decode_error("Invalid delta item: " + std::string(shown)); }

// A count: a non-negative integer within 64 bits.
support::Result<uint64_t, SevoError> count_of(const JsonTree& v, std::string_view key) {
  if (!v.is_number_unsigned()) {
    return support::fail(SevoError::decode_error("invalid type: " + json::to_text(v) + ", expected u64 for \"" +
                                                 std::string(key) + "\""));
  }
  return v.get<uint64_t>();
}

JsonTree with_attributes(JsonTree item, const TextMeta& attr);

support::Result<JsonTree, SevoError> parse_array(std::string_view text) {
  auto doc = json::parse_document(text, kValueJsonDialect);
  if (!doc) return support::fail(json_error(doc.error()));
  if (!doc->is_array()) {
    return support::fail(SevoError::decode_error("invalid type: " + json::to_text(*doc) + ", expected a sequence"));
  }
  return std::move(*doc);
}

// The one reading rule of an item object: the first of "retain", "insert"
// and "delete" that it holds decides its kind; "attributes" counts only on
// retains and inserts. None when the object holds none of the three.
support::Result<std::optional<TextSeqDeltaItem>, SevoError> read_item(const JsonTree& element) {
  auto attributes = [&]() -> support::Result<TextMeta, SevoError> {
    auto a = element.find("attributes");
    if (a == element.end()) return TextMeta{};
    return text_meta_from_json(json::to_text(*a));
  };
  if (auto retain = element.find("retain"); retain != element.end()) {
    auto n = count_of(*retain, "retain");
    if (!n) return support::fail(n.error());
    auto attr = attributes();
    if (!attr) return support::fail(attr.error());
    return std::optional(TextSeqDeltaItem::retain(*n, std::move(*attr)));
  }
  if (auto insert = element.find("insert"); insert != element.end()) {
    if (!insert->is_string()) {
      return support::fail(
          SevoError::decode_error("invalid type: " + json::to_text(*insert) + ", expected a string for \"insert\""));
    }
    auto attr = attributes();
    if (!attr) return support::fail(attr.error());
    return std::optional(TextSeqDeltaItem::insert(StringSlice(insert->get_ref<const std::string&>()), std::move(*attr)));
  }
  if (auto del = element.find("delete"); del != element.end()) {
    auto n = count_of(*del, "delete");
    if (!n) return support::fail(n.error());
    return std::optional(TextSeqDeltaItem::del(*n));
  }
  return std::optional<TextSeqDeltaItem>();
}

JsonTree with_attributes(JsonTree item, const TextMeta& attr) {
  if (!attr.is_empty()) item["attributes"] = text_meta_to_json_value(attr);
  return item;
}

}  // namespace

JsonTree text_meta_to_json_value(const TextMeta& meta) {
  JsonTree out = JsonTree::object();
  for (const auto& [name, value] : meta.entries) out[name] = value_to_json_tree(value);
  return out;
}

support::Result<TextMeta, SevoError> text_meta_from_json(std::string_view text) {
  json::TextSource src(text, kValueJsonDialect);
  TextMeta meta;
  auto fail = [&](json::Error e) { return support::fail(json_error(src.locate(std::move(e)))); };
  if (auto s = src.begin_object(); !s) return fail(s.error());
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    std::string name(**key);
    if (auto c = src.colon(); !c) return fail(c.error());
    auto value = read_json_value(src);
    if (!value) return fail(value.error());
    meta.set(std::move(name), std::move(*value));
  }
  if (auto s = src.finish(); !s) return fail(s.error());
  return meta;
}

JsonTree text_delta_to_json_value(const TextDeltaRope<TextMeta>& delta) {
  JsonTree out = JsonTree::array();
  for (const auto& item : delta.items()) {
    if (item.is_retain()) {
      out.push_back(with_attributes(JsonTree{{"retain", item.as_retain().len}}, item.as_retain().attr));
      continue;
    }
    const auto& r = item.as_replace();
    const bool inserts = r.value.rle_len() > 0;
    if (inserts) out.push_back(with_attributes(JsonTree{{"insert", std::string(r.value.as_str())}}, r.attr));
    if (r.delete_ > 0) out.push_back(JsonTree{{"delete", r.delete_}});
    if (!inserts && r.delete_ == 0) out.push_back(JsonTree{{"retain", 0}});
  }
  return out;
}

support::Result<TextDeltaRope<TextMeta>, SevoError> text_delta_from_json(std::string_view text) {
  auto doc = parse_array(text);
  if (!doc) return support::fail(doc.error());
  using Item = DeltaRopeItem<StringSlice, TextMeta>;
  TextDeltaRope<TextMeta> rope;
  for (const JsonTree& element : *doc) {
    if (!element.is_object()) return support::fail(invalid_item(json::to_text(element)));
    auto item = read_item(element);
    if (!item) return support::fail(item.error());
    if (!*item) return support::fail(invalid_item(json::to_text(element)));
    auto& i = **item;
    if (i.is_retain()) rope.push(Item::retain(i.as_retain().len, std::move(i.as_retain().attributes)));
    else if (i.is_insert()) rope.push(Item::replace(std::move(i.as_insert().value), std::move(i.as_insert().attributes), 0));
    else rope.push(Item::deletion(i.as_delete().len));
  }
  return rope;
}

JsonTree text_seq_item_to_json_value(const TextSeqDeltaItem& item) {
  if (item.is_retain()) return with_attributes(JsonTree{{"retain", item.as_retain().len}}, item.as_retain().attributes);
  if (item.is_insert()) {
    return with_attributes(JsonTree{{"insert", std::string(item.as_insert().value.as_str())}}, item.as_insert().attributes);
  }
  return JsonTree{{"delete", item.as_delete().len}};
}

JsonTree text_seq_delta_to_json_value(const TextSeqDelta& delta) {
  JsonTree out = JsonTree::array();
  for (const auto& item : delta.items()) out.push_back(text_seq_item_to_json_value(item));
  return out;
}

support::Result<TextSeqDeltaItem, SevoError> text_seq_item_from_json(std::string_view text) {
  auto doc = json::parse_document(text, kValueJsonDialect);
  if (!doc) return support::fail(json_error(doc.error()));
  if (!doc->is_object()) {
    return support::fail(SevoError::decode_error("invalid type: " + json::to_text(*doc) + ", expected a map"));
  }
  auto item = read_item(*doc);
  if (!item) return support::fail(item.error());
  if (!*item) return support::fail(invalid_item(text));
  return std::move(**item);
}

support::Result<TextSeqDelta, SevoError> text_seq_delta_from_json(std::string_view text) {
  auto doc = parse_array(text);
  if (!doc) return support::fail(doc.error());
  TextSeqDelta delta;
  for (const JsonTree& element : *doc) {
    // Each element is read as an item text of its own, so an item's rules
    // and messages are the same whether it stands alone or in a delta.
    auto item = text_seq_item_from_json(json::to_text(element));
    if (!item) return support::fail(item.error());
    delta.push(std::move(*item));
  }
  return delta;
}

}  // namespace sevo
