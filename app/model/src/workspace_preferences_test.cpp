// The device-local workspace records: source selections and preferences in
// the user defaults, and the model's mirrored workspace state.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "morva/app/model/app_model.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/model/workspace_preferences.h"
#include "testing/fake_core_client.h"
#include "testing/model_fixture.h"

namespace morva::app::model {
namespace {

using Kind = WorkspaceSourceID::Kind;
using testing::ModelFixture;

WorkspaceSourceID src(Kind k, const char* id) { return WorkspaceSourceID{k, id}; }

QString pref_key(const std::string& vault, const std::string& notebook) {
  return QString::fromStdString("morva.workspace-preferences.v1." + url_safe_key_part(vault) + "." +
                                url_safe_key_part(notebook));
}

TEST(WorkspaceStoreKeysTest, KeyPartsAreUrlSafeBase64WithoutPadding) {
  // "?" "?>" encodes to "Pz8+" and "?" to "Pw==" in standard Base64.
  EXPECT_EQ(url_safe_key_part("?\?>"), "Pz8-");
  EXPECT_EQ(url_safe_key_part("?"), "Pw");
  EXPECT_EQ(url_safe_key_part("\xff\xff"), "__8");
  EXPECT_EQ(url_safe_key_part("nb1"), "bmIx");
}

TEST(SourceSelectionStoreTest, CurrentRecordsAreNormalisedAndBadEntriesSkipped) {
  MemoryDefaults d;
  WorkspaceSourceSelectionStore store(d);
  const std::string vault = "/v/a.sqlite3";
  const QString key = QString::fromStdString("morva.workspace-sources.v2." + url_safe_key_part(vault) + ".nb1.tasks");
  d.set(key, QStringLiteral(R"({"version":2,"sources":[)"
                            R"({"kind":"morvaNotebook","id":"nb1"},{"kind":"eventKitCalendar","id":"c"},)"
                            R"({"kind":"eventKitReminderList","id":"r"},{"kind":"eventKitReminderList","id":"r"},)"
                            R"({"kind":"morva-notebook","id":"x"},{"kind":"morvaNotebook","id":""},)"
                            R"({"kind":"morvaNotebook","id":"nb2"}]})"));
  auto s = store.load(vault, "nb1", WorkspaceModule::tasks);
  EXPECT_EQ(s.additionalSourceIDs, (std::vector{src(Kind::eventKitReminderList, "r"), src(Kind::morvaNotebook, "nb2")}));
  // Another vault path is another record.
  EXPECT_TRUE(store.load("/v/b.sqlite3", "nb1", WorkspaceModule::tasks).additionalSourceIDs.empty());
}

TEST(SourceSelectionStoreTest, AnOldNotebookListMovesOnceToTheCurrentKey) {
  struct Case {
    const char* current;  // stored under the current key, or none
    bool legacy_read;
  };
  for (const Case& c : {Case{nullptr, true}, Case{R"({"version":1,"sources":[]})", true}, Case{"not json", true},
                        Case{R"({"version":2,"sources":[]})", false}}) {
    MemoryDefaults d;
    WorkspaceSourceSelectionStore store(d);
    const std::string vault = "/v/a.sqlite3";
    const QString current = QString::fromStdString("morva.workspace-sources.v2." + url_safe_key_part(vault) + ".nb1.calendar");
    const QString legacy = QStringLiteral("morva.workspace-sources.v1./v/a.sqlite3.nb1.calendar");
    if (c.current) d.set(current, QString::fromLatin1(c.current));
    d.set(legacy, QJsonArray{QStringLiteral("nb2"), QStringLiteral("nb2"), QStringLiteral("nb1")});
    auto s = store.load(vault, "nb1", WorkspaceModule::calendar);
    const std::vector<WorkspaceSourceID> expected =
        c.legacy_read ? std::vector{src(Kind::morvaNotebook, "nb2")} : std::vector<WorkspaceSourceID>{};
    EXPECT_EQ(s.additionalSourceIDs, expected) << (c.current ? c.current : "none");
    EXPECT_TRUE(d.value(legacy)) << "the old value stays";
    if (c.legacy_read) {
      EXPECT_EQ(d.string(current), QStringLiteral(R"({"version":2,"sources":[{"kind":"morvaNotebook","id":"nb2"}]})"));
    }
  }
}

TEST(PreferencesStoreTest, UnreadableOrOtherVersionRecordsLoadAsDefaults) {
  const char* texts[] = {
      "not json",
      R"({"version":2,"taskRoute":{"smart":{"_0":"inbox"}},"calendarMode":"monat","presetPresentations":{},"legacyMigrationState":"notStarted"})",
      R"({"version":1,"taskRoute":{"smart":{"_0":"inbox"}},"calendarMode":"monat","legacyMigrationState":"notStarted"})",
      R"({"version":1,"taskRoute":{"smart":{"_0":"inbox"}},"calendarMode":"monat","presetPresentations":{}})",
      R"({"version":1,"taskRoute":{"smart":{"_0":"Inbox"}},"calendarMode":"monat","presetPresentations":{},"legacyMigrationState":"notStarted"})",
      R"({"version":1,"taskRoute":{"smart":{"_0":"today"},"source":{"_0":{"kind":"morvaNotebook","id":"a"}}},"calendarMode":"monat","presetPresentations":{},"legacyMigrationState":"notStarted"})",
  };
  for (const char* text : texts) {
    MemoryDefaults d;
    d.set(pref_key("/v", "nb"), QString::fromLatin1(text));
    WorkspacePreferencesStore store(d);
    EXPECT_EQ(store.load("/v", "nb"), WorkspaceLocalPreferences::defaults()) << text;
    EXPECT_EQ(d.string(pref_key("/v", "nb")), QString::fromLatin1(text)) << "the stored bytes stay";
  }
}

TEST(PreferencesStoreTest, LoadingNormalisesFocusPresetsAndLinks) {
  MemoryDefaults d;
  d.set(pref_key("/v", "nb"),
        QStringLiteral(R"({"version":1,"taskRoute":{"list":{"sourceID":{"kind":"morvaNotebook","id":"nb"},"listID":"l1"}},)"
                       R"("calendarMode":"woche","calendarFocusedSourceID":{"kind":"eventKitReminderList","id":"r"},)"
                       R"("reminderSyncTargetListIDs":{},)"
                       R"("taskReminderMirrorSourceIDs":{"l1":"r1"},)"
                       R"("taskReminderSyncLinks":{"t1":{"taskListID":"l1","x":1},"t2":{"taskListID":"gone"}},)"
                       R"("noteEventSyncLinks":{"p1":{"notebookID":"nb"}},)"
                       R"("presetPresentations":{"tasksInbox":{"sorts":[{"id":"s1","propId":"task.status","dir":"asc"},)"
                       R"({"id":"s2","propId":"date","dir":"desc"}],"visibleUniversalPropertyIDs":["date","x","date"]},)"
                       R"("nope":{"sorts":[]}},"legacyMigrationState":"preferencesPersisted"})"));
  WorkspacePreferencesStore store(d);
  auto p = store.load("/v", "nb");
  EXPECT_EQ(p.taskRoute, TaskWorkspaceRoute::list(src(Kind::morvaNotebook, "nb"), "l1"));
  EXPECT_EQ(p.calendarMode, ViewCalendarMode::woche);
  EXPECT_FALSE(p.calendarFocusedSourceID) << "a reminder list is never the calendar's focus";
  EXPECT_FALSE(p.reminderSyncTargetListIDs) << "an empty map becomes absent";
  ASSERT_TRUE(p.taskReminderSyncLinks);
  EXPECT_EQ(p.taskReminderSyncLinks->size(), 1u);
  EXPECT_EQ(p.taskReminderSyncLinks->at("t1").at("x"), 1) << "link fields stay as stored";
  EXPECT_FALSE(p.noteEventSyncLinks) << "no mirror map, no links";
  ASSERT_EQ(p.presetPresentations.size(), 1u);
  const auto& inbox = p.presetPresentations.at("tasksInbox");
  ASSERT_EQ(inbox.sorts.size(), 1u);
  EXPECT_EQ(inbox.sorts[0].propId, "date");
  EXPECT_EQ(inbox.visibleUniversalPropertyIDs, (std::vector<std::string>{"date"}));
  EXPECT_EQ(p.legacyMigrationState, WorkspaceLegacyMigrationState::preferencesPersisted);

  // A save writes the normalised record, which loads back the same.
  ASSERT_TRUE(store.save(p, "/v", "nb2"));
  EXPECT_EQ(store.load("/v", "nb2"), p);
  EXPECT_EQ(store.load("/w", "nb2"), WorkspaceLocalPreferences::defaults()) << "another vault";
}

TEST(WorkspaceFocusTest, OnlyTheFocusedSourcesEntriesRemain) {
  const std::map<WorkspaceSourceID, int> by_source{{src(Kind::morvaNotebook, "a"), 1},
                                                   {src(Kind::eventKitCalendar, "a"), 2},
                                                   {src(Kind::eventKitCalendar, "b"), 3}};
  EXPECT_EQ(focused_entries(by_source, src(Kind::eventKitCalendar, "a")),
            (std::map<WorkspaceSourceID, int>{{src(Kind::eventKitCalendar, "a"), 2}}));
  EXPECT_TRUE(focused_entries(by_source, src(Kind::eventKitReminderList, "a")).empty()) << "same id, other kind";
}

// ---- the model's mirrored workspace state ----

constexpr char kSnapshot[] =
    R"({"notebooks":[{"id":"nb1","name":"A","createdAt":0,"updatedAt":0},)"
    R"({"id":"nb2","name":"B","createdAt":0,"updatedAt":0}]})";

struct Workspace : testing::ModelFixture {
  explicit Workspace(const char* snapshot = kSnapshot) {
    core->text["vault_status"] = "unlocked";
    core->text["structure_snapshot"] = snapshot;
  }
  void open() {
    build();
    settle();
  }
  WorkspacePreferencesStore store{defaults};
};

TEST(WorkspaceWiringTest, RouteChangesAreWrittenPerNotebookAndReadBackOnSwitch) {
  Workspace f;
  f.open();
  const auto planned = TaskWorkspaceRoute::smart_view(TaskWorkspaceSmartView::planned);
  f.model->set_task_workspace_route(planned);
  EXPECT_EQ(f.store.load(ModelFixture::kVaultPath, "nb1").taskRoute, planned) << "no active id: the first notebook";
  f.model->set_active_notebook_id(QStringLiteral("nb2"));
  EXPECT_EQ(f.model->task_workspace_route.get(), TaskWorkspaceRoute{}) << "nb2 has its own record";
  f.model->set_calendar_workspace_mode(ViewCalendarMode::feed);
  f.model->set_active_notebook_id(QStringLiteral("nb1"));
  EXPECT_EQ(f.model->task_workspace_route.get(), planned);
  EXPECT_EQ(f.model->calendar_workspace_mode.get(), ViewCalendarMode::monat);
  EXPECT_EQ(f.store.load(ModelFixture::kVaultPath, "nb2").calendarMode, ViewCalendarMode::feed);
}

TEST(WorkspaceWiringTest, AFocusLoadsOnlyWhenItsSourceIsStillShown) {
  struct Case {
    WorkspaceSourceID focus;
    bool listed_in_selection;
    bool kept;
  };
  const Case cases[] = {
      {src(Kind::eventKitCalendar, "cal"), true, true},
      {src(Kind::eventKitCalendar, "cal"), false, false},
      {src(Kind::morvaNotebook, "nb2"), false, true},
      {src(Kind::morvaNotebook, "deleted"), false, false},
  };
  for (const Case& c : cases) {
    Workspace f;
    WorkspaceLocalPreferences p;
    p.calendarFocusedSourceID = c.focus;
    ASSERT_TRUE(f.store.save(p, ModelFixture::kVaultPath, "nb1"));
    if (c.listed_in_selection) {
      WorkspaceSourceSelectionStore(f.defaults).save({"nb1", WorkspaceModule::calendar, {c.focus}},
                                                     ModelFixture::kVaultPath);
    }
    f.open();
    EXPECT_EQ(f.model->calendar_workspace_focused_source_id.get().has_value(), c.kept) << c.focus.id;
    EXPECT_EQ(f.store.load(ModelFixture::kVaultPath, "nb1").calendarFocusedSourceID, c.focus)
        << "loading writes nothing back";
  }
}

TEST(WorkspaceWiringTest, WithoutNotebooksRoutesChangeButNothingIsWritten) {
  Workspace f("{}");
  f.open();
  const size_t before = f.defaults.keys().size();
  f.model->set_task_workspace_route(TaskWorkspaceRoute::smart_view(TaskWorkspaceSmartView::flagged));
  EXPECT_EQ(f.model->task_workspace_route.get().smart, TaskWorkspaceSmartView::flagged);
  EXPECT_EQ(f.defaults.keys().size(), before);
  EXPECT_FALSE(f.model->task_workspace_source_selection.get());
}

TEST(WorkspaceWiringTest, OnlyNotebookSourcesCountAsWorkspaceNotebooks) {
  Workspace f;
  WorkspaceSourceSelectionStore(f.defaults)
      .save({"nb1", WorkspaceModule::tasks,
             {src(Kind::eventKitReminderList, "r"), src(Kind::morvaNotebook, "nb2"), src(Kind::eventKitCalendar, "c")}},
            ModelFixture::kVaultPath);
  f.open();
  EXPECT_EQ(f.model->task_workspace_notebook_ids(), std::vector<std::string>{"nb2"});
  EXPECT_TRUE(f.model->calendar_workspace_notebook_ids().empty());
}

}  // namespace
}  // namespace morva::app::model
