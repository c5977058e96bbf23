#pragma once
// The update feed settings of a deployment. No updater exists on Linux: the
// settings are only validated, and the check-for-updates command stays
// disabled unless both are valid.
#include <QString>
#include <QUrl>

#include <optional>

namespace morva::app::model {

struct UpdateConfiguration {
  QUrl feed_url;       // https, with a host, without user name or password
  QString public_key;  // Base64 of exactly 32 bytes, trimmed
  friend bool operator==(const UpdateConfiguration&, const UpdateConfiguration&) = default;

  static std::optional<UpdateConfiguration> validated(const std::optional<QString>& feed_url,
                                                      const std::optional<QString>& public_key);
};

}  // namespace morva::app::model
