// The row store's write paths and its page cipher: remote field writes
// applied in batches, local edits queued through the outbox, opening the
// encrypted file, and the same writes on an encrypted and a plain file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "morva/row_store/apply.h"
#include "morva/row_store/row_store.h"
#include "morva/row_store/schema.h"
#include "morva/testing/temp_dir.h"

namespace {

using namespace morva::row_store;

morva::crypto::Key bench_key() {
  std::array<uint8_t, 32> b;
  b.fill(3);
  return morva::crypto::Key(b);
}

DatabaseSchema bench_schema() {
  DatabaseSchema s;
  s.database_id = "db1";
  s.display_name = "Bench";
  s.schema_revision = 1;
  s.storage_mode = SqlStorageMode::Native;
  s.sync_room_id = "db:db1";
  s.columns = {{"p_name", "Name", std::nullopt, LogicalType::Text, 0, true},
               {"p_points", "Points", std::nullopt, LogicalType::Number, 1, false}};
  return s;
}

struct Store {
  morva::testing::TempDir dir;
  std::shared_ptr<RowStore> store;
  Store() {
    store = *RowStore::open(dir.file(std::string(kFileName)), "vault", bench_key());
    auto tx = ImmediateTx::begin(store->main());
    auto schema = bench_schema();
    auto catalog = schema::normalized_catalog(schema, std::nullopt);
    (void)schema::apply_database_schema(store->main(), schema, *catalog);
    (void)tx->commit();
  }
};

RowOpBatch batch(const std::string& op, uint64_t hlc, int first_row, int rows, int fields_per_row) {
  RowOpBatch b{1, op, "db1", 1, "actor", hlc, {}};
  FieldStamp stamp{hlc, "actor", op};
  b.changes.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    RowChange c{"row-" + std::to_string(first_row + r), {}, std::nullopt};
    c.fields.push_back({"p_name", {RowValueKind::kText, "name " + std::to_string(hlc)}, stamp});
    if (fields_per_row > 1) c.fields.push_back({"p_points", {RowValueKind::kInteger, std::to_string(r)}, stamp});
    b.changes.push_back(std::move(c));
  }
  return b;
}

// 10^5 remote field writes: 100 batches of 500 rows with two fields each.
void BM_ApplyRemoteFieldWrites(benchmark::State& state) {
  const int rows_per_batch = static_cast<int>(state.range(0));
  const int batches = 100000 / (rows_per_batch * 2);
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    state.ResumeTiming();
    for (int i = 0; i < batches; ++i) {
      auto r = apply_row_batch(i + 1, s.store->main(),
                               batch("op" + std::to_string(i), static_cast<uint64_t>(i + 1), (i % 20) * rows_per_batch,
                                     rows_per_batch, 2),
                               false);
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ApplyRemoteFieldWrites)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// 10^4 local edits, each its own batch, transaction and outbox entry.
void BM_LocalEditsThroughOutbox(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      auto r = apply_row_batch(std::nullopt, s.store->main(),
                               batch("local" + std::to_string(i), static_cast<uint64_t>(i + 1), i % 1000, 1, 1), true);
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LocalEditsThroughOutbox)->Unit(benchmark::kMillisecond);

// Opening the encrypted file: key derivation, first read, pragmas, schema.
void BM_OpenEncryptedFile(benchmark::State& state) {
  Store s;
  const std::string path = s.dir.file(std::string(kFileName));
  (void)apply_row_batch(1, s.store->main(), batch("seed", 1, 0, 1000, 2), false);
  s.store.reset();
  for (auto _ : state) {
    auto opened = RowStore::open(path, "vault", bench_key());
    if (!opened) state.SkipWithError(opened.error().text().c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenEncryptedFile)->Unit(benchmark::kMillisecond);

// The page cipher's cost: the same 2000 single-row commits and a full scan
// on an encrypted (1) and a plain (0) file with the same settings.
void BM_CipherCost(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    morva::testing::TempDir dir;
    const std::string path = dir.file("cipher.sqlite3");
    Db db;
    if (encrypted) {
      db = std::move(*open_keyed_connection(path, derive_file_key("vault", bench_key())));
    } else {
      sqlite3* raw = nullptr;
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      db = Db(raw);
    }
    (void)db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    auto insert = *db.prepare("INSERT INTO t(v) VALUES(?1)");
    state.ResumeTiming();
    for (int i = 0; i < 2000; ++i) {
      (void)insert.reset();
      (void)insert.bind_text(1, std::string(200, static_cast<char>('a' + i % 26)));
      (void)insert.run();
    }
    auto scan = *db.prepare("SELECT sum(length(v)) FROM t");
    (void)scan.step();
    benchmark::DoNotOptimize(scan.column(0));
  }
  state.SetLabel(encrypted ? "aes256cbc" : "plain");
}
BENCHMARK(BM_CipherCost)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
