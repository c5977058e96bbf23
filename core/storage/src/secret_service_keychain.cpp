// The desktop keychain: generic-password items of the freedesktop Secret
// Service, reached through libsecret, identified by service and account.
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "morva/crypto/keychain.h"

namespace morva::crypto {
namespace {

using error::Error;

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "app.morva.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

Error take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown Secret Service failure";
  if (err) g_error_free(err);
  return Error::keyring(std::move(text));
}

class SecretServiceKeychain final : public KeychainBackend {
 public:
  Result<std::optional<std::string>> load(std::string_view service,
                                          std::string_view account) override {
    std::string s(service), a(account);
    GError* err = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &err, "service", s.c_str(),
                                               "account", a.c_str(), nullptr);
    if (err) return support::fail(take_error(err));
    if (!value) return std::optional<std::string>();
    std::optional<std::string> out(value);
    secret_password_free(value);
    return out;
  }

  Result<void> store(std::string_view service, std::string_view account,
                     std::string_view value) override {
    std::string s(service), a(account), v(value);
    std::string label = s + " " + a;
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             v.c_str(), nullptr, &err, "service", s.c_str(),
                                             "account", a.c_str(), nullptr);
    support::secure_zero(v);
    if (err || !ok) return support::fail(take_error(err));
    return {};
  }

  Result<void> remove(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* err = nullptr;
    secret_password_clear_sync(schema(), nullptr, &err, "service", s.c_str(), "account",
                               a.c_str(), nullptr);
    if (err) return support::fail(take_error(err));
    return {};
  }
};

}  // namespace

std::shared_ptr<KeychainBackend> make_system_keychain() {
  // Without a session bus there is nobody to ask; probing would make GLib
  // try to launch one.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return std::make_shared<DisabledKeychain>();
  auto candidate = std::make_shared<SecretServiceKeychain>();
  auto probe = candidate->load("app.morva.probe", "probe");
  if (!probe) return std::make_shared<DisabledKeychain>();
  return candidate;
}

}  // namespace morva::crypto
