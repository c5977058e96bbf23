#include "morva/app/model/types/vault_records.h"

#include <algorithm>
#include <limits>

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/note_block.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

namespace {

Result<uint32_t> read_u32(const Document& d) {
  if (!d.is_number_integer()) return support::fail(json::type_error(d, "u32"));
  if (d.is_number_unsigned() && d.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(d.get<uint64_t>());
  }
  return support::fail(support::json::invalid_value(json::describe(d), "u32"));
}

void opt_u32(Out& out, std::string_view k, const std::optional<uint32_t>& v) {
  if (v) {
    out.key(k);
    out.integer(*v);
  }
}

void opt_number(Out& out, std::string_view k, const std::optional<double>& v) {
  if (v) {
    out.key(k);
    out.number(*v);
  }
}

}  // namespace

Result<Notebook> readNotebook(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  Notebook v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  SUPPORT_TRY_ASSIGN(v.iconColor, o.opt("iconColor", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.defaultTaskListId, o.opt_str("defaultTaskListId"));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return v;
}

void write(Out& out, const Notebook& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.opt_string("icon", v.icon);
  out.opt_enum("iconColor", v.iconColor);
  out.opt_string("defaultTaskListId", v.defaultTaskListId);
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

Result<PreviewFile> readPreviewFile(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  PreviewFile v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.sizeLabel, o.str("sizeLabel"));
  SUPPORT_TRY_ASSIGN(v.source, o.str("source"));
  SUPPORT_TRY_ASSIGN(v.kind, o.req("kind", json::read_enum<FileKind>));
  SUPPORT_TRY_ASSIGN(v.format, o.str("format"));
  SUPPORT_TRY_ASSIGN(v.tintHex, o.opt("tintHex", read_u32));
  SUPPORT_TRY_ASSIGN(v.circleHex, o.opt("circleHex", read_u32));
  SUPPORT_TRY_ASSIGN(v.imageLabel, o.opt_str("imageLabel"));
  SUPPORT_TRY_ASSIGN(v.folderId, o.opt_str("folderId"));
  SUPPORT_TRY_ASSIGN(v.sourcePageId, o.opt_str("sourcePageId"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.opt_str("notebookId"));
  return v;
}

void write(Out& out, const PreviewFile& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.key("sizeLabel");
  out.string(v.sizeLabel);
  out.key("source");
  out.string(v.source);
  out.key("kind");
  out.enumeration(v.kind);
  out.key("format");
  out.string(v.format);
  opt_u32(out, "tintHex", v.tintHex);
  opt_u32(out, "circleHex", v.circleHex);
  out.opt_string("imageLabel", v.imageLabel);
  out.opt_string("folderId", v.folderId);
  out.opt_string("sourcePageId", v.sourcePageId);
  out.opt_string("notebookId", v.notebookId);
  out.end_object();
}

Result<FileFolder> readFileFolder(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  FileFolder v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.parentId, o.opt_str("parentId"));
  SUPPORT_TRY_ASSIGN(v.sortKey, o.str("sortKey"));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.opt_str("notebookId"));
  return v;
}

void write(Out& out, const FileFolder& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.opt_string("parentId", v.parentId);
  out.key("sortKey");
  out.string(v.sortKey);
  out.key("createdAt");
  out.number(v.createdAt);
  out.opt_string("notebookId", v.notebookId);
  out.end_object();
}

bool MorvaReminder::isDue(double nowMillis) const {
  if (completedAt) return false;
  const std::string& due = snoozedUntil && *snoozedUntil > fireAt ? *snoozedUntil : fireAt;
  auto at = parseStoredDateTime(due, 9, 0);
  return at && *at <= nowMillis;
}

std::optional<std::string> reminderFireAt(ReminderOffsetKind kind, std::optional<std::string_view> anchor,
                                          std::string_view morningTime) {
  auto day = dayPart(anchor);
  if (!day) return std::nullopt;
  switch (kind) {
    case ReminderOffsetKind::absolute: return std::nullopt;
    case ReminderOffsetKind::morningOf: return *day + "T" + std::string(morningTime);
    case ReminderOffsetKind::oneDayBefore: return utcDayString(*day, -1) + "T" + std::string(morningTime);
    case ReminderOffsetKind::oneHourBefore: {
      auto time = timePart(anchor);
      if (!time) return std::nullopt;
      auto at = parseStoredDateTime(*day + "T" + *time, 0, 0);
      if (!at) return std::nullopt;
      double earlier = *at - 3'600'000.0;
      return localDayString(earlier) + "T" + timeOfDayString(earlier);
    }
  }
  return std::nullopt;
}

Result<MorvaReminder> readMorvaReminder(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  MorvaReminder v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.targetType, o.req("targetType", json::read_enum<ReminderTargetType>));
  SUPPORT_TRY_ASSIGN(v.pageId, o.opt_str("pageId"));
  SUPPORT_TRY_ASSIGN(v.blockId, o.opt_str("blockId"));
  SUPPORT_TRY_ASSIGN(v.taskId, o.opt_str("taskId"));
  SUPPORT_TRY_ASSIGN(v.title, o.str("title"));
  SUPPORT_TRY_ASSIGN(v.fireAt, o.str("fireAt"));
  SUPPORT_TRY_ASSIGN(v.offsetKind, o.req("offsetKind", json::read_enum<ReminderOffsetKind>));
  SUPPORT_TRY_ASSIGN(v.snoozedUntil, o.opt_str("snoozedUntil"));
  SUPPORT_TRY_ASSIGN(v.completedAt, o.opt_num("completedAt"));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return v;
}

void write(Out& out, const MorvaReminder& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("targetType");
  out.enumeration(v.targetType);
  out.opt_string("pageId", v.pageId);
  out.opt_string("blockId", v.blockId);
  out.opt_string("taskId", v.taskId);
  out.key("title");
  out.string(v.title);
  out.key("fireAt");
  out.string(v.fireAt);
  out.key("offsetKind");
  out.enumeration(v.offsetKind);
  out.opt_string("snoozedUntil", v.snoozedUntil);
  opt_number(out, "completedAt", v.completedAt);
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

std::string mentionExcerpt(std::string_view text) {
  std::string trimmed(trim_whitespace_and_newlines(text));
  std::string head = firstCharacters(trimmed, 200);
  return head.size() < trimmed.size() ? head + "\u2026" : head;
}

std::vector<MorvaNotification> notificationsFor(const std::vector<ActivityRecord>& feed, std::string_view ownPub,
                                                const std::function<bool(std::string_view)>& pageExists) {
  std::vector<MorvaNotification> out;
  for (const auto& r : feed) {
    if (r.authorPub == ownPub || !(r.at > 0) || !pageExists(r.pageId)) continue;
    NotificationKind kind;
    if (r.kind == ActivityKind::comment) {
      bool wrote = r.threadAuthors &&
                   std::find(r.threadAuthors->begin(), r.threadAuthors->end(), ownPub) != r.threadAuthors->end();
      kind = wrote ? NotificationKind::reply : NotificationKind::comment;
    } else {
      if (r.targetPub != ownPub) continue;
      kind = NotificationKind::mention;
    }
    out.push_back({r.id, kind, r.pageId, r.authorPub, r.excerpt, r.at});
  }
  std::stable_sort(out.begin(), out.end(), [](const MorvaNotification& a, const MorvaNotification& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.id > b.id;
  });
  return out;
}

Result<ActivityRecord> readActivityRecord(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  ActivityRecord v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.kind, o.req("kind", json::read_enum<ActivityKind>));
  SUPPORT_TRY_ASSIGN(v.pageId, o.str("pageId"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.opt_str("notebookId"));
  SUPPORT_TRY_ASSIGN(v.authorPub, o.str("authorPub"));
  SUPPORT_TRY_ASSIGN(v.targetPub, o.opt_str("targetPub"));
  SUPPORT_TRY_ASSIGN(v.threadId, o.opt_str("threadId"));
  SUPPORT_TRY_ASSIGN(v.threadAuthors, o.opt("threadAuthors", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.excerpt, o.str("excerpt"));
  SUPPORT_TRY_ASSIGN(v.at, o.num("at"));
  return v;
}

void write(Out& out, const ActivityRecord& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("kind");
  out.enumeration(v.kind);
  out.key("pageId");
  out.string(v.pageId);
  out.opt_string("notebookId", v.notebookId);
  out.key("authorPub");
  out.string(v.authorPub);
  out.opt_string("targetPub", v.targetPub);
  out.opt_string("threadId", v.threadId);
  if (v.threadAuthors) {
    out.key("threadAuthors");
    out.strings(*v.threadAuthors);
  }
  out.key("excerpt");
  out.string(v.excerpt);
  out.key("at");
  out.number(v.at);
  out.end_object();
}

}  // namespace morva::app::model
