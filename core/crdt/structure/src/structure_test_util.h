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

#include "morva/crdt/structure_doc.h"

namespace morva::crdt::testing {

// The stored record map of `id` as compact JSON text, "<none>" when absent.
inline std::string stored(const StructureDoc& doc, RootMap kind, std::string_view id) {
  auto record = record_map(doc.root(kind), id);
  if (!record) return "<none>";
  return support::json::to_text(sevo_value_to_json(record->get_deep_value()));
}

// Operations committed so far, after committing what is pending.
inline uint64_t committed_ops(StructureDoc& doc) {
  doc.commit(kOriginLocal);
  return doc.doc().len_ops();
}

}  // namespace morva::crdt::testing
