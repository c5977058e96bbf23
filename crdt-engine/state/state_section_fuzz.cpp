// Feeds untrusted bytes to the state section reader as a snapshot would: a
// section that loads must answer every read, survive the hierarchy walk or
// refuse it with an error, give its load event while events are recorded,
// and export bytes that load again to the same values.
#include <cstddef>
#include <cstdint>

#include "sevo/state/doc_state.h"
#include "support/fatal.h"

namespace {

struct Handler : sevo::ChildHandler {
  explicit Handler(sevo::ContainerID id) : id_(std::move(id)) {}
  const sevo::ContainerID& id() const override { return id_; }
  sevo::ContainerID id_;
};

// What the states ask of their document while they build events.
class Context : public sevo::DocContext {
 public:
  Context(const sevo::SharedArena& arena, sevo::DocState& state) : arena_(arena.share()), state_(state) {}
  const sevo::SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const sevo::ChildHandler> attached_handler(const sevo::ContainerID& id) override {
    arena_.register_container(id);
    return std::make_shared<Handler>(id);
  }
  sevo::SevoValue container_deep_value(sevo::ContainerIdx idx) override {
    return state_.get_container_deep_value(idx);
  }

 private:
  sevo::SharedArena arena_;
  sevo::DocState& state_;
};

struct Doc {
  sevo::SharedArena arena;
  sevo::Configure config;
  sevo::OpLog oplog{arena.share(), config};
  sevo::DocState state{arena, config, std::make_shared<std::atomic<uint64_t>>(1), {}};
  std::shared_ptr<sevo::DocContext> context = std::make_shared<Context>(arena, state);
  Doc() { state.set_doc(context); }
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
  {
    Doc recording;
    recording.state.start_recording();
    if (recording.state.import_state(bytes, recording.oplog)) {
      (void)recording.state.take_events();
      (void)recording.state.get_deep_value_with_id();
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
  if (auto equal = sevo::check_state_equal(doc.state, again.state); !equal) {
    // Bodies that do not decode and unknown kinds have no comparable value
    // and fail alike on both sides; a difference of values must not occur.
    const std::string& text = equal.error().message();
    if (text.find("[self!=other]") != std::string::npos || text.find("is missing") != std::string::npos) {
      support::fatal("exported state compares differently: " + equal.error().message());
    }
  }
  return 0;
}
