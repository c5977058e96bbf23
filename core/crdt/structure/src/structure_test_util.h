#pragma once
// Small helpers shared by the structure document tests.
#include <gtest/gtest.h>

#include <string_view>

#include "morva/crdt/structure_json.h"

namespace morva::crdt::testing {

// Parses JSON text the way records arrive; a bad fixture fails the test.
inline Json parse(std::string_view text) {
  auto doc = support::json::parse_document(text, support::json::kSyncRecords);
  EXPECT_TRUE(doc) << text;
  return doc ? *doc : Json();
}

}  // namespace morva::crdt::testing
