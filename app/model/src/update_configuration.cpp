#include "morva/app/model/update_configuration.h"

#include <QByteArray>

namespace morva::app::model {

std::optional<UpdateConfiguration> UpdateConfiguration::validated(const std::optional<QString>& feed_url,
                                                                  const std::optional<QString>& public_key) {
  if (!feed_url) return std::nullopt;
  QUrl url(feed_url->trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty() || url.scheme().isEmpty()) return std::nullopt;
  if (url.scheme().toLower() != QStringLiteral("https")) return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return std::nullopt;
  if (!public_key) return std::nullopt;
  QString key = public_key->trimmed();
  auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || key.toLatin1() != key.toUtf8() || decoded.decoded.size() != 32) return std::nullopt;
  return UpdateConfiguration{url, key};
}

}  // namespace morva::app::model
