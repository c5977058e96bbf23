// The whole application, offscreen, against the real core library: a vault
// is set up through the gate, locked and unlocked again; a screenshot of
// the gate is written when MORVA_GATE_SCREENSHOT names a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "morva/app/model/user_defaults.h"
#include "morva/app/ui/application.h"
#include "morva/app/ui/vault_gate_widget.h"

namespace morva::app::ui {
namespace {

using model::VaultGateKind;

template <class Pred>
bool wait_until(Pred p, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!p() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return p();
}

TEST(ApplicationTest, SetsUpLocksAndUnlocksAVaultThroughTheGate) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("MORVA_DISABLE_KEYCHAIN", "1", 1);
  char pattern[] = "/tmp/morva-app-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  setenv("MORVA_DB_PATH", (dir / "vault.sqlite3").c_str(), 1);
  int argc = 1;
  char name[] = "app_ui_test";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);

  auto lib = bindings::CoreLibrary::open(core_library_path());
  ASSERT_TRUE(lib) << lib.error();
  model::MemoryDefaults defaults;
  {
    Application app(qt, *lib, defaults);
    app.window().show();
    auto& m = app.model();
    ASSERT_TRUE(wait_until([&] { return m.vault_state.get().kind == VaultGateKind::uninitialized; }))
        << static_cast<int>(m.vault_state.get().kind) << " " << m.vault_state.get().message.toStdString();

    auto* gate = app.window().gate();
    if (const char* shot = std::getenv("MORVA_GATE_SCREENSHOT")) app.window().grab().save(QString::fromUtf8(shot));
    auto* pass = gate->findChild<QLineEdit*>(QStringLiteral("morva.vaultGate.passphrase"));
    auto* confirm = gate->findChild<QLineEdit*>(QStringLiteral("morva.vaultGate.confirm"));
    ASSERT_TRUE(pass && confirm);
    pass->setText(QStringLiteral("correct horse"));
    EXPECT_FALSE(gate->face().can_submit) << "the confirmation is still missing";
    confirm->setText(QStringLiteral("correct horse"));
    ASSERT_TRUE(gate->face().can_submit);
    gate->submit();
    ASSERT_TRUE(wait_until([&] { return m.vault_state.get().kind == VaultGateKind::unlocked; }))
        << static_cast<int>(m.vault_state.get().kind) << " " << m.vault_state.get().message.toStdString();

    auto* lock = app.window().findChild<QPushButton*>(QStringLiteral("morva.workspace.lock"));
    ASSERT_TRUE(lock);
    lock->click();
    ASSERT_TRUE(wait_until([&] { return m.vault_state.get().kind == VaultGateKind::locked; }))
        << (m.vault_error.get() ? m.vault_error.get()->toStdString() : "");

    pass->setText(QStringLiteral("wrong"));
    gate->submit();
    ASSERT_TRUE(wait_until([&] { return !gate->busy() && m.vault_error.get().has_value(); }));
    EXPECT_EQ(m.vault_state.get().kind, VaultGateKind::locked);
    EXPECT_TRUE(pass->text().isEmpty()) << "a failed unlock clears the field";

    pass->setText(QStringLiteral("correct horse"));
    gate->submit();
    ASSERT_TRUE(wait_until([&] { return m.vault_state.get().kind == VaultGateKind::unlocked; }));

    // Quitting drains, then ends the event loop.
    app.request_quit();
    QTimer::singleShot(20000, &qt, [&] { qt.exit(7); });
    EXPECT_EQ(qt.exec(), 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morva::app::ui
