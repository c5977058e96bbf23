#pragma once
// The app model's record of one page: a free page, a database row (with
// `databaseId`) or a page used as a task. Fields up to `updatedAt` are the
// synced structure half; `blocks` to `shared` are device-local.
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/types/json_io.h"
#include "morva/app/model/types/note_block.h"
#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/schema.h"
#include "morva/app/model/types/task.h"

namespace morva::app::model {

enum class PreviewPageLayout : uint8_t { normal, wide, full };
enum class PreviewPageTextSize : uint8_t { sm, md, lg };
// Where a moved page goes relative to its drop target.
enum class PageMovePlacement : uint8_t { before, after, inside, rootEnd };

struct PreviewPage {
  std::string id;
  std::optional<std::string> parentId;
  std::string sortKey;
  std::string title;
  std::optional<std::string> icon;
  std::optional<OptionColor> iconColor;
  std::optional<std::string> date;
  std::optional<std::string> notebookId;
  std::optional<std::string> databaseId;
  std::optional<std::string> originPageId;
  std::optional<std::string> originBlockId;
  std::optional<std::string> taskSourceDbId;
  std::optional<std::string> taskListId;
  std::optional<PreviewPageLayout> layout;
  std::optional<PreviewPageTextSize> textSize;
  bool locked = false;
  bool flagged = false;
  std::optional<TaskPriority> priority;
  PropValues values;
  double createdAt = 0;
  double updatedAt = 0;
  std::vector<NoteBlock> blocks;
  std::string bodyPreview;
  bool isPinned = false;
  bool shared = false;

  friend bool operator==(const PreviewPage&, const PreviewPage&) = default;

  std::optional<std::string> emojiIcon() const;
  // The catalogue symbol of a "lucide:" icon, else "list.bullet.rectangle"
  // for a database row and "doc.text" for a free page.
  std::string symbolIcon() const;
};

struct TrashEntry {
  std::string id;
  std::string title;
  std::optional<std::string> icon;
  std::optional<OptionColor> iconColor;
  std::optional<std::string> parentId;
  std::optional<std::string> databaseId;
  std::optional<std::string> notebookId;
  double deletedAt = 0;

  friend bool operator==(const TrashEntry&, const TrashEntry&) = default;
  std::optional<std::string> emojiIcon() const;
  std::string symbolIcon() const;
};

// The device-local half of a page, kept per page in the local extras.
struct PageExtras {
  std::vector<NoteBlock> blocks;
  std::string bodyPreview;
  bool isPinned = false;
  bool shared = false;
  // Side-panel settings of older versions, kept as they were.
  std::optional<json::Document> panelSpec;
};

json::Result<PreviewPage> readPreviewPage(const json::Document& d);
json::Result<PageExtras> readPageExtras(const json::Document& d);
void write(json::Out& out, const PageExtras& v);
void write(json::Out& out, const PreviewPage& v);
// The page wire form: the synced half only (no blocks, preview, pin or
// share flags), as the structure push sends it.
void writePageWire(json::Out& out, const PreviewPage& v);
// Reads the wire form: the device-local fields stay empty.
json::Result<PreviewPage> readPageWire(const json::Document& d);

}  // namespace morva::app::model

namespace morva::app::model::json {
template <>
struct EnumNames<PreviewPageLayout> {
  static constexpr std::array<std::string_view, 3> names{"normal", "wide", "full"};
};
template <>
struct EnumNames<PreviewPageTextSize> {
  static constexpr std::array<std::string_view, 3> names{"sm", "md", "lg"};
};
}  // namespace morva::app::model::json
