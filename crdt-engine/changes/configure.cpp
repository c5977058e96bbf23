#include "sevo/changes/configure.h"

#include "support/fatal.h"

namespace sevo {

Configure::Configure() { text_style_config->second = StyleConfigMap::default_rich_text_config(); }

bool EventHint::can_merge(const EventHint& right) const {
  if (const auto* a = std::get_if<InsertText>(&v)) {
    const auto* b = std::get_if<InsertText>(&right.v);
    return b && a->pos + a->event_len == b->pos && a->styles == b->styles;
  }
  if (const auto* a = std::get_if<InsertList>(&v)) {
    const auto* b = std::get_if<InsertList>(&right.v);
    return b && a->pos + a->len == b->pos;
  }
  if (const auto* a = std::get_if<DeleteText>(&v)) {
    const auto* b = std::get_if<DeleteText>(&right.v);
    return b && a->span.is_mergable(b->span);
  }
  if (const auto* a = std::get_if<DeleteList>(&v)) {
    const auto* b = std::get_if<DeleteList>(&right.v);
    return b && a->span.is_mergable(b->span);
  }
  return false;
}

void EventHint::merge_right(const EventHint& right) {
  support::check(can_merge(right), "EventHint::merge_right of hints that do not join");
  if (auto* a = std::get_if<InsertText>(&v)) {
    const auto& b = std::get<InsertText>(right.v);
    a->event_len += b.event_len;
    a->unicode_len += b.unicode_len;
  } else if (auto* l = std::get_if<InsertList>(&v)) {
    l->len += std::get<InsertList>(right.v).len;
  } else if (auto* d = std::get_if<DeleteText>(&v)) {
    const auto& b = std::get<DeleteText>(right.v);
    d->unicode_len += b.unicode_len;
    d->span.merge(b.span);
  } else {
    std::get<DeleteList>(v).span.merge(std::get<DeleteList>(right.v).span);
  }
}

void text_value_extend(std::string& self, std::string_view other) { self.append(other); }

std::string text_take(std::string& self, size_t n) {
  support::check(n <= self.size() && (n == self.size() || (static_cast<uint8_t>(self[n]) & 0xC0) != 0x80),
                 "take at a byte offset that is not a character boundary");
  std::string head = self.substr(0, n);
  self.erase(0, n);
  return head;
}

std::string_view to_string(EventTriggerKind k) {
  switch (k) {
    case EventTriggerKind::kLocal:
      return "local";
    case EventTriggerKind::kImport:
      return "import";
    case EventTriggerKind::kCheckout:
      return "checkout";
  }
  return "";
}

std::string_view to_string(EncodedBlobMode m) {
  switch (m) {
    case EncodedBlobMode::kSnapshot:
      return "snapshot";
    case EncodedBlobMode::kOutdatedSnapshot:
      return "outdated-snapshot";
    case EncodedBlobMode::kShallowSnapshot:
      return "shallow-snapshot";
    case EncodedBlobMode::kOutdatedUpdate:
      return "outdated-update";
    case EncodedBlobMode::kUpdate:
      return "update";
  }
  return "";
}

std::string_view to_string(CompressionType c) { return c == CompressionType::kNone ? "None" : "LZ4"; }

}  // namespace sevo
