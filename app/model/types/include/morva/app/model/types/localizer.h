#pragma once
// What the model records need of the localisation service: the interface
// language and the texts of localisation keys. The application's language
// tables implement it; tests use a fake that answers with the keys.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::model {

enum class AppLanguage { de, en, es, it, fr };

// The ICU locale of an interface language: "de_DE", "en_US", ...
std::string_view localeIdentifier(AppLanguage language);

class Localizer {
 public:
  virtual ~Localizer() = default;
  virtual AppLanguage language() const = 0;
  // The text of `key` in the current language; the key itself when the
  // table lacks it.
  virtual std::string string(std::string_view key) const = 0;
  // The text of `key` with its one integer placeholder filled in.
  virtual std::string format(std::string_view key, int64_t value) const = 0;
  // The text of `key` with its one text placeholder filled in.
  virtual std::string formatText(std::string_view key, std::string_view value) const = 0;
  // The text of `key` with its text placeholders ("%@" in order, or
  // "%1$@", "%2$@", ...) filled from `values`; a placeholder without a
  // value becomes empty.
  virtual std::string formatTexts(std::string_view key, const std::vector<std::string>& values) const;
};

}  // namespace morva::app::model
