#include "morva/error/error.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morva::error {
namespace {

TEST(Error, TextFormsAndInterfaceClass) {
  struct Case {
    Error error;
    const char* text;
    bool state;
  };
  const Case cases[] = {
      {Error::vault_locked(), "vault locked", true},
      {Error::vault_already_initialized(), "vault already initialized", true},
      {Error::vault_not_initialized(), "vault not initialized", true},
      {Error::wrong_passphrase(), "wrong passphrase", true},
      {Error::db("no such table: x", 1), "database error: no such table: x", false},
      {Error::serialization("unexpected end"), "serialization error: unexpected end", false},
      {Error::crypto("bad tag"), "encryption error: bad tag", false},
      {Error::crypto(""), "encryption error: ", false},
      {Error::keyring("locked collection"), "keychain error: locked collection", false},
      {Error::base64("invalid symbol"), "base64 decode error: invalid symbol", false},
      {Error::not_found(), "not found", true},
      {Error::relay("timeout"), "relay error: timeout", false},
      {Error::io("No such file or directory", 2), "io error: No such file or directory", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.is_state(), c.state) << c.text;
    std::ostringstream os;
    os << c.error;
    EXPECT_EQ(os.str(), c.text);
    Error copy = c.error;
    EXPECT_EQ(std::move(copy).into_text(), c.text);
  }
}

TEST(Error, KeepsCauseCodes) {
  EXPECT_EQ(Error::db("busy", 5).code(), 5);
  EXPECT_EQ(Error::io("denied", 13).code(), 13);
  EXPECT_EQ(Error::crypto("x").code(), 0);
  EXPECT_EQ(Error::relay("m").detail(), "m");
}

}  // namespace
}  // namespace morva::error
