#pragma once
// Text that must not outlive its use: content keys, room tokens, the vault
// key, pairing codes, invite links and passphrases as they cross the call
// interface. Its memory is overwritten whenever it is released, and it has
// no stream operator, so it cannot end up in a log line by accident.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::bindings {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : bytes_(text.begin(), text.end()) {}
  // Takes the text over and wipes the string it came from.
  static SecretText take(std::string& text);
  SecretText(const SecretText& other) : bytes_(other.bytes_) {}
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { wipe(); }

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Overwrites and empties the text.
  void wipe();

  friend bool operator==(const SecretText& a, const SecretText& b) { return a.view() == b.view(); }

 private:
  std::vector<char> bytes_;
};

}  // namespace morva::app::bindings
