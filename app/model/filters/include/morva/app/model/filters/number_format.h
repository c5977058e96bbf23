#pragma once
// Numbers of cells, footers and rollups in the interface language. One ICU
// decimal formatter per (locale, fraction digits, grouping) is created per
// process and reused; formatting runs under the cache's lock because ICU
// formatters are not safe to share between threads.
#include <string>

#include "morva/app/model/types/localizer.h"

namespace morva::app::model {

// At most `fractionDigits` fraction digits (no trailing zeros), with or
// without grouping separators.
std::string formatDecimal(double value, int fractionDigits, bool grouping, AppLanguage language);

}  // namespace morva::app::model
