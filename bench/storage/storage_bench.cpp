// Speed and memory of the vault's hot paths: the passphrase derivation that
// every unlock pays, attachment save and read at three sizes, and sealing
// and opening stored records.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <random>

#include "morva/attachments/attachments.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/storage/main_store.h"

namespace {

using namespace morva;

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(f, line)) {
    if (line.rfind(want, 0) == 0) return std::stod(line.substr(want.size())) / 1024.0;  // kB
  }
  return 0;
}

// Resets the peak resident size to the current one (Linux), so that the
// peak of one operation can be read off afterwards.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Unlock: Argon2id (64 MiB, 3 passes, 4 lanes) and the unwrap of the vault key.
void BM_UnlockDerivation(benchmark::State& state) {
  crypto::Bytes salt = crypto::generate_salt();
  auto kek = *crypto::derive_kek(support::as_bytes("passphrase"), salt);
  std::string wrapped = *crypto::wrap_dek(kek, crypto::generate_dek());
  for (auto _ : state) {
    auto k = crypto::derive_kek(support::as_bytes("passphrase"), salt);
    benchmark::DoNotOptimize(crypto::unwrap_dek(*k, wrapped));
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_UnlockDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Store {
  std::filesystem::path dir;
  sqlite::Connection conn;
  crypto::Key vk = crypto::random_key();
  Store() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("morva-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    conn = std::move(*storage::open((dir / "vault.sqlite3").string()));
  }
  ~Store() {
    conn = sqlite::Connection();
    std::filesystem::remove_all(dir);
  }
};

void BM_AttachmentSave(benchmark::State& state) {
  Store s;
  support::Bytes data(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    auto m = attachments::insert_saved(s.conn, s.vk, std::nullopt, "f.bin", "application/x", data,
                                       support::SystemClock::instance());
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    (void)attachments::remove(s.conn, m->id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_AttachmentSave)->Arg(1 << 10)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_AttachmentRead(benchmark::State& state) {
  Store s;
  support::Bytes data(static_cast<size_t>(state.range(0)), 0x5a);
  auto m = *attachments::insert_saved(s.conn, s.vk, std::nullopt, "f.bin", "application/x", data,
                                      support::SystemClock::instance());
  for (auto _ : state) {
    auto c = attachments::local_ciphertext(s.conn, m.id);
    auto plain = attachments::decrypt_local(s.conn, s.vk, m.id, **c, support::SystemClock::instance());
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_AttachmentRead)->Arg(1 << 10)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// What one 100 MiB attachment costs in memory: the peak resident growth of
// a save beyond the plaintext it is given, and of a read back, each from a
// reset peak.
void BM_AttachmentPeak(benchmark::State& state) {
  Store s;
  const size_t n = static_cast<size_t>(state.range(0));
  support::Bytes data(n, 0x5a);
  double save_growth = 0, read_growth = 0;
  for (auto _ : state) {
    // The save path of the core: the decoded plaintext is handed over.
    support::Bytes plain(data);
    double base = status_mib("VmRSS");
    reset_peak_rss();
    auto m = attachments::insert_saved(s.conn, s.vk, std::nullopt, "f.bin", "application/x",
                                       std::move(plain), support::SystemClock::instance());
    save_growth = status_mib("VmHWM") - base;
    reset_peak_rss();
    base = status_mib("VmRSS");
    {
      auto c = attachments::local_ciphertext(s.conn, m->id);
      auto plain = attachments::decrypt_local(s.conn, s.vk, m->id, **c, support::SystemClock::instance());
      benchmark::DoNotOptimize(plain);
    }
    read_growth = status_mib("VmHWM") - base;
    state.PauseTiming();
    (void)attachments::remove(s.conn, m->id);
    state.ResumeTiming();
  }
  state.counters["save_peak_growth_MiB"] = save_growth;
  state.counters["read_peak_growth_MiB"] = read_growth;
}
BENCHMARK(BM_AttachmentPeak)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SealRecord(benchmark::State& state) {
  crypto::Key key = crypto::random_key();
  support::Bytes plain(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::encrypt_record(key, "pages", "page-id", plain));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SealRecord)->Arg(64)->Arg(1 << 10)->Arg(64 << 10);

void BM_OpenRecord(benchmark::State& state) {
  crypto::Key key = crypto::random_key();
  support::Bytes plain(static_cast<size_t>(state.range(0)), 1);
  auto blob = *crypto::encrypt_record(key, "pages", "page-id", plain);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::decrypt_record(key, "pages", "page-id", blob));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenRecord)->Arg(64)->Arg(1 << 10)->Arg(64 << 10);

}  // namespace
