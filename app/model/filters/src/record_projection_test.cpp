#include "morva/app/model/filters/record_projection.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::property;
using Opt = std::optional<PropValue>;

const testing::KeyLocalizer kL10n;

SelectOption option(std::string id, std::optional<StatusKind> kind = std::nullopt) {
  return SelectOption{id, id, OptionColor::gray, kind};
}

TaskSchema schema(std::string notebook) {
  return TaskSchema::make(notebook, {option("t", StatusKind::todo), option("d", StatusKind::inProgress),
                                     option("x", StatusKind::done)},
                          {property("effort", "Effort", PropertyType::number)}, 0, 0);
}

MorvaTask task(std::string id, std::string notebook, std::string list, std::string status = "t") {
  MorvaTask t;
  t.id = std::move(id);
  t.notebookId = std::move(notebook);
  t.listId = std::move(list);
  t.title = "Task " + t.id;
  t.sortKey = t.id;
  t.statusId = std::move(status);
  return t;
}

TaskRecord external(std::string id, bool done = false) {
  ExternalTaskSnapshot s;
  s.id = WorkspaceRecordID{{WorkspaceSourceID::Kind::eventKitReminderList, "rl"}, std::move(id)};
  s.title = "Ext " + s.id.item_id;
  s.sourceOrderKey = s.id.item_id;
  s.isCompleted = done;
  s.startAt = "2024-05-01";
  return TaskRecord{s};
}

TaskList list(std::string id, std::string notebook) {
  TaskList l;
  l.id = std::move(id);
  l.notebookId = std::move(notebook);
  return l;
}

std::vector<std::string> titles(const std::vector<const ViewRecord*>& records) {
  std::vector<std::string> out;
  for (const auto* r : records) {
    if (const auto* p = r->asPage()) {
      out.push_back(p->page.title);
    } else if (const auto* m = r->asTask()->asMorva()) {
      out.push_back(m->task.title);
    } else {
      out.push_back(r->asTask()->asExternal()->title);
    }
  }
  return out;
}

TEST(RecordProjection, StorageKeysArePrefixedByLength) {
  WorkspaceRecordID id{WorkspaceSourceID::notebook("nb"), "t1"};
  EXPECT_EQ(id.source.storage_key(), "14#morva-notebook2#nb");
  EXPECT_EQ(id.storage_key(), "21#14#morva-notebook2#nb2#t1");
  // Ids that would run together without lengths stay apart.
  WorkspaceRecordID a{WorkspaceSourceID::notebook("a#"), "b"};
  WorkspaceRecordID b{WorkspaceSourceID::notebook("a"), "#b"};
  EXPECT_NE(a.storage_key(), b.storage_key());
}

TEST(RecordProjection, PropertyLookupAndAcceptance) {
  RecordProjection p;
  p.properties = {property("__title", "Fake"), property("title", "Title"), property("title", "Second")};
  EXPECT_EQ(p.property("__title")->name, "Title");
  EXPECT_EQ(p.property("title")->name, "Title");
  EXPECT_TRUE(p.acceptsProperty("anything"));
  p.properties.erase(p.properties.begin() + 1, p.properties.end());
  EXPECT_EQ(p.property("__title"), nullptr);
  p.taskSourceIDs.insert(WorkspaceSourceID::notebook("n"));
  EXPECT_FALSE(p.acceptsProperty("anything"));
  EXPECT_FALSE(p.acceptsProperty("title"));
}

TEST(RecordProjection, PageValues) {
  DatabaseDef db;
  db.id = "D";
  db.properties = {property("st", "Status", PropertyType::status), property("up", "Changed", PropertyType::updatedAt),
                   property("d", "When", PropertyType::date)};
  db.properties[0].options = std::vector{option("open", StatusKind::todo), option("fin", StatusKind::done)};
  PreviewPage page;
  page.id = "p";
  page.title = "Row";
  page.updatedAt = 42;
  page.createdAt = 7;
  page.values = {{"st", PropValue::string("fin")}, {"d", PropValue::string("2024-02-29T10:00:00")},
                 {"up", PropValue::string("stored")}, {"__title", PropValue::string("raw")}};
  RecordProjection withDb = RecordProjection::database(db, {page}, kL10n);
  PreviewPage note = page;
  note.date = "not a day";
  RecordProjection notes = RecordProjection::notes("nb", std::nullopt, {note});
  const ViewRecord& r = withDb.records[0];
  const ViewRecord& n = notes.records[0];
  struct Case {
    const RecordProjection* proj;
    const ViewRecord* record;
    std::string id;
    Opt expected;
  } cases[] = {
      {&withDb, &r, "title", PropValue::string("Row")},
      {&withDb, &r, "__title", PropValue::string("raw")},
      {&withDb, &r, "createdAt", PropValue::number(7)},
      {&withDb, &r, "flagged", PropValue::boolean(false)},
      {&withDb, &r, "priority", std::nullopt},
      {&withDb, &r, "done", PropValue::boolean(true)},
      {&withDb, &r, "date", PropValue::string("2024-02-29T10:00")},
      {&withDb, &r, "up", PropValue::number(42)},
      {&withDb, &r, "missing", std::nullopt},
      {&notes, &n, "done", PropValue::boolean(false)},
      {&notes, &n, "date", PropValue::string("not a day")},
      {&notes, &n, "up", PropValue::string("stored")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.proj->value(*c.record, c.id), c.expected) << c.id;
  // A task database offers the priority column first.
  db.tasksEnabled = true;
  EXPECT_EQ(RecordProjection::database(db, {}, kL10n).properties.front().id, "priority");
}

TEST(RecordProjection, TaskValues) {
  MorvaTask t = task("t1", "nb", "l1", "x");
  t.assignees = {{"a1", "Anna"}, {std::nullopt, "Bo"}};
  t.values["effort"] = PropValue::number(3);
  t.startAt = "2024-05-02";
  RecordProjection own = RecordProjection::taskList(list("l1", "nb"), schema("nb"), {t}, "Home", std::nullopt, kL10n);
  const ViewRecord& r = own.records.at(0);
  EXPECT_EQ(own.value(r, "__title"), Opt(PropValue::string("Task t1")));
  EXPECT_EQ(own.value(r, "task.status"), Opt(PropValue::string("x")));
  EXPECT_EQ(own.value(r, "done"), Opt(PropValue::boolean(true)));
  EXPECT_EQ(own.value(r, "task.assignees"), Opt(PropValue::list({"a1", "Bo"})));
  EXPECT_EQ(own.value(r, "date"), Opt(PropValue::string("2024-05-02")));
  EXPECT_EQ(own.value(r, "effort"), Opt(PropValue::number(3)));
  // Values of ids the projection lacks are absent, whatever the task holds.
  RecordProjection bare = own;
  std::erase_if(bare.properties, [](const PropertyDef& p) { return p.id == "task.status" || p.id == "title"; });
  EXPECT_EQ(bare.value(r, "task.status"), std::nullopt);
  EXPECT_EQ(bare.value(r, "title"), std::nullopt);
  // An unknown status and a missing schema give false, not absent.
  RecordProjection ghost = RecordProjection::taskList(list("l1", "nb"), schema("nb"), {task("t2", "nb", "l1", "?")},
                                                      std::nullopt, std::nullopt, kL10n);
  EXPECT_EQ(ghost.value(ghost.records[0], "done"), Opt(PropValue::boolean(false)));
  ghost.taskSchemasBySource.clear();
  EXPECT_EQ(ghost.value(ghost.records[0], "done"), Opt(PropValue::boolean(false)));
  t.assignees.clear();
  RecordProjection none = RecordProjection::taskList(list("l1", "nb"), schema("nb"), {t}, "", 1, kL10n);
  EXPECT_EQ(none.value(none.records[0], "task.assignees"), std::nullopt);

  RecordProjection ext = RecordProjection::externalTaskList(list("l9", "nb"), external("e").sourceID(),
                                                            {external("e", true)}, {}, kL10n);
  const ViewRecord& e = ext.records[0];
  EXPECT_EQ(ext.value(e, "title"), Opt(PropValue::string("Ext e")));
  EXPECT_EQ(ext.value(e, "done"), Opt(PropValue::boolean(true)));
  EXPECT_EQ(ext.value(e, "flagged"), std::nullopt);
  EXPECT_EQ(ext.value(e, "createdAt"), std::nullopt);
  EXPECT_EQ(ext.value(e, "date"), Opt(PropValue::string("2024-05-01")));
}

TEST(RecordProjection, Builders) {
  TaskSchema s = schema("nb");
  std::vector<MorvaTask> tasks = {task("a", "nb", "l1"), task("b", "nb", "l2"), task("c", "other", "l1")};
  RecordProjection empty = RecordProjection::taskList(list("l0", "nb"), s, tasks, std::nullopt, std::nullopt, kL10n);
  EXPECT_TRUE(empty.records.empty());
  auto nb = WorkspaceSourceID::notebook("nb");
  EXPECT_EQ(empty.taskSourceIDs, std::set{nb});
  EXPECT_EQ(empty.taskNotebookIds, std::set<std::string>{"nb"});
  ASSERT_TRUE(empty.taskSourceDescriptor(nb));
  EXPECT_EQ(empty.taskSourceDescriptor(nb)->title, "nb");
  EXPECT_EQ(empty.taskSourceDescriptor(nb)->capabilities, kAllSourceCapabilities);
  EXPECT_EQ(empty.properties.size(), 11u);  // ten task columns, then the schema's own
  EXPECT_EQ(empty.properties.back().id, "effort");

  EXPECT_EQ(RecordProjection::tasks("nb", std::nullopt, s, tasks, "N", 5, kL10n).records.size(), 2u);
  EXPECT_TRUE(RecordProjection::tasks("nb", std::vector<std::string>{}, s, tasks, "N", 5, kL10n).records.empty());
  EXPECT_EQ(RecordProjection::tasks("nb", std::vector<std::string>{"l2"}, s, tasks, "N", 5, kL10n).records.size(),
            1u);

  std::map<std::string, TaskSchema> schemas{{"nb", s}, {"other", schema("other")}};
  EXPECT_FALSE(RecordProjection::workspaceTasks("third", {"nb"}, schemas, tasks, {}, {}, kL10n));
  auto both = RecordProjection::workspaceTasks("nb", {"nb", "other"}, schemas, tasks, {{"nb", "Home"}}, {}, kL10n);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->property("task.status"), nullptr);
  EXPECT_EQ(both->records.size(), 3u);
  EXPECT_EQ(both->taskSourceDescriptor(nb)->title, "Home");
  EXPECT_EQ(both->taskSchemasBySource.size(), 2u);
  auto one = RecordProjection::workspaceTasks("nb", {"nb"}, schemas, tasks, {}, {}, kL10n);
  EXPECT_NE(one->property("task.status"), nullptr);

  auto mixed = RecordProjection::workspaceRecords("nb", {external("e")}, {}, {}, kL10n);
  EXPECT_TRUE(mixed.taskNotebookIds.empty());
  EXPECT_EQ(mixed.taskSourceIDs, std::set{external("e").sourceID()});

  RecordProjection db = RecordProjection::database(DatabaseDef{}, {}, kL10n);
  WorkspaceSourceDescriptor d;
  d.id = WorkspaceSourceID{WorkspaceSourceID::Kind::eventKitCalendar, "cal"};
  RecordProjection appended = db.appendingTasks({}, {{d.id, d}}, kL10n);
  EXPECT_EQ(appended.properties.size(), 9u);
  EXPECT_TRUE(appended.isTaskProjection());
  EXPECT_EQ(db.appendingTasks({}, {}, kL10n).properties.size(), db.properties.size());
}

TEST(RecordProjection, RecordListFilterDoneAndParent) {
  MorvaTask done = task("b", "nb", "l1", "x");
  MorvaTask open = task("a", "nb", "l1", "t");
  open.priority = TaskPriority::high;
  RecordProjection p = RecordProjection::tasks("nb", std::nullopt, schema("nb"), {done, open}, std::nullopt,
                                               std::nullopt, kL10n);
  p = p.appendingTasks({external("e1", true), external("e2")}, {}, kL10n);
  // Appending replaced the columns with those without status and priority
  // stays; drop priority to see conditions on unknown ids pass.
  std::erase_if(p.properties, [](const PropertyDef& d) { return d.id == "priority"; });
  ViewConfig config;
  config.filter = FilterGroup{"g", FilterLogic::and_,
                              {FilterNode::cond({"c", "priority", FilterOp::eq, FilterValue{PropValue::string("low")}})}};
  // The sort on the unknown id is left out: the sort order texts decide.
  config.sorts = {{"s", "priority", SortDirection::desc}};
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")),
            (std::vector<std::string>{"Task a", "Task b", "Ext e1", "Ext e2"}));
  config.hideDone = true;
  // e1 is completed; task b's status is done (its schema survives appending).
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")), (std::vector<std::string>{"Task a", "Ext e2"}));
  config.parentNoteId = "x";
  EXPECT_TRUE(p.viewRecords(config, "2024-01-01", "en_US").empty());
}

TEST(RecordProjection, RecordOrder) {
  DatabaseDef db;
  db.properties = {property("st", "Status", PropertyType::status)};
  db.properties[0].options = std::vector{option("t"), option("d"), option("x")};
  std::vector<PreviewPage> rows(5);
  const char* status[] = {"x", "ghost", nullptr, "t", "ghost"};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].id = "r" + std::to_string(i);
    rows[i].title = std::string(1, static_cast<char>('E' - i));
    rows[i].sortKey = std::to_string(i);
    if (status[i]) rows[i].values["st"] = PropValue::string(status[i]);
  }
  RecordProjection p = RecordProjection::database(db, rows, kL10n);
  ViewConfig config;
  config.sorts = {{"s", "st", SortDirection::asc}};
  // Options in order, unknown ids among themselves by title, missing last.
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")), (std::vector<std::string>{"B", "E", "A", "D", "C"}));
  config.sorts[0].dir = SortDirection::desc;
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")), (std::vector<std::string>{"A", "D", "E", "B", "C"}));
  // Without sorts the sort keys decide first; equal keys and titles fall to identity.
  config.sorts.clear();
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")), (std::vector<std::string>{"E", "D", "C", "B", "A"}));
  for (auto& r : p.records) std::get<ViewRecord::Page>(r.value).page.sortKey = "same";
  EXPECT_EQ(titles(p.viewRecords(config, "2024-01-01", "en_US")), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(RecordProjection, Groups) {
  DatabaseDef db;
  db.properties = {property("st", "Status", PropertyType::status), property("tags", "Tags", PropertyType::multiSelect),
                   property("n", "N", PropertyType::number)};
  db.properties[0].options = std::vector{option("t"), option("d"), option("x")};
  std::vector<PreviewPage> rows(5);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].id = "r" + std::to_string(i);
    rows[i].title = rows[i].id;
    rows[i].sortKey = rows[i].id;
  }
  rows[0].values = {{"st", PropValue::string("x")}, {"tags", PropValue::list({"a", "b"})}, {"n", PropValue::number(1)}};
  rows[1].values = {{"st", PropValue::string("zz")}, {"tags", PropValue::list({})}, {"n", PropValue::number(1.5)}};
  rows[2].values = {{"st", PropValue::string("t")}, {"n", PropValue::string("1.0")}};
  rows[3].values = {{"st", PropValue::string("aa")}};
  RecordProjection p = RecordProjection::database(db, rows, kL10n);
  auto keys = [&](std::string by) {
    ViewConfig c;
    c.groupBy = by;
    std::vector<std::pair<std::string, size_t>> out;
    for (const auto& g : p.groups(c, "2024-01-01", "en_US")) out.emplace_back(g.key, g.records.size());
    return out;
  };
  using K = std::vector<std::pair<std::string, size_t>>;
  EXPECT_EQ(keys("st"), (K{{"t", 1}, {"x", 1}, {"", 1}, {"aa", 1}, {"zz", 1}}));
  EXPECT_EQ(keys("tags"), (K{{"a", 1}, {"b", 1}, {"", 4}}));
  EXPECT_EQ(keys("n"), (K{{"1.0", 2}, {"1.5", 1}, {"", 2}}));
  EXPECT_EQ(p.groups(ViewConfig{}, "2024-01-01", "en_US").size(), 1u);
  EXPECT_TRUE(groupKeyPrecedes("a", "b", {}));
  EXPECT_TRUE(groupKeyPrecedes("z", "", {{"z", 0}}));
}

}  // namespace
}  // namespace morva::app::model
