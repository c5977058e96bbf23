#pragma once
// Row batches as the outbox stores them and row envelopes carry them: the
// sync codecs' JSON form, with a failed read reported as the row store's
// serialization error.
#include <string>
#include <string_view>

#include "morva/row_store/error.h"
#include "morva/row_store/types.h"

namespace morva::row_store {

std::string batch_to_json(const RowOpBatch& batch);
// Serialization error with the reader's message on any failure.
Result<RowOpBatch> batch_from_json(std::string_view text);

std::string deletion_to_json(const RowDeletionChange& deletion);
Result<RowDeletionChange> deletion_from_json(std::string_view text);

}  // namespace morva::row_store
