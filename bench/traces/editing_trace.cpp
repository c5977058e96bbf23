#include "morva/bench/editing_trace.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "support/json/document.h"

namespace morva::bench {

namespace {

std::string read_gzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

}  // namespace

EditingTrace load_editing_trace(const std::string& name) {
  const char* env = std::getenv("MORVA_BENCH_DATA");
  const std::string dir = env != nullptr ? env : MORVA_BENCH_DATA_DIR;
  auto doc = support::json::parse_document(read_gzip(dir + "/" + name + ".json.gz"), support::json::kSyncRecords);
  if (!doc) throw std::runtime_error("cannot parse trace " + name + ": " + doc.error().text());
  EditingTrace t;
  t.start = (*doc)["startContent"].get<std::string>();
  t.end = (*doc)["endContent"].get<std::string>();
  for (const auto& txn : (*doc)["txns"]) {
    for (const auto& p : txn["patches"]) {
      t.patches.push_back(TracePatch{p[0].get<uint64_t>(), p[1].get<uint64_t>(), p[2].get<std::string>()});
    }
  }
  return t;
}

}  // namespace morva::bench
