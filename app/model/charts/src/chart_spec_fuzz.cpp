// Chart states arrive in page bodies written by collaborators: any text must
// decode to a chart state or to nothing, and a decoded one must encode and
// decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/app/model/charts/chart_spec.h"

using namespace morva::app::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto spec = decodeChartSpecJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!spec) return 0;
  std::string text = encodeChartSpecJSON(*spec);
  if (text == "{}") return 0;
  auto again = decodeChartSpecJSON(text);
  if (!again || !(*again == *spec)) std::abort();
  if (encodeChartSpecJSON(*again) != text) std::abort();
  return 0;
}
