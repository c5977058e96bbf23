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

}  // namespace morva::app::model
