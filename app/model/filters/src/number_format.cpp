#include "morva/app/model/filters/number_format.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace morva::app::model {

std::string formatDecimal(double value, int fractionDigits, bool grouping, AppLanguage language) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<icu::NumberFormat>> cache;
  std::string locale(localeIdentifier(language));
  std::string key = locale + "|" + std::to_string(fractionDigits) + "|" + (grouping ? "true" : "false");
  std::lock_guard lock(mu);
  auto it = cache.find(key);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !f) return std::to_string(value);
    f->setMinimumFractionDigits(0);
    f->setMaximumFractionDigits(std::clamp(fractionDigits, 0, 340));
    f->setGroupingUsed(grouping);
    it = cache.emplace(key, std::move(f)).first;
  }
  icu::UnicodeString out;
  it->second->format(value, out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace morva::app::model
