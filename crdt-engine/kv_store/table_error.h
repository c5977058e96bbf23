#pragma once
// Faults of the sorted-table reader. Their display texts are the engine's
// decode-error texts, which is what a store's import hands back to callers.
#include <string>

namespace sevo {

struct TableError {
  enum class Kind {
    kDecode,            // malformed bytes; `message` says what
    kChecksumMismatch,  // a block or the meta section does not match its checksum
  };
  Kind kind = Kind::kDecode;
  std::string message;

  static TableError decode(std::string msg) { return {Kind::kDecode, std::move(msg)}; }
  static TableError checksum_mismatch() { return {Kind::kChecksumMismatch, {}}; }

  std::string display() const {
    if (kind == Kind::kChecksumMismatch) return "Decode error: Checksum mismatch. The data is corrupted.";
    return "Decode error: (" + message + ")";
  }
  friend bool operator==(const TableError&, const TableError&) = default;
};

}  // namespace sevo
