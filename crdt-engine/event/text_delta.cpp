#include "sevo/event/text_delta.h"

#include <utility>

namespace sevo {
namespace {

std::optional<std::map<std::string, SevoValue>> public_attributes(const TextMeta& meta) {
  if (meta.is_empty()) return std::nullopt;
  return std::map<std::string, SevoValue>(meta.entries.begin(), meta.entries.end());
}

TextMeta meta_of(std::optional<std::map<std::string, SevoValue>>& attributes) {
  TextMeta meta;
  if (!attributes) return meta;
  meta.entries.reserve(attributes->size());
  // std::map is already in key order, which TextMeta keeps.
  for (auto& [key, value] : *attributes) meta.entries.emplace_back(key, std::move(value));
  return meta;
}

}  // namespace

std::vector<TextDelta> text_rope_to_deltas(const TextDeltaRope<TextMeta>& rope) {
  std::vector<TextDelta> out;
  for (const auto& item : rope.tree()) {
    if (item.is_retain()) {
      const auto& r = item.as_retain();
      out.push_back(TextDelta::retain(r.len, public_attributes(r.attr)));
      continue;
    }
    const auto& r = item.as_replace();
    if (r.value.len_unicode() > 0) out.push_back(TextDelta::insert_text(std::string(r.value.as_str()), public_attributes(r.attr)));
    if (r.delete_ > 0) out.push_back(TextDelta::del(r.delete_));
  }
  return out;
}

TextDeltaRope<TextMeta> text_rope_from_deltas(std::vector<TextDelta> steps) {
  TextDeltaRope<TextMeta> rope;
  for (TextDelta& step : steps) {
    switch (step.kind) {
      case TextDelta::Kind::Retain:
        if (step.count > 0) rope.push_retain(step.count, meta_of(step.attributes));
        break;
      case TextDelta::Kind::Insert: {
        StringSlice text(step.insert);
        if (text.len_unicode() > 0) rope.push_insert(std::move(text), meta_of(step.attributes));
        break;
      }
      case TextDelta::Kind::Delete:
        rope.push_delete(step.count);
        break;
    }
  }
  return rope;
}

}  // namespace sevo
