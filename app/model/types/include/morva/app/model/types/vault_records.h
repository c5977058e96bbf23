#pragma once
// The smaller records of a vault: notebooks, the device-local files and
// folders of the file area, reminders, and the activity feed with the
// notifications derived from it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/schema.h"

namespace morva::app::model {

struct Notebook {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::optional<OptionColor> iconColor;
  std::optional<std::string> defaultTaskListId;
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const Notebook&, const Notebook&) = default;
};

enum class FileKind : uint8_t { image, doc, audio, video, other };

struct PreviewFile {
  std::string id;
  std::string name;
  std::string sizeLabel;
  std::string source;
  FileKind kind = FileKind::other;
  std::string format;
  std::optional<uint32_t> tintHex;
  std::optional<uint32_t> circleHex;
  std::optional<std::string> imageLabel;
  std::optional<std::string> folderId;
  std::optional<std::string> sourcePageId;
  std::optional<std::string> notebookId;
  friend bool operator==(const PreviewFile&, const PreviewFile&) = default;
};

struct FileFolder {
  std::string id;
  std::string name;
  std::optional<std::string> parentId;
  std::string sortKey;
  double createdAt = 0;
  std::optional<std::string> notebookId;
  friend bool operator==(const FileFolder&, const FileFolder&) = default;
};

enum class ReminderTargetType : uint8_t { page, block, task, standalone };
enum class ReminderOffsetKind : uint8_t { absolute, oneHourBefore, morningOf, oneDayBefore };

struct MorvaReminder {
  std::string id;
  ReminderTargetType targetType = ReminderTargetType::standalone;
  std::optional<std::string> pageId;
  std::optional<std::string> blockId;
  std::optional<std::string> taskId;
  std::string title;
  std::string fireAt;  // local "yyyy-MM-ddTHH:mm"; a day alone means 09:00
  ReminderOffsetKind offsetKind = ReminderOffsetKind::absolute;
  std::optional<std::string> snoozedUntil;
  std::optional<double> completedAt;
  double createdAt = 0;
  double updatedAt = 0;
  friend bool operator==(const MorvaReminder&, const MorvaReminder&) = default;

  // Open and due at `nowMillis`: the later of fire time and snooze time has
  // passed in the local zone.
  bool isDue(double nowMillis) const;
};

// The fire time an offset rule gives for a target's date, or none.
std::optional<std::string> reminderFireAt(ReminderOffsetKind kind, std::optional<std::string_view> anchor,
                                          std::string_view morningTime);

enum class ActivityKind : uint8_t { mention, comment };

struct ActivityRecord {
  std::string id;
  ActivityKind kind = ActivityKind::mention;
  std::string pageId;
  std::optional<std::string> notebookId;
  std::string authorPub;
  std::optional<std::string> targetPub;
  std::optional<std::string> threadId;
  std::optional<std::vector<std::string>> threadAuthors;
  std::string excerpt;
  double at = 0;
  friend bool operator==(const ActivityRecord&, const ActivityRecord&) = default;
};

// The excerpt of a mention: trimmed, cut to 200 characters plus "…".
std::string mentionExcerpt(std::string_view text);

enum class NotificationKind : uint8_t { mention, comment, reply };

struct MorvaNotification {
  std::string id;
  NotificationKind kind = NotificationKind::mention;
  std::string pageId;
  std::string authorPub;
  std::string excerpt;
  double at = 0;
  friend bool operator==(const MorvaNotification&, const MorvaNotification&) = default;
};

// The notifications of the local person `ownPub`, newest first (equal times
// by greater id first), from records on pages the model knows.
std::vector<MorvaNotification> notificationsFor(const std::vector<ActivityRecord>& feed, std::string_view ownPub,
                                                const std::function<bool(std::string_view)>& pageExists);

json::Result<Notebook> readNotebook(const json::Document& d);
void write(json::Out& out, const Notebook& v);
json::Result<PreviewFile> readPreviewFile(const json::Document& d);
void write(json::Out& out, const PreviewFile& v);
json::Result<FileFolder> readFileFolder(const json::Document& d);
void write(json::Out& out, const FileFolder& v);
json::Result<MorvaReminder> readMorvaReminder(const json::Document& d);
void write(json::Out& out, const MorvaReminder& v);
json::Result<ActivityRecord> readActivityRecord(const json::Document& d);
void write(json::Out& out, const ActivityRecord& v);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<FileKind> {
  static constexpr std::array<std::string_view, 5> names{"image", "doc", "audio", "video", "other"};
};
template <>
struct EnumNames<ReminderTargetType> {
  static constexpr std::array<std::string_view, 4> names{"page", "block", "task", "standalone"};
};
template <>
struct EnumNames<ReminderOffsetKind> {
  static constexpr std::array<std::string_view, 4> names{"absolute", "1h_before", "morning_of", "1d_before"};
};
template <>
struct EnumNames<ActivityKind> {
  static constexpr std::array<std::string_view, 2> names{"mention", "comment"};
};
}  // namespace morva::app::model::json
