// Feeds untrusted bytes to every state snapshot reader of this folder. The
// first byte picks the kind; a state that decodes must encode to bytes that
// decode again.
#include <cstddef>
#include <cstdint>

#include "sevo/containers/counter_state.h"
#include "sevo/containers/list_state.h"
#include "sevo/containers/map_state.h"
#include "sevo/containers/movable_list_state.h"
#include "sevo/containers/tree_state.h"
#include "support/fatal.h"

namespace {

using sevo::ContainerIdx;

template <class State>
void check_value_and_state(support::ByteView bytes) {
  auto v = State::decode_value(bytes);
  if (!v) return;
  auto s = State::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
  if (!s) return;
  support::Bytes again;
  s->encode_snapshot(again);
  auto v2 = State::decode_value(again);
  if (!v2) support::fatal("a decoded state wrote a value part it cannot read");
  auto s2 = State::decode_snapshot_fast(ContainerIdx{}, v2->first, v2->second);
  if (!s2) support::fatal("a decoded state wrote bytes it cannot read: " + s2.error().message());
  (void)s->get_value();
}

void check_tree(support::ByteView bytes) {
  auto s = sevo::TreeState::decode_snapshot_fast(ContainerIdx{}, bytes, 1);
  if (!s) return;
  support::Bytes again;
  s->encode_snapshot(again);
  auto s2 = sevo::TreeState::decode_snapshot_fast(ContainerIdx{}, again, 1);
  if (!s2) support::fatal("a decoded tree wrote bytes it cannot read: " + s2.error().message());
  (void)s->get_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  support::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: check_value_and_state<sevo::ListState>(bytes); break;
    case 1: check_value_and_state<sevo::MovableListState>(bytes); break;
    case 2: check_value_and_state<sevo::MapState>(bytes); break;
    case 3: check_tree(bytes); break;
    case 4: check_value_and_state<sevo::CounterState>(bytes); break;
  }
  return 0;
}
