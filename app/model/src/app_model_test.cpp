// The app model's vault gate, load, lock, selection and backup guards
// against a scripted core.
#include <gtest/gtest.h>

#include "morva/app/model/app_model.h"
#include "morva/app/model/l10n.h"
#include "morva/app/model/user_defaults.h"
#include "testing/fake_core_client.h"
#include "testing/model_fixture.h"

namespace morva::app::model {
namespace {

using bindings::MorvaError;
using testing::FakeCoreClient;
using testing::ModelFixture;

QString text(const char* key) { return tr_key(QString::fromLatin1(key)); }

TEST(VaultGateTest, TheStatusDecidesTheGateFace) {
  struct Case {
    std::string status;
    bool fails;
    VaultGateState expected;
  };
  const Case cases[] = {
      {"uninitialized", false, VaultGateState::of(VaultGateKind::uninitialized)},
      {"unlocked", false, VaultGateState::of(VaultGateKind::unlocked)},
      {"locked", false, VaultGateState::of(VaultGateKind::locked)},
      {"", false, VaultGateState::of(VaultGateKind::locked)},
      {"Unlocked", false, VaultGateState::of(VaultGateKind::locked)},
      {"x", true, VaultGateState::failed(text("model.vault.statusFailed"))},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->text["vault_status"] = c.status;
    if (c.fails) f.core->failures["vault_status"] = testing::morva_error(MorvaError::Kind::kOther);
    f.build();
    EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::loading) << "the gate starts on the event loop";
    f.settle();
    EXPECT_EQ(f.model->vault_state.get(), c.expected) << c.status;
  }
}

TEST(VaultGateTest, WithoutACoreTheGateShowsTheOpenFailureAndCallsNothing) {
  ModelFixture f;
  f.no_core = true;
  f.build();
  f.settle();
  EXPECT_EQ(f.model->vault_state.get(), VaultGateState::failed(text("model.vault.openFailed")));
  EXPECT_TRUE(f.core->calls.empty());
  f.run(f.model->unlock_vault(QStringLiteral("pw")));
  EXPECT_FALSE(f.model->vault_error.get());
}

TEST(VaultGateTest, AFailureAtEachLoadStepEndsInTheRightState) {
  struct Case {
    std::string step;
    bindings::CallError error;
    VaultGateKind expected;
  };
  const auto other = testing::morva_error(MorvaError::Kind::kOther);
  const Case cases[] = {
      {"structure_bootstrap", other, VaultGateKind::error},
      {"local_extras", other, VaultGateKind::error},
      {"structure_snapshot", other, VaultGateKind::error},
      // Not stopping the load:
      {"structure_tombstoned_task_origins", other, VaultGateKind::unlocked},
      {"identity_pub_hex", other, VaultGateKind::unlocked},
      // A method the loaded core lacks is skipped.
      {"structure_bootstrap", testing::missing_export(), VaultGateKind::unlocked},
      {"structure_snapshot", testing::missing_export(), VaultGateKind::unlocked},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    f.core->failures.emplace(c.step, c.error);
    f.build();
    f.settle();
    EXPECT_EQ(f.model->vault_state.get().kind, c.expected) << c.step;
    if (c.expected == VaultGateKind::error) {
      EXPECT_EQ(f.model->vault_state.get().message, text("model.vault.initFailed"));
    }
    if (c.step == "identity_pub_hex") {
      EXPECT_FALSE(f.model->own_pub_hex.get());
    }
  }
}

TEST(VaultGateTest, AnUnreadableSnapshotIsNeverTakenForANewVault) {
  for (const char* snapshot : {"not json", "[]", "\"text\""}) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    f.core->text["structure_snapshot"] = snapshot;
    f.build();
    f.settle();
    EXPECT_EQ(f.model->vault_state.get(), VaultGateState::failed(text("model.vault.initFailed"))) << snapshot;
    EXPECT_FALSE(f.model->first_launch()) << snapshot;
  }
  for (const char* snapshot : {"{}", R"({"reminders":[{"id":"r"}],"smartFolders":[{"id":"s"}]})"}) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    f.core->text["structure_snapshot"] = snapshot;
    f.build();
    f.settle();
    EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
    EXPECT_TRUE(f.model->first_launch()) << snapshot;
  }
}

TEST(VaultGateTest, SetUpAndUnlockMapCoreErrorsAndKeepTheGate) {
  struct Case {
    MorvaError::Kind kind;
    const char* key;
  };
  const Case cases[] = {{MorvaError::Kind::kWrongPassphrase, "model.vault.wrongPassphrase"},
                        {MorvaError::Kind::kVaultAlreadyInitialized, "model.vault.alreadyInitialized"},
                        {MorvaError::Kind::kVaultNotInitialized, "model.vault.notInitialized"},
                        {MorvaError::Kind::kNotFound, "model.vault.genericFailed"},
                        {MorvaError::Kind::kOther, "model.vault.genericFailed"}};
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->failures["vault_unlock"] = testing::morva_error(c.kind);
    f.build();
    f.settle();
    f.run(f.model->unlock_vault(QStringLiteral(" pw ")));
    EXPECT_EQ(f.model->vault_error.get(), text(c.key));
    EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::locked);
    EXPECT_EQ(f.core->secrets.back(), " pw ") << "the passphrase goes as typed";
  }
}

TEST(VaultGateTest, EmptyPassphraseCallsNothingAndPairingCodesAreTrimmed) {
  ModelFixture f;
  f.core->text["vault_status"] = "uninitialized";
  f.build();
  f.settle();
  f.run(f.model->set_up_vault(QString()));
  EXPECT_EQ(f.core->calls, std::vector<std::string>{"vault_status"});
  f.core->failures["vault_setup_from_pairing"] = testing::morva_error(MorvaError::Kind::kOther);
  f.run(f.model->set_up_vault_from_pairing(QStringLiteral("pw"), QStringLiteral("  morva://pair#ab-1\n")));
  EXPECT_EQ(f.core->secrets.back(), "morva://pair#ab-1");
  EXPECT_EQ(f.model->vault_error.get(), text("model.vault.pairingFailed"));
  f.core->failures.clear();
  f.run(f.model->set_up_vault(QStringLiteral("pw")));
  EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
  EXPECT_FALSE(f.model->vault_error.get()) << "a new attempt clears the message";
}

TEST(VaultGateTest, TwoOperationsAtOnceLoadTheVaultOnce) {
  ModelFixture f;
  f.core->hangs.insert("structure_snapshot");
  f.build();
  f.settle();
  runtime::spawn(f.model->unlock_vault(QStringLiteral("a")));
  runtime::spawn(f.model->unlock_vault(QStringLiteral("a")));
  f.settle();
  f.core->release_hangs();
  f.settle();
  EXPECT_EQ(std::count(f.core->calls.begin(), f.core->calls.end(), "structure_snapshot"), 1);
  EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
}

TEST(SessionSelectionTest, StoredSelectionsDecodeOnlyWhenTheirTargetExists) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.core->text["structure_snapshot"] =
      R"({"pages":[{"id":"p1"},{"id":"row","databaseId":"db1"}],"databases":[{"id":"db1"}],"views":[{"id":"v1"}]})";
  f.build();
  f.settle();
  struct Case {
    const char* stored;
    std::optional<AppSelection> expected;
  };
  const Case cases[] = {
      {"page:p1", AppSelection{SelectionKind::page, "p1"}},
      {"page:row", std::nullopt},
      {"page:gone", std::nullopt},
      {"page:", std::nullopt},
      {"page", std::nullopt},
      {"page:page-tasks-home", AppSelection{SelectionKind::tasks, {}}},
      {"page:page-calendar-home", AppSelection{SelectionKind::calendar, {}}},
      {"tasks:anything", AppSelection{SelectionKind::tasks, {}}},
      {"database:db1", AppSelection{SelectionKind::database, "db1"}},
      {"database:gone", std::nullopt},
      {"globalView:v1", AppSelection{SelectionKind::globalView, "v1"}},
      {"files", AppSelection{SelectionKind::files, {}}},
      {"notifications", std::nullopt},
      {"Tasks", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.model->decode_session_selection(QString::fromLatin1(c.stored)), c.expected) << c.stored;
  }
}

TEST(SessionSelectionTest, TheLoadRestoresTheStoredSelectionOrFallsBackToTheFirstPage) {
  const QString key = QStringLiteral("morva.session.selection.vault:") + QString::fromStdString(ModelFixture::kVaultPath);
  struct Case {
    std::optional<QString> stored;
    AppSelection expected;
  };
  const Case cases[] = {{QStringLiteral("files"), {SelectionKind::files, {}}},
                        {QStringLiteral("database:gone"), {SelectionKind::page, QStringLiteral("p1")}},
                        {std::nullopt, {SelectionKind::page, QStringLiteral("p1")}}};
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    if (c.stored) f.defaults.set(key, *c.stored);
    f.build();
    f.settle();
    EXPECT_EQ(f.model->selection.get(), c.expected);
    f.model->set_selection(AppSelection{SelectionKind::calendar, {}});
    EXPECT_EQ(f.defaults.string(key), QStringLiteral("calendar"));
  }
}

TEST(SessionSelectionTest, TheCleanUpRemovesKeysOfVaultFilesThatAreGone) {
  ModelFixture f;
  const QString prefix = QStringLiteral("morva.session.selection.vault:");
  f.defaults.set(prefix + QString::fromStdString(ModelFixture::kVaultPath), QStringLiteral("files"));
  f.defaults.set(prefix + QStringLiteral("/nowhere/vault.sqlite3"), QStringLiteral("files"));
  f.defaults.set(prefix + QStringLiteral("/tmp"), QStringLiteral("files"));
  f.defaults.set(prefix, QStringLiteral("files"));
  f.defaults.set(QStringLiteral("morva.dev.passphrase.vault:/nowhere/x"), QStringLiteral("x"));
  f.defaults.set(QStringLiteral("NSWindow Frame ModifiedContent<A>"), QStringLiteral("x"));
  f.defaults.set(QStringLiteral("NSWindow Frame main"), QStringLiteral("x"));
  f.build();
  f.model->cleanup_stale_per_vault_defaults();
  QStringList keys = f.defaults.keys();
  keys.sort();
  QStringList expected{QStringLiteral("NSWindow Frame main"), prefix, prefix + QStringLiteral("/tmp"),
                       prefix + QString::fromStdString(ModelFixture::kVaultPath)};
  expected.sort();
  EXPECT_EQ(keys, expected);
}

TEST(StructureModelLoadTest, TheLoadFillsTheTypedStructureAndSkipsUnreadableRecords) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.core->extras = R"({"activeNotebookId":"nb1"})";
  f.core->text["structure_snapshot"] =
      R"({"notebooks":[{"id":"nb1","name":"N","createdAt":0,"updatedAt":0}],)"
      R"("pages":[{"id":"r1","sortKey":"a","title":"Row","databaseId":"db1","locked":false,"flagged":false,)"
      R"("values":{"n":2},"createdAt":0,"updatedAt":0},{"id":"broken"}],)"
      R"("databases":[{"id":"db1","name":"D","notebookId":"nb1","createdAt":0,"updatedAt":0,)"
      R"("properties":[{"id":"n","name":"N","type":"number"},{"id":"f","name":"F","type":"formula","formula":"[N]*3"}]}]})";
  f.build();
  f.settle();
  ASSERT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
  StructureModel& m = f.model->structure_model();
  ASSERT_EQ(m.pages().size(), 1u);
  EXPECT_EQ(m.activeNotebookId(), "nb1");
  ASSERT_EQ(m.databasesInActiveNotebook().size(), 1u);
  const DatabaseDef& db = *m.databaseDefWithId("db1");
  EXPECT_EQ(m.derivedValue(m.pages()[0], "f", db), PropValue::number(6));
}

TEST(VaultLockTest, ALockDropsDecryptedStateAndMarksTheNextLaunch) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.core->extras = R"({"activeNotebookId":"nb1"})";
  f.build();
  f.settle();
  ASSERT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
  auto opened = f.model->decrypted_files().write("notes.pdf", "secret");
  ASSERT_TRUE(opened);
  ASSERT_FALSE(f.model->structure().pages.empty());
  bool locked = f.run(f.model->lock_vault());
  EXPECT_TRUE(locked);
  EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::locked);
  EXPECT_TRUE(f.model->structure().pages.empty() && f.model->structure().notebooks.empty());
  EXPECT_TRUE(f.model->structure_model().pages().empty());
  EXPECT_FALSE(f.model->own_pub_hex.get());
  EXPECT_FALSE(f.model->selection.get());
  EXPECT_FALSE(std::filesystem::exists(*opened)) << "decrypted files are removed at the lock";
  EXPECT_EQ(f.defaults.boolean(QStringLiteral("morva.vault.forceGateNextLaunch")), true);
  f.run(f.model->unlock_vault(QStringLiteral("pw")));
  EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
  EXPECT_FALSE(f.defaults.value(QStringLiteral("morva.vault.forceGateNextLaunch")));
}

TEST(VaultLockTest, ARefusedOrFailedLockLeavesTheVaultOpen) {
  ModelFixture f;
  f.build();
  f.settle();
  EXPECT_FALSE(f.run(f.model->lock_vault())) << "not unlocked";
  f.run(f.model->unlock_vault(QStringLiteral("pw")));
  f.core->failures["vault_lock"] = testing::morva_error(MorvaError::Kind::kOther);
  EXPECT_FALSE(f.run(f.model->lock_vault()));
  EXPECT_EQ(f.model->vault_state.get().kind, VaultGateKind::unlocked);
  EXPECT_EQ(f.model->vault_error.get(), text("model.vault.genericFailed"));
  EXPECT_FALSE(f.model->is_preparing_for_termination()) << "the drain is undone";
}

TEST(VaultTransferTest, BackupAndRestoreRefuseTheWrongGateStates) {
  struct Case {
    std::string status;
    bool backup_allowed;
    bool restore_allowed;
  };
  for (const Case& c : {Case{"locked", true, true}, Case{"unlocked", false, false}, Case{"uninitialized", false, true}}) {
    ModelFixture f;
    f.core->text["vault_status"] = c.status;
    f.build();
    f.settle();
    auto backup = f.run(f.model->backup_vault("/nonexistent-destination"));
    EXPECT_FALSE(backup);
    EXPECT_EQ(f.model->vault_error.get(),
              text(c.backup_allowed ? "content.vault.backupFailed" : "content.vault.backupLockedRequired"))
        << c.status;
    f.model->vault_error.set(std::nullopt);
    EXPECT_FALSE(f.run(f.model->restore_vault("/nonexistent.ardunebackup")));
    EXPECT_EQ(f.model->vault_error.get(),
              text(c.restore_allowed ? "content.vault.restoreFailed" : "content.vault.restoreLockedRequired"))
        << c.status;
  }
}

TEST(VaultSwitchTest, TheSwitchIsRecordedForTheNextLaunchOnly) {
  ModelFixture f;
  f.build();
  f.settle();
  EXPECT_FALSE(f.model->record_vault_switch(""));
  EXPECT_TRUE(f.model->record_vault_switch(f.dir + "/other/vault.sqlite3"));
  EXPECT_TRUE(std::filesystem::is_directory(f.dir + "/other"));
  EXPECT_EQ(f.defaults.string(QStringLiteral("morva.vault.path")), QString::fromStdString(f.dir + "/other/vault.sqlite3"));
  EXPECT_TRUE(f.model->record_vault_switch(f.dir + "/support/vault.sqlite3"));
  EXPECT_FALSE(f.defaults.value(QStringLiteral("morva.vault.path"))) << "the default file removes the key";
  EXPECT_EQ(f.model->vault_database_path(), ModelFixture::kVaultPath);
}

}  // namespace
}  // namespace morva::app::model
