#include "sevo/event/apply_diff.h"

#include "sevo/event/text_diff.h"

namespace sevo {

namespace {

enum class ChildForm : uint8_t { Default, Reference };

SevoError misfit(std::string what) { return SevoError::arg_err("apply diff: " + std::move(what)); }

SevoValue convert(const ValueOrHandler& v, ChildForm form) {
  if (!v.is_handler()) return *v.value();
  const ContainerID& id = v.handler()->id();
  if (form == ChildForm::Reference) return SevoValue(id);
  // A child of a kind this engine does not know has no empty value.
  if (id.container_type().is_unknown()) return SevoValue();
  return id.container_type().default_value();
}

// The byte offset after `chars` Unicode scalars from `from`; none past the end.
std::optional<size_t> advance_chars(std::string_view text, size_t from, uint64_t chars) {
  size_t at = from;
  for (uint64_t i = 0; i < chars; ++i) {
    if (at >= text.size()) return std::nullopt;
    ++at;
    while (at < text.size() && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

support::Result<void, SevoError> apply_text(std::string& text, const TextDiff& diff) {
  size_t at = 0;
  for (const auto& item : diff.delta.items()) {
    if (item.is_retain()) {
      auto next = advance_chars(text, at, item.as_retain().len);
      if (!next) return support::fail(misfit("text retain past the end"));
      at = *next;
      continue;
    }
    const auto& r = item.as_replace();
    auto end = advance_chars(text, at, r.delete_);
    if (!end) return support::fail(misfit("text delete past the end"));
    const std::string_view inserted = r.value.as_str();
    text.replace(at, *end - at, inserted);
    at += inserted.size();
  }
  return {};
}

support::Result<void, SevoError> apply_list(std::vector<SevoValue>& list, const ListDiff& diff, ChildForm form) {
  size_t at = 0;
  for (const auto& item : diff.items()) {
    if (item.is_retain()) {
      if (item.as_retain().len > list.size() - at) return support::fail(misfit("list retain past the end"));
      at += item.as_retain().len;
      continue;
    }
    const auto& r = item.as_replace();
    if (r.delete_ > list.size() - at) return support::fail(misfit("list delete past the end"));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at),
               list.begin() + static_cast<std::ptrdiff_t>(at + r.delete_));
    std::vector<SevoValue> inserted;
    for (const auto& v : r.value) inserted.push_back(convert(v, form));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    at += inserted.size();
  }
  return {};
}

void apply_map(ValueMap& map, const ResolvedMapDelta& diff, ChildForm form) {
  for (const auto& [key, resolved] : diff.updated) {
    std::string k(key.as_str());
    if (!resolved.value) {
      map.erase(k);
    } else {
      map.insert_or_assign(std::move(k), convert(*resolved.value, form));
    }
  }
}

// Works on a copy, so that a diff that does not fit changes nothing.
support::Result<void, SevoError> apply_all(SevoValue& value, std::span<const Diff> diffs, ChildForm form) {
  if (diffs.empty()) return {};
  switch (value.kind()) {
    case SevoValue::Kind::String: {
      std::string text = value.as_string()->get();
      for (const auto& d : diffs) {
        const TextDiff* t = d.as_text();
        if (!t) return support::fail(misfit("a text value takes only text diffs"));
        SUPPORT_TRY(apply_text(text, *t));
      }
      value = SevoValue(std::move(text));
      return {};
    }
    case SevoValue::Kind::List: {
      std::vector<SevoValue> list = value.as_list()->get();
      for (const auto& d : diffs) {
        const ListDiff* l = d.as_list();
        if (!l) return support::fail(misfit(d.as_tree() ? "not implemented" : "a list value takes only list diffs"));
        SUPPORT_TRY(apply_list(list, *l, form));
      }
      value = SevoValue(std::move(list));
      return {};
    }
    case SevoValue::Kind::Map: {
      ValueMap map = value.as_map()->get();
      for (const auto& d : diffs) {
        const ResolvedMapDelta* m = d.as_map();
        if (!m) return support::fail(misfit("a map value takes only map diffs"));
        apply_map(map, *m, form);
      }
      value = SevoValue(std::move(map));
      return {};
    }
    default:
      return support::fail(misfit("this value kind takes no diff"));
  }
}

enum class Hint : uint8_t { Map, Text, List, Tree, Counter };

SevoValue empty_for(Hint h) {
  switch (h) {
    case Hint::Map: return SevoValue(ValueMap{});
    case Hint::Text: return SevoValue(std::string());
    case Hint::List:
    case Hint::Tree: return SevoValue(std::vector<SevoValue>{});
    case Hint::Counter: return SevoValue(0.0);
  }
  return SevoValue();
}

Hint hint_of(const Index& i) {
  if (i.as_key()) return Hint::Map;
  if (i.as_seq()) return Hint::List;
  return Hint::Tree;
}

}  // namespace

support::Result<void, SevoError> apply_diff(SevoValue& value, std::span<const Diff> diffs) {
  return apply_all(value, diffs, ChildForm::Default);
}

support::Result<void, SevoError> apply_diff_shallow(SevoValue& value, std::span<const Diff> diffs) {
  return apply_all(value, diffs, ChildForm::Reference);
}

support::Result<void, SevoError> apply_diff_at(SevoValue& root, std::span<const PathStep> path,
                                               std::span<const Diff> diffs) {
  if (diffs.empty()) return {};
  Hint target;
  const Diff& first = diffs.front();
  if (first.as_list()) target = Hint::List;
  else if (first.as_text()) target = Hint::Text;
  else if (first.as_map()) target = Hint::Map;
  else if (first.as_tree()) target = Hint::Tree;
  else if (first.as_counter()) target = Hint::Counter;
  else return support::fail(misfit("a diff of an unknown container"));

  // The walk creates entries on the way; it runs on a copy so that a path
  // that does not fit leaves the value as it was.
  SevoValue copy = root;
  SevoValue* at = &copy;
  for (size_t i = 0; i < path.size(); ++i) {
    const Index& index = path[i].second;
    const Hint hint = i + 1 < path.size() ? hint_of(path[i + 1].second) : target;
    if (const InternalString* key = index.as_key()) {
      SevoMapValue* map = at->as_map_mut();
      if (!map) return support::fail(misfit("a key step needs a map"));
      auto [it, inserted] = map->make_mut().try_emplace(std::string(key->as_str()));
      if (inserted) it->second = empty_for(hint);
      at = &it->second;
    } else if (const uint64_t* seq = index.as_seq()) {
      SevoListValue* list = at->as_list_mut();
      if (!list || *seq >= list->get().size()) return support::fail(misfit("a position step past the list"));
      at = &list->make_mut()[*seq];
    } else {
      SevoListValue* list = at->as_list_mut();
      if (!list) return support::fail(misfit("a node step needs a list of nodes"));
      const std::string wanted = index.as_node()->to_string();
      SevoValue* node = nullptr;
      for (auto& n : list->make_mut()) {
        const SevoMapValue* m = n.as_map();
        if (!m) continue;
        auto id = m->get().find("id");
        if (id != m->get().end() && id->second.as_string() && id->second.as_string()->get() == wanted) {
          node = &n;
          break;
        }
      }
      if (!node) return {};  // a node that is gone: its diffs are dropped
      ValueMap& fields = node->as_map_mut()->make_mut();
      auto meta = fields.find("meta");
      if (meta == fields.end()) return support::fail(misfit("a tree node without meta"));
      if (meta->second.is_container()) meta->second = SevoValue(ValueMap{});
      at = &meta->second;
    }
  }
  SUPPORT_TRY(apply_diff(*at, diffs));
  root = std::move(copy);
  return {};
}

}  // namespace sevo
