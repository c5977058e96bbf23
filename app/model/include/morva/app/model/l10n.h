#pragma once
// The interface language and its texts. Every interface text is a key
// ("content.vault.unlock"); the text comes from the current language's
// table, else from the German base table, else the key itself is shown.
// Tables are the resources "l10n-<code>.json": one flat JSON object of
// strings, loaded once per language on first use.
//
// Thread rule: string() and table() may be called from any thread; the
// language is changed on the main thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "morva/app/model/types/localizer.h"

namespace morva::app::model {

class UserDefaults;

QString language_code(AppLanguage l);
QString display_name(AppLanguage l);
std::optional<AppLanguage> language_from_code(const QString& code);

class L10n final : public Localizer {
 public:
  static L10n& shared();

  // Folders searched for the tables, in order; the embedded resources
  // (":/morva/l10n") come last. Set before the first lookup.
  void set_search_paths(QStringList folders);
  // Reads "morva.appLanguage" and keeps `defaults` to store later changes.
  void attach(UserDefaults* defaults, const QStringList& preferred_languages);

  AppLanguage language() const override;
  // The Localizer view for the model records (UTF-8 texts).
  std::string string(std::string_view key) const override;
  std::string format(std::string_view key, int64_t value) const override;
  std::string formatText(std::string_view key, std::string_view value) const override;
  // Stores a different language under "morva.appLanguage" and tells the
  // listeners; the same language again changes nothing.
  void set_language(AppLanguage l);
  // Called after every change of the language.
  void on_language_changed(std::function<void()> fn);

  QString string(const QString& key) const;
  // The text of `key` with "%@" (or "%1$@", "%2$@", ...) replaced by the
  // arguments in order.
  QString format(const QString& key, const QStringList& args) const;
  std::map<QString, QString> table(AppLanguage l) const;

  // The language of a fresh installation: the first preferred language
  // (its part before "-", lower-cased) that is one of the five, else English.
  static AppLanguage default_language(const QStringList& preferred_languages);

 private:
  mutable std::mutex mu_;
  QStringList folders_;                                            // guarded by mu_
  mutable std::map<AppLanguage, std::map<QString, QString>> tables_;  // guarded by mu_
  AppLanguage language_ = AppLanguage::de;                         // guarded by mu_
  UserDefaults* defaults_ = nullptr;
  std::vector<std::function<void()>> listeners_;
};

// Shorthand for L10n::shared().string(key).
QString tr_key(const QString& key);

}  // namespace morva::app::model
