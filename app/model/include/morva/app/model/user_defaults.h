#pragma once
// The user defaults: a typed key-value store that keeps the type of every
// value (a JSON value: Boolean, number, text, array or object), so that a
// number stored stays a number and a text stays a text. Keys are the
// system's own ("morva.vault.path", "morva.session.selection.vault:" + a
// path) and may hold any character.
//
// Thread rule: main thread only.
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class QSettings;

namespace morva::app::model {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<QJsonValue> value(const QString& key) const = 0;
  virtual void set(const QString& key, const QJsonValue& value) = 0;
  virtual void remove(const QString& key) = 0;
  virtual QStringList keys() const = 0;

  // Typed reads: a value of another type counts as absent.
  std::optional<QString> string(const QString& key) const;
  std::optional<bool> boolean(const QString& key) const;
  std::optional<double> number(const QString& key) const;
};

// Kept in memory only (tests, and a process whose settings cannot be read).
class MemoryDefaults final : public UserDefaults {
 public:
  std::optional<QJsonValue> value(const QString& key) const override;
  void set(const QString& key, const QJsonValue& value) override;
  void remove(const QString& key) override;
  QStringList keys() const override;

 private:
  std::map<QString, QJsonValue> values_;
};

// Stored through QSettings in the user's configuration folder. Each value is
// kept as its JSON text, so its type survives the INI file; keys are escaped
// because QSettings reads "/" and "\" as group separators.
class SettingsDefaults final : public UserDefaults {
 public:
  // `file` empty: the default location of the organisation and application.
  explicit SettingsDefaults(const QString& file = {});
  ~SettingsDefaults() override;

  std::optional<QJsonValue> value(const QString& key) const override;
  void set(const QString& key, const QJsonValue& value) override;
  void remove(const QString& key) override;
  QStringList keys() const override;
  void sync();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace morva::app::model
