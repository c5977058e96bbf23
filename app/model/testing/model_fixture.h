#pragma once
// A model over a fake core, a virtual clock and in-memory defaults.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/app_model.h"
#include "morva/app/model/user_defaults.h"
#include "testing/fake_core_client.h"

namespace morva::app::model::testing {

struct ModelFixture {
  static constexpr char kVaultPath[] = "/tmp/morva-model-test/vault.sqlite3";

  ModelFixture() {
    char pattern[] = "/tmp/morva-model-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~ModelFixture() {
    core->release_hangs();
    settle();
    model.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void build() {
    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.defaults = &defaults;
    auto c = core;
    bool none = no_core;
    env.make_core = [c, none](const std::string&) -> std::shared_ptr<CoreClient> {
      if (none) return nullptr;
      return c;
    };
    env.resolve_path = [](const UserDefaults&) -> support::Result<std::string, std::string> {
      return std::string(kVaultPath);
    };
    env.trace_line = [this](const std::string& l) { traces.push_back(l); };
    env.console_line = [this](const std::string& l) { console.push_back(l); };
    env.run_in_background = [](std::function<void()> fn) { fn(); };
    env.support_folder = dir + "/support";
    env.decrypted_files_folder = dir + "/open";
    env.phase_limit = std::chrono::seconds(10);
    model = std::make_unique<AppModel>(std::move(env));
  }

  void settle() {
    for (int i = 0; i < 50 && scheduler.run_pending() > 0;) ++i;
  }

  template <class T>
  T run(Task<T> task) {
    std::optional<runtime::ValueOf<T>> out;
    runtime::spawn([](Task<T> t, std::optional<runtime::ValueOf<T>>* o) -> Task<void> {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        o->emplace();
      } else {
        o->emplace(co_await std::move(t));
      }
    }(std::move(task), &out));
    settle();
    if constexpr (!std::is_void_v<T>) return std::move(*out);
  }

  runtime::VirtualScheduler scheduler;
  MemoryDefaults defaults;
  std::shared_ptr<FakeCoreClient> core = std::make_shared<FakeCoreClient>();
  bool no_core = false;
  std::unique_ptr<AppModel> model;
  std::vector<std::string> traces;
  std::vector<std::string> console;
  std::string dir;
};

}  // namespace morva::app::model::testing
