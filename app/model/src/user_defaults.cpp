#include "morva/app/model/user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace morva::app::model {

std::optional<QString> UserDefaults::string(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->toBool();
}

std::optional<double> UserDefaults::number(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isDouble()) return std::nullopt;
  return v->toDouble();
}

std::optional<QJsonValue> MemoryDefaults::value(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemoryDefaults::set(const QString& key, const QJsonValue& value) { values_[key] = value; }
void MemoryDefaults::remove(const QString& key) { values_.erase(key); }

QStringList MemoryDefaults::keys() const {
  QStringList out;
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

namespace {

QString escape_key(const QString& key) {
  QString out;
  for (QChar c : key) {
    if (c == u'%') {
      out += QStringLiteral("%25");
    } else if (c == u'/') {
      out += QStringLiteral("%2F");
    } else if (c == u'\\') {
      out += QStringLiteral("%5C");
    } else {
      out += c;
    }
  }
  return out;
}

QString unescape_key(const QString& key) {
  QString out;
  for (qsizetype i = 0; i < key.size(); ++i) {
    if (key[i] == u'%' && i + 2 < key.size()) {
      QString code = key.mid(i + 1, 2);
      if (code == QStringLiteral("25")) {
        out += u'%';
      } else if (code == QStringLiteral("2F")) {
        out += u'/';
      } else if (code == QStringLiteral("5C")) {
        out += u'\\';
      } else {
        out += key[i];
        continue;
      }
      i += 2;
    } else {
      out += key[i];
    }
  }
  return out;
}

}  // namespace

SettingsDefaults::SettingsDefaults(const QString& file)
    : settings_(file.isEmpty() ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                             QStringLiteral("Ardune"), QStringLiteral("morva"))
                               : std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

SettingsDefaults::~SettingsDefaults() = default;

std::optional<QJsonValue> SettingsDefaults::value(const QString& key) const {
  QVariant raw = settings_->value(escape_key(key));
  if (!raw.isValid()) return std::nullopt;
  // Wrapped in an array so that scalars are valid JSON documents too.
  QJsonDocument doc = QJsonDocument::fromJson(raw.toString().toUtf8());
  if (!doc.isArray() || doc.array().size() != 1) return std::nullopt;
  return doc.array().at(0);
}

void SettingsDefaults::set(const QString& key, const QJsonValue& value) {
  QJsonArray wrapped{value};
  settings_->setValue(escape_key(key), QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact)));
}

void SettingsDefaults::remove(const QString& key) { settings_->remove(escape_key(key)); }

QStringList SettingsDefaults::keys() const {
  QStringList out;
  for (const QString& k : settings_->allKeys()) out.push_back(unescape_key(k));
  return out;
}

void SettingsDefaults::sync() { settings_->sync(); }

}  // namespace morva::app::model
