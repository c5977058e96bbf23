#pragma once
// The engine's common identifiers and errors as this area uses them.
// TEMPORARY: the shared common-types library is still being written; this
// header holds the few definitions the op log needs until it lands, and is
// then reduced to includes of the real headers.
#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace sevo {

using PeerID = uint64_t;
using Counter = int32_t;
using Lamport = uint32_t;

struct ID {
  PeerID peer = 0;
  Counter counter = 0;
  friend bool operator==(const ID&, const ID&) = default;
  friend auto operator<=>(const ID&, const ID&) = default;
};

struct CounterSpan {
  Counter start = 0;
  Counter end = 0;
  friend bool operator==(const CounterSpan&, const CounterSpan&) = default;
};

struct IdSpan {
  PeerID peer = 0;
  CounterSpan counter;
  friend bool operator==(const IdSpan&, const IdSpan&) = default;
};

struct SevoError {
  enum class Kind { kDecodeVersionVectorError, kDecodeError, kImportUpdatesThatDependsOnOutdatedVersion };
  Kind kind;
  std::string text;
  static SevoError decode_version_vector_error() { return {Kind::kDecodeVersionVectorError, {}}; }
  static SevoError decode_error(std::string t) { return {Kind::kDecodeError, std::move(t)}; }
  std::string message() const {
    switch (kind) {
      case Kind::kDecodeVersionVectorError:
        return "Decode error: Version vector error. Please provide correct version.";
      case Kind::kDecodeError:
        return "Decode error: (" + text + ")";
      case Kind::kImportUpdatesThatDependsOnOutdatedVersion:
        return "Import Failed: The dependencies of the importing updates are not included in the shallow "
               "history of the doc.";
    }
    return {};
  }
};

}  // namespace sevo

template <>
struct std::hash<sevo::ID> {
  size_t operator()(const sevo::ID& id) const noexcept {
    uint64_t h = id.peer * 0x517cc1b727220a95ULL;
    h = ((h << 5) | (h >> 59)) ^ static_cast<uint32_t>(id.counter);
    return static_cast<size_t>(h * 0x517cc1b727220a95ULL);
  }
};
