// Formula texts come from collaborators: any text must evaluate to a value
// or an error value without crashing or exhausting the stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/app/model/formulas/formula.h"

namespace {

class EchoLocalizer : public morva::app::model::Localizer {
 public:
  morva::app::model::AppLanguage language() const override { return morva::app::model::AppLanguage::de; }
  std::string string(std::string_view key) const override { return std::string(key); }
  std::string format(std::string_view key, int64_t) const override { return std::string(key); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const EchoLocalizer l10n;
  static const morva::app::model::FormulaEvaluator evaluator(l10n, [] { return std::time_t{1700000000}; });
  auto result = evaluator.evaluate(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result) (void)morva::app::model::formulaText(*result);
  return 0;
}
