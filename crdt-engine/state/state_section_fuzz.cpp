// Feeds untrusted bytes to the state section reader as a snapshot would: a
// section that loads must answer every read, survive the hierarchy walk or
// refuse it with an error, and export bytes that load again to the same
// values.
#include <cstddef>
#include <cstdint>

#include "sevo/state/doc_state.h"
#include "support/fatal.h"

namespace {

struct Doc {
  sevo::SharedArena arena;
  sevo::Configure config;
  sevo::OpLog oplog{arena.share(), config};
  sevo::DocState state{arena, config, std::make_shared<std::atomic<uint64_t>>(1), {}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sevo::SharedBytes bytes(support::Bytes(data, data + size));
  {
    // The same bytes as the state at a shallow start, and as both layers.
    Doc shallow;
    if (shallow.state.import_shallow_state(bytes, bytes, shallow.oplog)) {
      (void)shallow.state.get_deep_value();
      (void)shallow.state.alive_containers();
    }
  }
  Doc doc;
  if (!doc.state.import_state(bytes, doc.oplog)) return 0;
  (void)doc.state.get_value();
  sevo::SevoValue deep = doc.state.get_deep_value();
  (void)doc.state.alive_containers();
  for (sevo::ContainerIdx idx : doc.state.existing_root_containers()) {
    (void)doc.state.container_list_len(idx);
    (void)doc.state.get_map_entries(idx);
    (void)doc.state.container_text_unicode_len(idx);
    (void)doc.state.is_container_deleted(idx);
  }
  (void)doc.state.get_all_container_value_flat();
  sevo::SharedBytes exported = doc.state.export_state();

  Doc again;
  auto loaded = again.state.import_state(exported, again.oplog);
  if (!loaded) support::fatal("exported state does not load: " + loaded.error().message());
  if (!(again.state.get_deep_value() == deep)) support::fatal("exported state reads differently");
  return 0;
}
