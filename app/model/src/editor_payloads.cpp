#include "morva/app/model/editor_payloads.h"

#include <QString>

#include <algorithm>

#include "support/utf8.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

json::Result<std::string> encode_batch_request(const std::vector<Document>& requests) {
  Out out;
  out.begin_object();
  out.key("requests");
  out.begin_array();
  for (const auto& r : requests) out.document(r);
  out.end_array();
  out.end_object();
  return out.finish();
}

json::Result<std::vector<std::string>> decode_batch_response(std::string_view text, size_t request_count) {
  auto doc = json::parse(text);
  if (!doc) return support::propagate(std::move(doc));
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(*doc));
  SUPPORT_TRY_ASSIGN(auto pages, o.req("pages", json::read_strings));
  if (pages.size() != request_count) return support::fail(json::Error("batch response page count mismatch"));
  return pages;
}

std::string short_key_label(std::string_view pub_hex) {
  // Characters, not bytes: a key is hexadecimal, but a label must never cut
  // a character in two.
  const QList<uint> chars = QString::fromUtf8(pub_hex.data(), static_cast<qsizetype>(pub_hex.size())).toUcs4();
  if (chars.size() < 13) return std::string(pub_hex);
  auto text = [&](qsizetype from, qsizetype n) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + from), n).toStdString();
  };
  return text(0, 4) + "\u2026" + text(chars.size() - 4, 4);
}

std::string own_profile_label(std::string_view display_name, std::string_view account_full_name,
                              std::string_view own_pub_hex) {
  if (auto name = support::trim_unicode_space(display_name); !name.empty()) return std::string(name);
  if (auto name = support::trim_unicode_space(account_full_name); !name.empty()) return std::string(name);
  return short_key_label(own_pub_hex);
}

MentionPayload mention_candidates(const MentionSources& s) {
  MentionPayload out;
  std::vector<const PreviewPage*> pages;
  for (const auto& p : s.notes) pages.push_back(&p);
  std::stable_sort(pages.begin(), pages.end(),
                   [](const PreviewPage* a, const PreviewPage* b) { return a->updatedAt > b->updatedAt; });
  for (const auto* p : pages) {
    out.pages.push_back({p->id, p->title.empty() ? s.untitled : p->title, p->icon,
                         p->iconColor ? std::optional<std::string>(std::string(json::name_of(*p->iconColor)))
                                      : std::nullopt});
  }
  if (s.own_pub_hex) out.people.push_back({*s.own_pub_hex, s.own_label});
  for (const auto& m : s.members) {
    if (m.is_self) continue;
    const std::string pub = m.pub_hex.toStdString();
    auto nick = s.nickname ? s.nickname(pub) : std::nullopt;
    out.people.push_back({pub, nick ? *nick : short_key_label(pub)});
  }
  return out;
}

std::string encode_mention_payload(const MentionPayload& payload) {
  Out out;
  out.begin_object();
  out.key("pages");
  out.begin_array();
  for (const auto& p : payload.pages) {
    out.begin_object();
    out.key("id");
    out.string(p.id);
    out.key("title");
    out.string(p.title);
    out.opt_string("icon", p.icon);
    out.opt_string("color", p.color);
    out.end_object();
  }
  out.end_array();
  out.key("people");
  out.begin_array();
  for (const auto& p : payload.people) {
    out.begin_object();
    out.key("pub");
    out.string(p.pub);
    out.key("label");
    out.string(p.label);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  auto text = out.finish();
  return text ? *text : "{}";
}

std::vector<TodoMetaChip> todo_chips(const TodoChipSource& task, const Localizer& l10n) {
  std::vector<TodoMetaChip> chips;
  if (task.priority) {
    static constexpr const char* kKeys[] = {"model.priority.low", "model.priority.medium", "model.priority.high"};
    static constexpr const char* kColors[] = {"yellow", "orange", "red"};
    const auto i = static_cast<size_t>(*task.priority);
    chips.push_back({"priority", l10n.string(kKeys[i]), std::string(kColors[i])});
  }
  auto when = [](const TodoChipSource::When& w) { return w.time ? w.day + " \u00B7 " + *w.time : w.day; };
  if (task.start) chips.push_back({"start", when(*task.start), std::nullopt});
  if (task.end) chips.push_back({"end", when(*task.end), std::nullopt});
  for (const auto& p : task.props) {
    chips.push_back({"prop", p.name + " \u00B7 " + p.value,
                     p.color ? std::optional<std::string>(std::string(json::name_of(*p.color))) : std::nullopt});
  }
  if (task.foreign_list_name) chips.push_back({"source", *task.foreign_list_name, std::nullopt});
  return chips;
}

json::Result<std::string> encode_todo_meta(const std::vector<TodoMetaItem>& items) {
  Out out;
  out.begin_object();
  out.key("items");
  out.begin_array();
  for (const auto& item : items) {
    out.begin_object();
    out.key("blockId");
    out.string(item.blockId);
    out.key("chips");
    out.begin_array();
    for (const auto& c : item.chips) {
      out.begin_object();
      out.key("kind");
      out.string(c.kind);
      out.key("label");
      out.string(c.label);
      out.opt_string("color", c.color);
      out.end_object();
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return out.finish();
}

void TodoMetaSender::update(const std::vector<TodoMetaItem>& items) {
  auto text = encode_todo_meta(items);
  if (!text || last_ == *text) return;
  last_ = *text;
  send_(*text);
}

}  // namespace morva::app::model
