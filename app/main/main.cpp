// The program "morva": one window that sets up or unlocks the vault.
#include <QApplication>
#include <QLocale>

#include <cstdio>

#include "morva/app/model/l10n.h"
#include "morva/app/model/user_defaults.h"
#include "morva/app/ui/application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ardune"));
  QApplication::setOrganizationName(QStringLiteral("Ardune"));

  morva::app::model::SettingsDefaults defaults;
  morva::app::model::L10n::shared().attach(&defaults, QLocale::system().uiLanguages());

  std::shared_ptr<morva::app::bindings::CoreLibrary> core;
  auto opened = morva::app::bindings::CoreLibrary::open(morva::app::ui::core_library_path());
  if (opened && (*opened)->check_interface() == morva::app::bindings::InterfaceCheckResult::kPassed) {
    core = *opened;
  } else {
    std::fprintf(stderr, "morva: the core library could not be loaded: %s\n",
                 opened ? "interface check failed" : opened.error().c_str());
  }
  morva::app::ui::Application app(qt, core, defaults);
  app.install_sigterm_handler();
  app.window().show();
  int rc = qt.exec();
  defaults.sync();
  return rc;
}
