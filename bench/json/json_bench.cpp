// Speed and memory of the JSON toolkit: a ~200-byte command read through
// the internally tagged path, and a 64 MiB payload read straight into
// records with the peak heap it needs reported as counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "support/json/record.h"

// ---- A counting allocator: live and peak heap bytes of this process.
namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
constexpr size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t live = g_live.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + kHeader;
}
void counted_free(void* p) {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(*reinterpret_cast<size_t*>(base));
  std::free(base);
}
}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace bench {

namespace json = support::json;

// A rich-edit-like command: internally tagged, the tag last.
struct ReplaceText {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t endUtf16 = 0;
  std::string text;
  std::optional<std::string> expectedText;
  std::vector<uint32_t> selectedPath;
};
const json::Record<ReplaceText>& json_descriptor(std::type_identity<ReplaceText>) {
  static const json::Record<ReplaceText> d(
      json::variant_name("Command", "ReplaceText"), json::kLenient,
      {json::required<&ReplaceText::handle>("handle"), json::required<&ReplaceText::startUtf16>("startUtf16"),
       json::required<&ReplaceText::endUtf16>("endUtf16"), json::required<&ReplaceText::text>("text"),
       json::optional<&ReplaceText::expectedText>("expectedText"),
       json::defaulted<&ReplaceText::selectedPath>("selectedPath")});
  return d;
}
struct Undo {};
using Command = std::variant<ReplaceText, Undo>;
const json::TaggedEnum<Command>& json_descriptor(std::type_identity<Command>) {
  static const json::TaggedEnum<Command> d("Command", "type", {"replaceText", "undo"});
  return d;
}

const std::string kCommand =
    R"({"handle":"blk-01J9Z3Q4W8E6R2T5Y7U9I1O3P5","startUtf16":12,"endUtf16":19,)"
    R"("text":"a r\u00e9sum\u00e9 of the meeting","expectedText":"old text",)"
    R"("selectedPath":[0,3,1],"clientTag":"x-17","type":"replaceText"})";

void BM_Command200Bytes(benchmark::State& state) {
  for (auto _ : state) {
    auto c = json::read_text<Command>(kCommand, json::kBodyProtocol);
    if (!c) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(c);
  }
  state.counters["bytes"] = static_cast<double>(kCommand.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCommand.size()));
}
BENCHMARK(BM_Command200Bytes);

struct Row {
  std::string id;
  uint64_t count = 0;
  double ratio = 0;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};
const json::Record<Row>& json_descriptor(std::type_identity<Row>) {
  static const json::Record<Row> d(json::struct_name("Row"), json::kLenient,
                                   {json::required<&Row::id>("id"), json::required<&Row::count>("count"),
                                    json::required<&Row::ratio>("ratio"), json::required<&Row::tags>("tags"),
                                    json::optional<&Row::note>("note")});
  return d;
}
struct Payload {
  std::vector<Row> rows;
};
const json::Record<Payload>& json_descriptor(std::type_identity<Payload>) {
  static const json::Record<Payload> d(json::struct_name("Payload"), json::kLenient,
                                       {json::required<&Payload::rows>("rows")});
  return d;
}

std::string make_payload(size_t target) {
  std::string s = R"({"rows":[)";
  s.reserve(target + 512);
  for (uint64_t i = 0; s.size() < target; ++i) {
    if (i > 0) s += ',';
    s += R"({"id":"row-)" + std::to_string(i) + R"(","count":)" + std::to_string(i * 7919) +
         R"(,"ratio":0.)" + std::to_string(i % 997) +
         R"(,"tags":["alpha","beta"],"note":"a short note about this row, with \"quotes\"","ignored":[1,2,{"x":null}]})";
  }
  s += "]}";
  return s;
}

void BM_Payload64MiB(benchmark::State& state) {
  const std::string text = make_payload(64u << 20);
  size_t peak = 0;
  for (auto _ : state) {
    const size_t base = g_live.load();
    g_peak.store(base);
    auto p = json::read_text<Payload>(text, json::kSyncRecords);
    if (!p) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(p);
    peak = std::max(peak, g_peak.load() - base);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["payload_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  // Heap the read needs beyond the text it reads, and with the text counted
  // too (the target is at most 3x the payload).
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_with_text_x"] = static_cast<double>(peak + text.size()) / static_cast<double>(text.size());
  state.counters["max_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024;
}
BENCHMARK(BM_Payload64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench
