#include "morva/row_store/batch_json.h"

#include "morva/codecs/sync/json_io.h"

namespace morva::row_store {

namespace {

template <class T>
Result<T> read_record(std::string_view text) {
  auto r = codecs::from_json<T>(text);
  if (!r) return support::fail(RowStoreError(RowStoreError::Kind::Serialization, r.error().text()));
  return std::move(*r);
}

}  // namespace

std::string batch_to_json(const RowOpBatch& batch) { return codecs::to_json(batch); }

Result<RowOpBatch> batch_from_json(std::string_view text) { return read_record<RowOpBatch>(text); }

std::string deletion_to_json(const RowDeletionChange& deletion) { return codecs::to_json(deletion); }

Result<RowDeletionChange> deletion_from_json(std::string_view text) { return read_record<RowDeletionChange>(text); }

}  // namespace morva::row_store
