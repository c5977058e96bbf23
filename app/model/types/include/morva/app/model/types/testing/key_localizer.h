#pragma once
// A localisation fake for tests: answers every key with the key itself and
// fills a placeholder as "key(n)".
#include <string>

#include "morva/app/model/types/localizer.h"

namespace morva::app::model::testing {

class KeyLocalizer : public Localizer {
 public:
  explicit KeyLocalizer(AppLanguage language = AppLanguage::en) : language_(language) {}
  AppLanguage language() const override { return language_; }
  std::string string(std::string_view key) const override { return std::string(key); }
  std::string format(std::string_view key, int64_t value) const override {
    return std::string(key) + "(" + std::to_string(value) + ")";
  }
  std::string formatText(std::string_view key, std::string_view value) const override {
    return std::string(key) + "(" + std::string(value) + ")";
  }
  // "key(a|b)": the bar keeps values that hold commas apart.
  std::string formatTexts(std::string_view key, const std::vector<std::string>& values) const override {
    std::string out = std::string(key) + "(";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "|" : "") + values[i];
    return out + ")";
  }
  void set_language(AppLanguage language) { language_ = language; }

 private:
  AppLanguage language_;
};

// Sets the process time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool had_old_ = false;
};

}  // namespace morva::app::model::testing
