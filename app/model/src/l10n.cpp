#include "morva/app/model/l10n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "morva/app/model/user_defaults.h"

namespace morva::app::model {

namespace {
constexpr AppLanguage kAll[] = {AppLanguage::de, AppLanguage::en, AppLanguage::es, AppLanguage::it, AppLanguage::fr};
const QString kLanguageKey = QStringLiteral("morva.appLanguage");

std::optional<std::map<QString, QString>> read_table(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError err;
  QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  std::map<QString, QString> out;
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;  // not a table of strings
    out.emplace(it.key(), it.value().toString());
  }
  return out;
}
}  // namespace

QString language_code(AppLanguage l) {
  switch (l) {
    case AppLanguage::de: return QStringLiteral("de");
    case AppLanguage::en: return QStringLiteral("en");
    case AppLanguage::es: return QStringLiteral("es");
    case AppLanguage::it: return QStringLiteral("it");
    case AppLanguage::fr: return QStringLiteral("fr");
  }
  return QStringLiteral("de");
}

QString display_name(AppLanguage l) {
  switch (l) {
    case AppLanguage::de: return QStringLiteral("Deutsch");
    case AppLanguage::en: return QStringLiteral("English");
    case AppLanguage::es: return QStringLiteral("Español");
    case AppLanguage::it: return QStringLiteral("Italiano");
    case AppLanguage::fr: return QStringLiteral("Français");
  }
  return {};
}

std::optional<AppLanguage> language_from_code(const QString& code) {
  for (AppLanguage l : kAll) {
    if (language_code(l) == code) return l;
  }
  return std::nullopt;
}

L10n& L10n::shared() {
  static L10n instance;
  return instance;
}

void L10n::set_search_paths(QStringList folders) {
  std::lock_guard<std::mutex> g(mu_);
  folders_ = std::move(folders);
}

void L10n::attach(UserDefaults* defaults, const QStringList& preferred_languages) {
  std::lock_guard<std::mutex> g(mu_);
  defaults_ = defaults;
  std::optional<AppLanguage> stored;
  if (defaults) {
    if (auto code = defaults->string(kLanguageKey)) stored = language_from_code(*code);
  }
  language_ = stored.value_or(default_language(preferred_languages));
}

AppLanguage L10n::language() const {
  std::lock_guard<std::mutex> g(mu_);
  return language_;
}

void L10n::set_language(AppLanguage l) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (l == language_) return;
    language_ = l;
    if (defaults_) defaults_->set(kLanguageKey, language_code(l));
  }
  for (auto& fn : listeners_) fn();
}

void L10n::on_language_changed(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }

std::map<QString, QString> L10n::table(AppLanguage l) const {
  std::lock_guard<std::mutex> g(mu_);
  auto it = tables_.find(l);
  if (it != tables_.end()) return it->second;
  const QString name = QStringLiteral("l10n-") + language_code(l) + QStringLiteral(".json");
  std::map<QString, QString> found;
  QStringList places = folders_;
  places.push_back(QStringLiteral(":/morva/l10n"));
  for (const QString& folder : places) {
    if (auto t = read_table(folder + u'/' + name)) {
      found = std::move(*t);
      break;
    }
  }
  return tables_.emplace(l, std::move(found)).first->second;
}

QString L10n::string(const QString& key) const {
  AppLanguage l = language();
  auto t = table(l);
  if (auto it = t.find(key); it != t.end()) return it->second;
  if (l != AppLanguage::de) {
    auto base = table(AppLanguage::de);
    if (auto it = base.find(key); it != base.end()) return it->second;
  }
  return key;
}

QString L10n::format(const QString& key, const QStringList& args) const {
  QString text = string(key);
  static const QRegularExpression placeholder(QStringLiteral("%(?:([0-9]+)\\$)?@"));
  QString out;
  qsizetype pos = 0;
  int next = 0;
  auto it = placeholder.globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    out += text.mid(pos, m.capturedStart() - pos);
    int index = m.captured(1).isEmpty() ? next++ : m.captured(1).toInt() - 1;
    if (index >= 0 && index < args.size()) out += args[index];
    pos = m.capturedEnd();
  }
  out += text.mid(pos);
  return out;
}

AppLanguage L10n::default_language(const QStringList& preferred_languages) {
  for (const QString& id : preferred_languages) {
    QString code = id.section(u'-', 0, 0).toLower();
    if (auto l = language_from_code(code)) return *l;
  }
  return AppLanguage::en;
}

std::string L10n::string(std::string_view key) const {
  return string(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))).toStdString();
}

std::string L10n::format(std::string_view key, int64_t value) const {
  QString text = string(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  // The one integer placeholder of the record texts ("%d", "%lld", "%@").
  static const QRegularExpression placeholder(QStringLiteral("%(?:l{0,2}d|@)"));
  text.replace(placeholder, QString::number(value));
  return text.toStdString();
}

std::string L10n::formatText(std::string_view key, std::string_view value) const {
  QString text = string(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  // The one text placeholder of the record texts ("%@").
  text.replace(QStringLiteral("%@"), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  return text.toStdString();
}

QString tr_key(const QString& key) { return L10n::shared().string(key); }

}  // namespace morva::app::model
