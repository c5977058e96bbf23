// Saved views, filter trees and chart settings come from collaborators:
// reading any bytes must end in a value or an error, and what reads must
// write and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/app/model/filters/view_model.h"
#include "morva/app/model/types/testing/round_trip.h"

using namespace morva::app::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  testing::requireRoundTrip(*doc, readViewDef);
  testing::requireRoundTrip(*doc, readFilterGroup);
  testing::requireRoundTrip(*doc, readChartConfig);
  testing::requireRoundTrip(*doc, readViewConfig);
  return 0;
}
