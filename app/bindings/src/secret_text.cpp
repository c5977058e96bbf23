#include "morva/app/bindings/secret_text.h"

#include "support/bytes.h"

namespace morva::app::bindings {

SecretText SecretText::take(std::string& text) {
  SecretText s(text);
  support::secure_zero(text);
  text.clear();
  return s;
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretText::wipe() {
  // The whole allocation, not only the bytes in use: a shrunk text leaves
  // its old tail behind.
  support::secure_zero(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

}  // namespace morva::app::bindings
