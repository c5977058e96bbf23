#include "morva/app/model/types/page.h"

#include "morva/app/model/types/icons.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

std::optional<std::string> PreviewPage::emojiIcon() const { return model::emojiIcon(icon); }
std::string PreviewPage::symbolIcon() const {
  return model::symbolIcon(icon, databaseId ? "list.bullet.rectangle" : "doc.text");
}
std::optional<std::string> TrashEntry::emojiIcon() const { return model::emojiIcon(icon); }
std::string TrashEntry::symbolIcon() const {
  return model::symbolIcon(icon, databaseId ? "list.bullet.rectangle" : "doc.text");
}

namespace {

// The synced half of a page: the fields up to `updatedAt`.
Result<void> read_structure_fields(const Obj& o, PreviewPage& v) {
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.parentId, o.opt_str("parentId"));
  SUPPORT_TRY_ASSIGN(v.sortKey, o.str("sortKey"));
  SUPPORT_TRY_ASSIGN(v.title, o.str("title"));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  SUPPORT_TRY_ASSIGN(v.iconColor, o.opt("iconColor", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.date, o.opt_str("date"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.opt_str("notebookId"));
  SUPPORT_TRY_ASSIGN(v.databaseId, o.opt_str("databaseId"));
  SUPPORT_TRY_ASSIGN(v.originPageId, o.opt_str("originPageId"));
  SUPPORT_TRY_ASSIGN(v.originBlockId, o.opt_str("originBlockId"));
  SUPPORT_TRY_ASSIGN(v.taskSourceDbId, o.opt_str("taskSourceDbId"));
  SUPPORT_TRY_ASSIGN(v.taskListId, o.opt_str("taskListId"));
  SUPPORT_TRY_ASSIGN(v.layout, o.opt("layout", json::read_enum<PreviewPageLayout>));
  SUPPORT_TRY_ASSIGN(v.textSize, o.opt("textSize", json::read_enum<PreviewPageTextSize>));
  SUPPORT_TRY_ASSIGN(v.locked, o.boolean("locked"));
  SUPPORT_TRY_ASSIGN(v.flagged, o.boolean("flagged"));
  SUPPORT_TRY_ASSIGN(v.priority, o.opt("priority", json::read_enum<TaskPriority>));
  SUPPORT_TRY_ASSIGN(v.values, o.req("values", readPropValues));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return {};
}

}  // namespace

Result<PreviewPage> readPageWire(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  PreviewPage v;
  SUPPORT_TRY(read_structure_fields(o, v));
  return v;
}

namespace {

// The device-local fields a page and its extras share.
Result<void> read_local_fields(const Obj& o, std::vector<NoteBlock>& blocks, std::string& preview, bool& pinned,
                               bool& shared) {
  SUPPORT_TRY_ASSIGN(blocks, o.req("blocks", [](const Document& a) { return json::read_array(a, readNoteBlock); }));
  SUPPORT_TRY_ASSIGN(preview, o.str("bodyPreview"));
  SUPPORT_TRY_ASSIGN(pinned, o.boolean("isPinned"));
  SUPPORT_TRY_ASSIGN(shared, o.boolean("shared"));
  return {};
}

void write_local_fields(Out& out, const std::vector<NoteBlock>& blocks, const std::string& preview, bool pinned,
                        bool shared) {
  out.key("blocks");
  writeList(out, blocks);
  out.key("bodyPreview");
  out.string(preview);
  out.key("isPinned");
  out.boolean(pinned);
  out.key("shared");
  out.boolean(shared);
}

}  // namespace

Result<PreviewPage> readPreviewPage(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  PreviewPage v;
  SUPPORT_TRY(read_structure_fields(o, v));
  SUPPORT_TRY(read_local_fields(o, v.blocks, v.bodyPreview, v.isPinned, v.shared));
  return v;
}

Result<PageExtras> readPageExtras(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  PageExtras v;
  SUPPORT_TRY(read_local_fields(o, v.blocks, v.bodyPreview, v.isPinned, v.shared));
  SUPPORT_TRY_ASSIGN(v.panelSpec, o.opt("panelSpec", [](const Document& x) -> Result<Document> { return x; }));
  return v;
}

void write(Out& out, const PageExtras& v) {
  out.begin_object();
  write_local_fields(out, v.blocks, v.bodyPreview, v.isPinned, v.shared);
  if (v.panelSpec) {
    out.key("panelSpec");
    out.document(*v.panelSpec);
  }
  out.end_object();
}

namespace {

// The synced half of a page: the fields up to `updatedAt`.
void write_structure_fields(Out& out, const PreviewPage& v) {
  out.key("id");
  out.string(v.id);
  out.opt_string("parentId", v.parentId);
  out.key("sortKey");
  out.string(v.sortKey);
  out.key("title");
  out.string(v.title);
  out.opt_string("icon", v.icon);
  out.opt_enum("iconColor", v.iconColor);
  out.opt_string("date", v.date);
  out.opt_string("notebookId", v.notebookId);
  out.opt_string("databaseId", v.databaseId);
  out.opt_string("originPageId", v.originPageId);
  out.opt_string("originBlockId", v.originBlockId);
  out.opt_string("taskSourceDbId", v.taskSourceDbId);
  out.opt_string("taskListId", v.taskListId);
  out.opt_enum("layout", v.layout);
  out.opt_enum("textSize", v.textSize);
  out.key("locked");
  out.boolean(v.locked);
  out.key("flagged");
  out.boolean(v.flagged);
  out.opt_enum("priority", v.priority);
  out.key("values");
  write(out, v.values);
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
}

}  // namespace

void writePageWire(Out& out, const PreviewPage& v) {
  out.begin_object();
  write_structure_fields(out, v);
  out.end_object();
}

void write(Out& out, const PreviewPage& v) {
  out.begin_object();
  write_structure_fields(out, v);
  write_local_fields(out, v.blocks, v.bodyPreview, v.isPinned, v.shared);
  out.end_object();
}

}  // namespace morva::app::model
