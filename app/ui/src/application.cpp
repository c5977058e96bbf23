#include "morva/app/ui/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "morva/app/bindings/morva_core.h"
#include "morva/app/model/core_client.h"
#include "morva/app/model/lifecycle_log.h"

namespace morva::app::ui {

namespace {
int sigterm_fds[2] = {-1, -1};

void on_sigterm(int) {
  char one = 1;
  ssize_t n = ::write(sigterm_fds[0], &one, 1);
  (void)n;
}
}  // namespace

std::string core_library_path() {
  if (const char* env = std::getenv("MORVA_CORE_LIBRARY"); env && *env) return env;
  QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libmorva_core.so"));
  if (QFileInfo::exists(beside)) return beside.toStdString();
#ifdef MORVA_BUILD_CORE_LIBRARY
  return MORVA_BUILD_CORE_LIBRARY;
#else
  return beside.toStdString();
#endif
}

Application::Application(QApplication& qt, std::shared_ptr<bindings::CoreLibrary> core, model::UserDefaults& defaults)
    : qt_(qt),
      scheduler_(std::make_unique<runtime::QtScheduler>(&qt)),
      background_(std::make_shared<bindings::ThreadPoolExecutor>(2)) {
  // Quitting is decided by the drain, never by the last window closing.
  qt_.setQuitOnLastWindowClosed(false);
  model::ModelEnvironment env;
  env.scheduler = scheduler_.get();
  env.defaults = &defaults;
  auto* sched = scheduler_.get();
  auto bg = background_;
  env.make_core = [core, sched, bg](const std::string& path) -> std::shared_ptr<model::CoreClient> {
    if (!core) return nullptr;
    // The scheduler outlives every core call: the application owns both.
    std::shared_ptr<bindings::Executor> resume(std::shared_ptr<void>(), sched);
    auto made = bindings::MorvaCore::create(core, bindings::CallContext{bg, resume, std::chrono::seconds(30)}, path, "");
    if (!made) return nullptr;
    return std::make_shared<model::BindingsCoreClient>(*made);
  };
  model_ = std::make_unique<model::AppModel>(std::move(env));
  // The window shell records each change of the selection as a history
  // step (a step of the history itself excepted).
  model_->selection.observe([this] {
    history_.record(last_selection_);
    last_selection_ = model_->selection.get();
  });
  handshake_ = std::make_unique<model::QuitHandshake>([this](bool passed) {
    if (!passed) return;  // a refused quit: the application stays open
    for (auto& w : windows_) w->allow_close();
    qt_.quit();
  });
  // A quit before any window appeared still drains the model.
  handshake_->set_fallback_model(model_.get());
  windows_.push_back(make_window());
  model::record_lifecycle(model::LifecycleEvent::appLaunch, model::LifecycleOutcome::succeeded);
}

Application::~Application() {
  windows_.clear();
  handshake_.reset();
  model_.reset();
}

std::unique_ptr<MainWindow> Application::make_window() {
  WindowServices services;
  services.shell = &shell_;
  services.history = &history_;
  services.request_quit = [this] { request_quit(); };
  services.open_window = [this] { open_window(); };
  services.windows = [this] {
    std::vector<QWidget*> open;
    for (auto& w : windows_) open.push_back(w.get());
    return open;
  };
  services.window_shown = [this] { handshake_->set_model(model_.get()); };
  services.window_closed = [this](QWidget* w) { window_closed(w); };
  return std::make_unique<MainWindow>(*model_, std::move(services));
}

MainWindow& Application::open_window() {
  windows_.push_back(make_window());
  windows_.back()->show();
  return *windows_.back();
}

void Application::window_closed(QWidget* w) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [w](const auto& p) { return p.get() == w; });
  if (it == windows_.end()) return;
  // Deleted once its close event has returned.
  it->release()->deleteLater();
  windows_.erase(it);
}

void Application::request_quit() {
  if (handshake_->request_quit() == model::QuitHandshake::Answer::now) {
    for (auto& w : windows_) w->allow_close();
    qt_.quit();
  }
}

void Application::install_sigterm_handler() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigterm_fds) != 0) return;
  auto* notifier = new QSocketNotifier(sigterm_fds[1], QSocketNotifier::Read, &qt_);
  QObject::connect(notifier, &QSocketNotifier::activated, &qt_, [this] {
    char c;
    ssize_t n = ::read(sigterm_fds[1], &c, 1);
    (void)n;
    request_quit();
  });
  struct sigaction sa {};
  sa.sa_handler = on_sigterm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace morva::app::ui
