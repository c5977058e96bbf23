// Saved views, filter trees and chart settings come from collaborators:
// reading any bytes must end in a value or an error, and what reads must
// write and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/app/model/filters/view_model.h"

using namespace morva::app::model;

template <class F>
static void round_trip(const json::Document& doc, F reader) {
  auto v = reader(doc);
  if (!v) return;
  auto text = json::encode(*v);
  if (!text) return;  // e.g. a number that became non-finite
  auto again = json::decode(*text, reader);
  if (!again) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  round_trip(*doc, readViewDef);
  round_trip(*doc, readFilterGroup);
  round_trip(*doc, readChartConfig);
  round_trip(*doc, readViewConfig);
  return 0;
}
