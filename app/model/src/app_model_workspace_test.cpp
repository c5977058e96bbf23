// What follows a change of the selection, the active notebook and the
// appearance; the debounced structure push; the tag index of an open vault.
#include <gtest/gtest.h>

#include "morva/app/model/app_model.h"
#include "morva/app/model/user_defaults.h"
#include "testing/fake_core_client.h"
#include "testing/model_fixture.h"

namespace morva::app::model {
namespace {

using namespace std::chrono_literals;
using testing::ModelFixture;

// Two notebooks; notes in both, one without notebook, a database of the
// second notebook with one row.
constexpr char kSnapshot[] =
    R"({"notebooks":[{"id":"nb1","name":"A","createdAt":0,"updatedAt":0},)"
    R"({"id":"nb2","name":"B","createdAt":0,"updatedAt":0}],)"
    R"("pages":[)"
    R"({"id":"p1","sortKey":"b","title":"P1","notebookId":"nb1","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0},)"
    R"({"id":"p0","sortKey":"a","title":"P0","notebookId":"nb1","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0},)"
    R"({"id":"q1","sortKey":"a","title":"Q1","notebookId":"nb2","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0},)"
    R"({"id":"loose","sortKey":"c","title":"L","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0},)"
    R"({"id":"r1","sortKey":"a","title":"R","databaseId":"db1","locked":false,"flagged":false,"values":{},"createdAt":0,"updatedAt":0}],)"
    R"("databases":[{"id":"db1","name":"D","notebookId":"nb2","createdAt":0,"updatedAt":0,"properties":[]}]})";

constexpr char kExtras[] =
    R"({"version":2,"pageExtras":{},"files":[],"backgroundTint":"stone","accentTint":"graphite",)"
    R"("activeNotebookId":"nb1","databaseOrder":["db1"]})";

struct OpenVault : ModelFixture {
  explicit OpenVault(const char* extras = kExtras) {
    core->text["vault_status"] = "unlocked";
    core->text["structure_snapshot"] = kSnapshot;
    if (extras) core->extras = extras;
    build();
    settle();
  }
  AppModel& m() { return *model; }
  std::optional<QString> active() { return model->active_notebook_id(); }
  static AppSelection page(const char* id) { return AppSelection{SelectionKind::page, QString::fromLatin1(id)}; }
  size_t count(const std::string& call) const { return std::count(core->calls.begin(), core->calls.end(), call); }
};

TEST(SelectionFollowUpTest, TheActiveNotebookFollowsTheSelectedPage) {
  struct Case {
    const char* start_notebook;
    AppSelection selected;
    const char* expected_notebook;
  };
  const Case cases[] = {
      {"nb1", OpenVault::page("q1"), "nb2"},     // a note of another notebook
      {"nb1", OpenVault::page("r1"), "nb2"},     // a row: its database's notebook
      {"nb1", OpenVault::page("p1"), "nb1"},     // the active notebook's own note
      {"nb1", OpenVault::page("loose"), "nb1"},  // no notebook: the first one is active already
      {"nb2", OpenVault::page("loose"), "nb1"},  // no notebook: switch to the first
      {"nb2", OpenVault::page("gone"), "nb2"},   // an unknown page switches nothing
      {"nb1", AppSelection{SelectionKind::tasks, {}}, "nb1"},
  };
  for (const Case& c : cases) {
    OpenVault f;
    f.m().set_active_notebook_id(QString::fromLatin1(c.start_notebook));
    f.m().set_selection(c.selected);
    EXPECT_EQ(f.active(), QString::fromLatin1(c.expected_notebook)) << c.selected.id.toStdString();
  }
}

TEST(SelectionFollowUpTest, SidebarPicksResetUnlessAPanelKeepsThemOnceAndNotificationsAreNotRemembered) {
  OpenVault f;
  f.m().sidebar_smart_folder_key.set(QStringLiteral("sf"));
  f.m().sidebar_calendar_day_key.set(QStringLiteral("2026-01-01"));
  f.m().panel_keeps_source_once = true;
  f.m().set_selection(OpenVault::page("p1"));
  EXPECT_TRUE(f.m().sidebar_smart_folder_key.get());
  EXPECT_FALSE(f.m().panel_keeps_source_once);
  f.m().set_selection(OpenVault::page("p0"));
  EXPECT_FALSE(f.m().sidebar_smart_folder_key.get());
  EXPECT_FALSE(f.m().sidebar_calendar_day_key.get());

  const QString key = QStringLiteral("morva.session.selection.vault:") + QString::fromLatin1(ModelFixture::kVaultPath);
  EXPECT_EQ(f.defaults.string(key), QStringLiteral("page:p0"));
  f.m().set_selection(AppSelection{SelectionKind::notifications, {}});
  EXPECT_EQ(f.defaults.string(key), QStringLiteral("page:p0")) << "notifications have no stored form";
}

TEST(ActiveNotebookTest, ActivatingANotebookKeepsTheKindOfScreen) {
  struct Case {
    std::optional<AppSelection> from;
    std::optional<AppSelection> expected;
  };
  const Case cases[] = {
      {AppSelection{SelectionKind::calendar, {}}, AppSelection{SelectionKind::calendar, {}}},
      {AppSelection{SelectionKind::tasks, {}}, AppSelection{SelectionKind::tasks, {}}},
      {AppSelection{SelectionKind::database, QStringLiteral("db1")}, AppSelection{SelectionKind::databasesOverview, {}}},
      {AppSelection{SelectionKind::globalView, QStringLiteral("v")}, AppSelection{SelectionKind::databasesOverview, {}}},
      {AppSelection{SelectionKind::notifications, {}}, OpenVault::page("p0")},  // the first note by order key
      {std::nullopt, OpenVault::page("p0")},
      {AppSelection{SelectionKind::dropbox, {}}, AppSelection{SelectionKind::files, {}}},
  };
  for (const Case& c : cases) {
    OpenVault f;
    f.m().set_active_notebook_id(QStringLiteral("nb2"));
    f.m().file_filter.set(FileFilter::image);
    f.m().active_file_folder_id.set(QStringLiteral("folder"));
    f.m().selection.set(c.from);
    f.m().activate_notebook(QStringLiteral("nb1"));
    EXPECT_EQ(f.active(), QStringLiteral("nb1"));
    EXPECT_EQ(f.m().selection.get(), c.expected);
    const bool files = c.expected && c.expected->kind == SelectionKind::files;
    EXPECT_EQ(f.m().file_filter.get() == FileFilter::all, files);
    EXPECT_EQ(!f.m().active_file_folder_id.get(), files);
  }
}

TEST(ActiveNotebookTest, AnActiveIdThatNamesNoNotebookMeansTheFirst) {
  OpenVault f;
  f.m().set_active_notebook_id(QStringLiteral("deleted"));
  ASSERT_TRUE(f.m().active_notebook());
  EXPECT_EQ(f.m().active_notebook()->id, "nb1");
  EXPECT_TRUE(f.m().is_active_notebook(std::nullopt));
  EXPECT_FALSE(f.m().is_active_notebook(QStringLiteral("nb2")));
  // Activating an unknown notebook switches nothing.
  f.m().activate_notebook(QStringLiteral("nope"));
  EXPECT_EQ(f.active(), QStringLiteral("deleted"));
}

TEST(AppearanceWiringTest, EachNotebookKeepsItsOwnAppearance) {
  OpenVault f;
  // The extras' old tints stand in for settings never saved; "graphite" is
  // today's slate.
  EXPECT_EQ(f.m().appearance.get().background_tint, PreviewBackgroundTint::stone);
  EXPECT_EQ(f.m().appearance.get().accent_tint, PreviewAccentTint::slate);

  f.m().set_theme(AppTheme::dark);
  f.m().set_interface_scale(7);
  EXPECT_EQ(f.m().appearance.get().interface_scale, 7) << "the model does not clamp";
  EXPECT_EQ(f.defaults.string(QStringLiteral("morva.theme.nb1")), QStringLiteral("dark"));
  EXPECT_EQ(f.defaults.string(QStringLiteral("morva.uiScale.nb1")), QStringLiteral("5"));

  f.m().set_active_notebook_id(QStringLiteral("nb2"));
  EXPECT_EQ(f.m().appearance.get().theme, AppTheme::system) << "nb2 never saved a theme";
  EXPECT_EQ(f.m().appearance.get().interface_scale, 3);
  EXPECT_FALSE(f.defaults.string(QStringLiteral("morva.theme.nb2"))) << "loading writes nothing back";
  f.m().set_active_notebook_id(QStringLiteral("nb1"));
  EXPECT_EQ(f.m().appearance.get().theme, AppTheme::dark);
  EXPECT_EQ(f.m().appearance.get().interface_scale, 5);
}

TEST(AppearanceWiringTest, NothingIsSavedWhileLockedButThePanelWidthIs) {
  OpenVault f;
  f.run(f.m().lock_vault());
  ASSERT_EQ(f.m().vault_state.get().kind, VaultGateKind::locked);
  const size_t before = f.defaults.keys().size();
  f.m().set_theme(AppTheme::light);
  EXPECT_EQ(f.defaults.keys().size(), before);
  f.m().set_panel_width(410.5);
  EXPECT_EQ(f.defaults.number(QStringLiteral("morva.panel.width")), 410.5);
}

TEST(StructurePushTest, ABurstOfChangesSavesTheExtrasOnceAndKeepsWhatTheModelDoesNotRead) {
  OpenVault f;
  int pushes = 0;
  f.m().set_structure_push([&pushes]() -> Task<bool> {
    ++pushes;
    co_return true;
  });
  f.m().set_accent_tint(PreviewAccentTint::red);
  f.scheduler.advance(300ms);
  f.settle();
  f.m().set_accent_tint(PreviewAccentTint::red);  // equal: still a follow-up
  f.scheduler.advance(600ms);
  f.settle();
  EXPECT_EQ(f.count("save_local_extras"), 0u);
  f.scheduler.advance(100ms);
  f.settle();
  ASSERT_EQ(f.core->saved_extras.size(), 1u);
  EXPECT_EQ(pushes, 1);
  const std::string& saved = f.core->saved_extras.front();
  EXPECT_NE(saved.find(R"("accentTint":"red")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("activeNotebookId":"nb1")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("databaseOrder":["db1"])"), std::string::npos) << "fields the model does not read stay";
}

TEST(StructurePushTest, AFailedOrRefusedExtrasSaveStopsThePush) {
  struct Case {
    const char* extras;
    bool save_fails;
  };
  // Extras that do not read are never overwritten with a thinner record.
  for (const Case& c : {Case{R"({"version":2})", false}, Case{kExtras, true}}) {
    OpenVault f(c.extras);
    int pushes = 0;
    f.m().set_structure_push([&pushes]() -> Task<bool> {
      ++pushes;
      co_return true;
    });
    if (c.save_fails) f.core->failures["save_local_extras"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
    f.m().set_background_tint(PreviewBackgroundTint::olive);
    f.scheduler.advance(1s);
    f.settle();
    EXPECT_TRUE(f.core->saved_extras.empty());
    EXPECT_EQ(f.count("save_local_extras"), c.save_fails ? 1u : 0u);
    EXPECT_EQ(pushes, 0);
  }
}

TEST(StructurePushTest, EveryAssignmentCountsAndPushesButEqualValuesNotifyNobody) {
  OpenVault f;
  int order_notices = 0;
  f.m().database_order.observe([&] { ++order_notices; });
  const std::string key_before = f.m().structure_revision_key();
  const uint64_t revision = f.m().structure_revision.get();
  f.m().set_pages(f.m().structure_model().pages());  // an equal array
  f.m().commit_database_defs(f.m().structure_model().databaseDefs());
  EXPECT_EQ(f.m().structure_revision.get(), revision + 2);
  EXPECT_NE(f.m().structure_revision_key(), key_before);
  EXPECT_EQ(order_notices, 0) << "the same ids in the same order";
  EXPECT_EQ(f.m().database_order.get(), std::vector<std::string>{"db1"});
  EXPECT_TRUE(f.m().structure_push_pending());
  f.m().commit_database_defs({});
  EXPECT_EQ(order_notices, 1);
}

TEST(StructurePushTest, NoPushIsScheduledWhileLocked) {
  OpenVault f;
  f.run(f.m().lock_vault());
  f.m().set_accent_tint(PreviewAccentTint::teal);
  EXPECT_FALSE(f.m().structure_push_pending());
}

TEST(NotebookSwitchTest, RoomsFollowTheActiveNotebookWhileSyncRuns) {
  struct Case {
    bool sync;
    std::optional<const char*> from;
    const char* to;
    std::vector<std::string> room_calls;
  };
  const Case cases[] = {
      {true, "nb1", "nb2", {"open_notebook_room:nb2", "close_note_catalog_room:nb1"}},
      {true, std::nullopt, "nb2", {"open_notebook_room:nb2"}},
      {false, "nb1", "nb2", {}},
      {true, "nb2", "nb2", {}},  // no switch: nothing beyond the setter
  };
  for (const Case& c : cases) {
    OpenVault f(nullptr);
    if (c.from) f.m().set_active_notebook_id(QString::fromLatin1(*c.from));
    f.settle();
    f.m().set_sync_active(c.sync);
    f.core->calls.clear();
    f.core->local_roles["nb2"] = "viewer";
    f.core->relay_roles["nb2"] = "editor";
    f.m().set_active_notebook_id(QString::fromLatin1(c.to));
    f.settle();
    std::vector<std::string> rooms, roles;
    for (const std::string& call : f.core->calls) {
      if (call.find("room:") != std::string::npos) rooms.push_back(call);
      if (call.find("role") != std::string::npos) roles.push_back(call);
    }
    EXPECT_EQ(rooms, c.room_calls) << c.sync << " " << c.to;
    const bool switched = c.from != std::optional<const char*>(c.to);
    if (!switched) {
      EXPECT_TRUE(roles.empty());
      continue;
    }
    // The relay is asked only while sync runs, and its answer wins.
    EXPECT_EQ(roles.size(), c.sync ? 2u : 1u);
    EXPECT_EQ(f.m().notebook_roles.get().at(QStringLiteral("nb2")), c.sync ? "editor" : "viewer");
  }
}

TEST(NotebookSwitchTest, AMissingOrFailedRoleAnswerKeepsTheCachedRole) {
  OpenVault f;
  f.m().apply_notebook_role(QStringLiteral("nb2"), QStringLiteral("owner"));
  f.m().set_active_notebook_id(QStringLiteral("nb2"));  // no local answer
  f.settle();
  f.core->failures["notebook_role_local:nb1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
  f.m().apply_notebook_role(QStringLiteral("nb1"), QStringLiteral("viewer"));
  f.m().set_active_notebook_id(QStringLiteral("nb1"));
  f.settle();
  EXPECT_EQ(f.m().notebook_roles.get(),
            (std::map<QString, QString>{{QStringLiteral("nb1"), QStringLiteral("viewer")},
                                        {QStringLiteral("nb2"), QStringLiteral("owner")}}));
  f.run(f.m().lock_vault());
  EXPECT_TRUE(f.m().notebook_roles.get().empty());
}

TEST(SyncStatusTest, RoomReportsDecideTheStatusWhileAnyRoomIsLive) {
  OpenVault f;
  struct Step {
    const char* room;
    const char* status;
    SyncStatus expected;
  };
  const Step steps[] = {
      {"nb:1", "connecting", SyncStatus::connecting},
      {"nb:1", "live", SyncStatus::live},
      {"db:2", "live", SyncStatus::live},
      {"nb:1", "disconnected", SyncStatus::live},  // db:2 is still live
      {"db:2", "syncing", SyncStatus::connecting},
      {"db:2", "offline?", SyncStatus::local},
      {"db:2", "Live", SyncStatus::local},  // the texts are exact
  };
  for (const Step& s : steps) {
    f.m().apply_room_status(QString::fromLatin1(s.room), QString::fromLatin1(s.status));
    EXPECT_EQ(f.m().sync_status.get(), s.expected) << s.room << " " << s.status;
  }
  f.m().apply_room_status(QStringLiteral("nb:1"), QStringLiteral("live"));
  f.run(f.m().lock_vault());
  EXPECT_EQ(f.m().sync_status.get(), SyncStatus::local);
  EXPECT_TRUE(f.m().live_sync_room_ids().empty());
}

TEST(TagIndexWiringTest, TheIndexComesFromTheActiveNotebooksBodiesAndGoesAtTheLock) {
  OpenVault f(nullptr);
  f.core->page_docs["p0"] = R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Heute #Projekt"}]},)"
                            R"({"type":"image","attrs":{"alt":"#bild","src":"#nope"}}]})";
  f.core->page_docs["p1"] = R"({"content":[{"text":"#projekt #idee"}]})";
  f.core->page_docs["q1"] = R"({"content":[{"text":"#fremd"}]})";
  f.core->page_docs["loose"] = "not json";
  f.scheduler.advance(TagIndexer::kPause);
  f.settle();
  const TagIndexMap expected{{QStringLiteral("projekt"), {QStringLiteral("p0"), QStringLiteral("p1")}},
                             {QStringLiteral("bild"), {QStringLiteral("p0")}},
                             {QStringLiteral("idee"), {QStringLiteral("p1")}}};
  EXPECT_EQ(f.m().tag_index().index().get(), expected);

  f.run(f.m().lock_vault());
  EXPECT_TRUE(f.m().tag_index().index().get().empty());
}

}  // namespace
}  // namespace morva::app::model
