// One awaited core call through the bindings: start, lower the argument,
// poll (the fixture's futures are ready at the first poll), complete, lift,
// free, and resume the awaiting coroutine. Both executors are manual and
// run on the benchmark's thread, so the figure is the bindings' own cost
// plus the core's call path, without thread hand-overs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <coroutine>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "morva/app/bindings/morva_core.h"

namespace {

using namespace morva::app::bindings;

struct Spawned {
  struct promise_type {
    Spawned get_return_object() { return {}; }
    std::suspend_never initial_suspend() { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::abort(); }
  };
};

Spawned await_text(CoreCall<std::string> call, std::optional<CallResult<std::string>>* out) {
  out->emplace(co_await std::move(call));
}

void BM_AwaitedCall(benchmark::State& state) {
  auto lib = CoreLibrary::open(MORVA_FIXTURE_LIBRARY);
  if (!lib) {
    state.SkipWithError(lib.error().c_str());
    return;
  }
  auto bg = std::make_shared<ManualExecutor>();
  auto app = std::make_shared<ManualExecutor>();
  char dir[] = "/tmp/morva-bindings-bench-XXXXXX";
  const std::string folder = mkdtemp(dir);
  const std::string path = folder + "/v.sqlite3";
  auto core = MorvaCore::create(*lib, CallContext{bg, app, std::chrono::milliseconds(0)}, path, "");
  if (!core) {
    state.SkipWithError("the fixture core could not be constructed");
    return;
  }
  for (auto _ : state) {
    std::optional<CallResult<std::string>> out;
    await_text((*core)->body_plaintext("page"), &out);
    while (!out) {
      bg->run_pending();
      app->run_pending();
    }
    benchmark::DoNotOptimize(out);
  }
  core->reset();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AwaitedCall);

}  // namespace
