#include "morva/codecs/body/structural_history.h"

#include "morva/codecs/body/conventions.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kStrict;
using json::optional;
using json::required;
using json::struct_name;

const json::Record<SevoStructuralHistorySwap>& json_descriptor(std::type_identity<SevoStructuralHistorySwap>) {
  using T = SevoStructuralHistorySwap;
  static const json::Record<T> d(struct_name("SevoStructuralHistorySwap"), kStrict,
                                 {optional<&T::parent>("parent"), required<&T::index>("index"),
                                  required<&T::expected>("expected"), required<&T::restore>("restore")});
  return d;
}

const json::Record<SevoStructuralHistoryOwnerClones>& json_descriptor(
    std::type_identity<SevoStructuralHistoryOwnerClones>) {
  using T = SevoStructuralHistoryOwnerClones;
  static const json::Record<T> d(struct_name("SevoStructuralHistoryOwnerClones"), kStrict,
                                 {defaulted<&T::clones>("clones").omitted_when_empty(),
                                  defaulted<&T::remaps>("remaps").omitted_when_empty()});
  return d;
}

const json::Record<SevoStructuralHistoryPayload>& json_descriptor(
    std::type_identity<SevoStructuralHistoryPayload>) {
  using T = SevoStructuralHistoryPayload;
  static const json::Record<T> d(
      struct_name("SevoStructuralHistoryPayload"), kStrict,
      {required<&T::version>("version"), required<&T::capabilityId>("capabilityId"),
       optional<&T::coalescingTextHandle>("coalescingTextHandle").omitted_when_empty(),
       required<&T::index>("index"), optional<&T::expectedBefore>("expectedBefore"),
       optional<&T::expectedAfter>("expectedAfter"), required<&T::expected>("expected"),
       required<&T::restore>("restore"), defaulted<&T::swaps>("swaps").omitted_when_empty(),
       defaulted<&T::oppositeSwaps>("oppositeSwaps").omitted_when_empty(),
       optional<&T::selection>("selection").omitted_when_empty(),
       optional<&T::oppositeSelection>("oppositeSelection").omitted_when_empty(),
       defaulted<&T::externalOwnerClones>("externalOwnerClones").omitted_when_empty(),
       defaulted<&T::oppositeExternalOwnerClones>("oppositeExternalOwnerClones").omitted_when_empty()});
  return d;
}

json::Result<SevoStructuralHistoryPayload> read_structural_history_payload(support::ByteView bytes) {
  return read_body_bytes<SevoStructuralHistoryPayload>(bytes);
}

std::string write_structural_history_payload(const SevoStructuralHistoryPayload& payload) {
  return write_body_text(payload);
}

}  // namespace morva::codecs::body
