// Appends outside bytes as a delta to a stored envelope under a tight
// policy, or reopens them as a stored snapshot. A refused append must leave
// the envelope exactly as it was; an accepted one must leave an envelope
// that validates and reopens.
#include <cstddef>
#include <cstdint>

#include "morva/crdt/page_envelope.h"
#include "support/encoding.h"
#include "support/fatal.h"

namespace {

using morva::sevo_persistence::SevoPageEnvelope;

SevoPageEnvelope base() {
  // A fixed peer, so that corpus deltas can continue this history.
  sevo::SevoDoc doc = *sevo::SevoDoc::with_peer(1);
  (void)doc.get_text("body")->insert_utf8(0, "stored");
  doc.commit();
  return *SevoPageEnvelope::from_doc("page-1", doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  support::ByteView rest(data + 1, size - 1);
  static const SevoPageEnvelope stored = base();
  if (data[0] % 2 == 0) {
    SevoPageEnvelope e = stored;
    auto out = e.append_delta_with_policy(rest, {2, 64});
    if (!out) {
      support::check(e == stored, "a refused append changed the envelope");
    } else {
      support::check(e.validate().has_value(), "an accepted append left an invalid envelope");
      support::check(e.reopen().has_value(), "an accepted append left an envelope that does not reopen");
    }
  } else {
    SevoPageEnvelope e = stored;
    e.snapshot = support::base64_encode(rest);
    e.refresh_checksum();
    (void)e.reopen();
  }
  return 0;
}
