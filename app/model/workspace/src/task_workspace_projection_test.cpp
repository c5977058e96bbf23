#include "morva/app/model/workspace/task_workspace_projection.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using Kind = WorkspaceSourceID::Kind;
const testing::KeyLocalizer kL10n;

WorkspaceSourceID nb(std::string id) { return WorkspaceSourceID::notebook(std::move(id)); }
WorkspaceSourceID reminders(std::string id) { return {Kind::eventKitReminderList, std::move(id)}; }
WorkspaceSourceID calendar(std::string id) { return {Kind::eventKitCalendar, std::move(id)}; }

// Notebooks a (schema), b (schema), c (no schema); lists la, lm (in a; lm
// mirrors the reminder list r1), lb (in b); reminder lists r1 and r2.
struct World {
  std::vector<Notebook> notebooks{{"a", "Alpha", {}, {}, {}, 0, 0},
                                  {"b", "Beta", {}, {}, {}, 0, 0},
                                  {"c", "Gamma", {}, {}, {}, 0, 0}};
  std::map<std::string, std::string> roles;
  std::vector<TaskSchema> schemas{
      TaskSchema::make("a", {{"open", "Open", OptionColor::gray, StatusKind::todo}},
                       {testing::property("est", "Estimate", PropertyType::number)}, 0, 0),
      TaskSchema::make("b", {}, {}, 0, 0)};
  std::vector<TaskList> lists{{"la", "a", "1", "A list", {}, {}, 0, 0},
                              {"lm", "a", "2", "Mirror", {}, {}, 0, 0},
                              {"lb", "b", "1", "B list", {}, {}, 0, 0}};
  std::vector<MorvaTask> tasks;
  TaskWorkspaceState state;

  World() {
    for (auto [id, notebook, list] : {std::tuple{"t1", "a", "la"}, std::tuple{"t2", "b", "lb"},
                                      std::tuple{"t3", "a", "lm"}, std::tuple{"t4", "c", "x"}}) {
      MorvaTask t;
      t.id = id;
      t.notebookId = notebook;
      t.listId = list;
      tasks.push_back(t);
    }
    state.activeNotebookId = "a";
    state.notebooks = &notebooks;
    state.notebookRoles = &roles;
    state.taskSchemas = &schemas;
    state.taskLists = &lists;
    state.tasks = &tasks;
    state.reminderListSnapshots = [](const std::string& list) {
      ExternalTaskSnapshot s;
      s.id = WorkspaceRecordID{reminders(list), list + "-item"};
      s.title = "from " + list;
      return std::vector<ExternalTaskSnapshot>{s};
    };
    state.reminderListDescriptor = [](const std::string& list) {
      WorkspaceSourceDescriptor d;
      d.id = reminders(list);
      d.title = list;
      d.capabilities = 0x17F;
      return std::optional<WorkspaceSourceDescriptor>(d);
    };
    state.mirroredReminderList = [](const std::string& taskList) {
      return taskList == "lm" ? std::optional<std::string>("r1") : std::nullopt;
    };
  }

  std::optional<RecordProjection> project(WorkspaceProjectionFocus focus, std::vector<WorkspaceSourceID> extra = {},
                                          WorkspaceModule module = WorkspaceModule::tasks) const {
    WorkspaceProjectionContext c{"a", module, {"a", module, std::move(extra)}, std::move(focus)};
    return taskWorkspaceProjection(c, state, kL10n);
  }
};

std::vector<std::string> record_ids(const RecordProjection& p) {
  std::vector<std::string> out;
  for (const auto& r : p.records) {
    const TaskRecord* t = r.asTask();
    out.push_back(t ? t->recordID().item_id : "page");
  }
  return out;
}

const WorkspaceProjectionFocus kAll{WorkspaceProjectionFocus::Aggregate{}};

TEST(TaskWorkspaceProjection, ContextMustFitTheCurrentState) {
  World w;
  auto with = [&](auto edit) {
    WorkspaceProjectionContext c{"a", WorkspaceModule::tasks, {"a", WorkspaceModule::tasks, {}}, kAll};
    edit(c);
    return taskWorkspaceProjection(c, w.state, kL10n).has_value();
  };
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_FALSE(with([](auto& c) { c.hostNotebookID = "b"; }));
  EXPECT_FALSE(with([](auto& c) { c.selection.hostNotebookID = "b"; }));
  EXPECT_FALSE(with([](auto& c) { c.selection.module = WorkspaceModule::calendar; }));
  w.roles = {{"a", "revoked"}};
  EXPECT_FALSE(with([](auto&) {}));
  // The first notebook stands in for an unset active notebook.
  w.roles.clear();
  w.state.activeNotebookId.reset();
  EXPECT_TRUE(with([](auto&) {}));
  std::vector<Notebook> none;
  w.state.notebooks = &none;
  EXPECT_FALSE(with([](auto&) {}));
  // An active id without a notebook still builds, titled by the id.
  w.state.activeNotebookId = "a";
  auto p = w.project(kAll);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->taskSourceDescriptors.at(nb("a")).title, "a");
}

TEST(TaskWorkspaceProjection, AggregateMergesSelectedNotebooksAndReminders) {
  World w;
  // The host alone: its schema's status and own columns, its tasks.
  auto one = w.project(kAll);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(record_ids(*one), (std::vector<std::string>{"t1", "t3"}));
  EXPECT_NE(one->property("est"), nullptr);
  EXPECT_EQ(one->taskSourceIDs, std::set<WorkspaceSourceID>{nb("a")});

  // Two notebooks: built-in columns without status; a missing notebook, a
  // calendar in the tasks module and a repeat drop out.
  auto two = w.project(kAll, {nb("b"), nb("ghost"), calendar("k"), nb("b")});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(record_ids(*two), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_EQ(two->property("est"), nullptr);
  EXPECT_EQ(two->taskNotebookIds, (std::set<std::string>{"a", "b"}));

  // Roles: a viewer is listed with reduced rights, a revoked one is not.
  w.roles = {{"b", "viewer"}, {"c", "revoked"}};
  auto roles = w.project(kAll, {nb("b"), nb("c")});
  ASSERT_TRUE(roles.has_value());
  EXPECT_EQ(roles->taskSourceDescriptors.at(nb("b")).capabilities, kReducedNotebookCapabilities);
  EXPECT_EQ(roles->taskSourceDescriptors.at(nb("a")).capabilities, kAllSourceCapabilities);
  EXPECT_FALSE(roles->taskSourceIDs.count(nb("c")));
  w.state.isPreparingForTermination = true;
  EXPECT_EQ(w.project(kAll)->taskSourceDescriptors.at(nb("a")).capabilities, kReducedNotebookCapabilities);
  w.state.isPreparingForTermination = false;

  // A selected reminder list follows the notebook tasks.
  auto mixed = w.project(kAll, {reminders("r2")});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(record_ids(*mixed), (std::vector<std::string>{"t1", "t3", "r2-item"}));
  EXPECT_EQ(mixed->property("est"), nullptr);
  EXPECT_TRUE(mixed->taskSourceIDs.count(reminders("r2")));
  // ... but not in the calendar module, where the notebook part is final.
  auto cal = w.project(kAll, {reminders("r2")}, WorkspaceModule::calendar);
  ASSERT_TRUE(cal.has_value());
  EXPECT_EQ(record_ids(*cal), (std::vector<std::string>{"t1", "t3"}));

  // A host without a schema gives none.
  w.schemas.erase(w.schemas.begin());
  EXPECT_FALSE(w.project(kAll).has_value());
}

TEST(TaskWorkspaceProjection, SourceFocusByKindAndModule) {
  World w;
  using Source = WorkspaceProjectionFocus::Source;
  auto own = w.project({Source{nb("b")}}, {nb("b")});
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(record_ids(*own), std::vector<std::string>{"t2"});
  EXPECT_EQ(own->taskSourceDescriptors.at(nb("b")).title, "Beta");
  EXPECT_FALSE(w.project({Source{nb("b")}}).has_value());             // not selected
  EXPECT_FALSE(w.project({Source{nb("c")}}, {nb("c")}).has_value());  // no schema

  auto list = w.project({Source{reminders("r1")}}, {reminders("r1")});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(record_ids(*list), std::vector<std::string>{"r1-item"});
  EXPECT_FALSE(w.project({Source{reminders("r1")}}, {reminders("r1")}, WorkspaceModule::calendar).has_value());

  EXPECT_FALSE(w.project({Source{calendar("k")}}, {calendar("k")}).has_value());
  auto events = w.project({Source{calendar("k")}}, {calendar("k")}, WorkspaceModule::calendar);
  ASSERT_TRUE(events.has_value());
  EXPECT_TRUE(events->records.empty());
  EXPECT_TRUE(events->taskSourceIDs.empty());
}

TEST(TaskWorkspaceProjection, TaskListFocusShowsTheListOrItsMirroredReminders) {
  World w;
  using List = WorkspaceProjectionFocus::TaskList;
  auto own = w.project({List{nb("a"), "la"}});
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(record_ids(*own), std::vector<std::string>{"t1"});
  // The mirrored reminder list shows only when it is selected.
  EXPECT_EQ(record_ids(*w.project({List{nb("a"), "lm"}})), std::vector<std::string>{"t3"});
  EXPECT_EQ(record_ids(*w.project({List{nb("a"), "lm"}}, {reminders("r1")})), std::vector<std::string>{"r1-item"});
  // A list of another notebook, an unknown list, or the calendar module: none.
  EXPECT_FALSE(w.project({List{nb("a"), "lb"}}).has_value());
  EXPECT_FALSE(w.project({List{nb("a"), "nope"}}).has_value());
  EXPECT_FALSE(w.project({List{nb("a"), "la"}}, {}, WorkspaceModule::calendar).has_value());
  EXPECT_FALSE(w.project({List{nb("b"), "lb"}}).has_value());  // b not selected
}

TEST(TaskWorkspaceProjection, SelectionIsSanitisedAndResolvedInOrder) {
  World w;
  w.roles = {{"c", "revoked"}};
  WorkspaceSourceSelection s{"a", WorkspaceModule::tasks,
                             {reminders("r1"), nb("a"), nb("c"), calendar("k"), nb("b"), reminders("r1")}};
  const auto clean = sanitizedSourceSelection(s, w.state);
  EXPECT_EQ(clean.additionalSourceIDs, (std::vector<WorkspaceSourceID>{reminders("r1"), nb("b")}));
  EXPECT_EQ(resolvedWorkspaceSourceIDs({nb("b")}, "a", clean.additionalSourceIDs),
            (std::vector<WorkspaceSourceID>{nb("a"), nb("b")}));
}

}  // namespace
}  // namespace morva::app::model
