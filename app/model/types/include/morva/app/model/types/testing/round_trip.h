#pragma once
// For fuzz targets: a record that reads from `doc` must write and read back.
#include <cstdlib>

#include "morva/app/model/types/json_io.h"

namespace morva::app::model::testing {

template <class F>
void requireRoundTrip(const json::Document& doc, F reader) {
  auto v = reader(doc);
  if (!v) return;
  auto text = json::encode(*v);
  if (!text) return;  // e.g. a number that cannot be written
  if (!json::decode(*text, reader)) std::abort();
}

}  // namespace morva::app::model::testing
