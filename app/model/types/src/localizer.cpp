#include "morva/app/model/types/localizer.h"

namespace morva::app::model {

std::string_view localeIdentifier(AppLanguage language) {
  switch (language) {
    case AppLanguage::de: return "de_DE";
    case AppLanguage::en: return "en_US";
    case AppLanguage::es: return "es_ES";
    case AppLanguage::it: return "it_IT";
    case AppLanguage::fr: return "fr_FR";
  }
  return "de_DE";
}

std::string Localizer::formatTexts(std::string_view key, const std::vector<std::string>& values) const {
  const std::string text = string(key);
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%') {
      // "%@" takes the next value; "%N$@" takes value N (from 1).
      size_t j = i + 1;
      size_t index = next;
      bool numbered = false;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4) ++j;
      if (j > i + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') {
        index = static_cast<size_t>(std::stoi(text.substr(i + 1, j - i - 1)));
        numbered = true;
        j += 1;
      }
      if (j < text.size() && text[j] == '@' && (numbered || j == i + 1)) {
        if (numbered) {
          if (index >= 1 && index <= values.size()) out += values[index - 1];
        } else {
          if (index < values.size()) out += values[index];
          ++next;
        }
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace morva::app::model
