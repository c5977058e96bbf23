#pragma once
// Relay replies of the notebook key roll.
#include <cstdint>
#include <optional>
#include <string>

#include "morva/codecs/sync/json_io.h"

namespace morva::relay {

// This device's entry of a notebook's key roll: the notebook key sealed to
// its exchange key (none when the roll has no entry for it) and the epoch.
struct KeyRollReply {
  std::optional<std::string> sealed;
  int64_t epoch = 0;
  friend bool operator==(const KeyRollReply&, const KeyRollReply&) = default;
};
inline const codecs::json::Record<KeyRollReply>& json_descriptor(std::type_identity<KeyRollReply>) {
  static const codecs::json::Record<KeyRollReply> d(
      codecs::json::struct_name("KeyRollReply"), codecs::json::kLenient,
      {codecs::json::optional<&KeyRollReply::sealed>("sealed"), codecs::json::required<&KeyRollReply::epoch>("epoch")});
  return d;
}

}  // namespace morva::relay
