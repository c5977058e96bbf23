#pragma once
// The compact JSON forms of row batches: outbox payloads and the plaintext
// of row envelopes. Keys are written in a fixed order; a missing or
// repeated key is refused when read.
#include <string>
#include <string_view>
#include <type_traits>

#include "morva/row_store/error.h"
#include "morva/row_store/types.h"
#include "support/json/json.h"

namespace morva::row_store {

const support::json::Record<FieldStamp>& json_descriptor(std::type_identity<FieldStamp>);
const support::json::Record<RowValue>& json_descriptor(std::type_identity<RowValue>);
const support::json::Record<RowFieldChange>& json_descriptor(std::type_identity<RowFieldChange>);
const support::json::Record<RowDeletionChange>& json_descriptor(std::type_identity<RowDeletionChange>);
const support::json::Record<RowChange>& json_descriptor(std::type_identity<RowChange>);
const support::json::Record<RowOpBatch>& json_descriptor(std::type_identity<RowOpBatch>);
const support::json::NameEnum<RowValueKind>& json_descriptor(std::type_identity<RowValueKind>);

std::string batch_to_json(const RowOpBatch& batch);
// Serialization error with the reader's message on any failure.
Result<RowOpBatch> batch_from_json(std::string_view text);

std::string deletion_to_json(const RowDeletionChange& deletion);
Result<RowDeletionChange> deletion_from_json(std::string_view text);

}  // namespace morva::row_store
