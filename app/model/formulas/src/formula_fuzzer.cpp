// Formula texts come from collaborators: any text must evaluate to a value
// or an error value without crashing or exhausting the stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/app/model/formulas/formula.h"
#include "morva/app/model/types/testing/key_localizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const morva::app::model::testing::KeyLocalizer l10n(morva::app::model::AppLanguage::de);
  static const morva::app::model::FormulaEvaluator evaluator(l10n, [] { return std::time_t{1700000000}; });
  auto result = evaluator.evaluate(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result) (void)morva::app::model::formulaText(*result);
  return 0;
}
