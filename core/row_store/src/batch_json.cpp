#include "morva/row_store/batch_json.h"

namespace morva::row_store {

namespace json = support::json;

const json::NameEnum<RowValueKind>& json_descriptor(std::type_identity<RowValueKind>) {
  static const json::NameEnum<RowValueKind> d(
      "RowValueKind", {{"null", RowValueKind::Null},
                       {"integer", RowValueKind::Integer},
                       {"real", RowValueKind::Real},
                       {"text", RowValueKind::Text},
                       {"boolean", RowValueKind::Boolean},
                       {"json", RowValueKind::Json}});
  return d;
}

const json::Record<FieldStamp>& json_descriptor(std::type_identity<FieldStamp>) {
  static const json::Record<FieldStamp> d(json::struct_name("FieldStamp"), json::kLenient,
                                          {json::required<&FieldStamp::hlc>("hlc"),
                                           json::required<&FieldStamp::actor_pub>("actorPub"),
                                           json::required<&FieldStamp::op_id>("opId")});
  return d;
}

const json::Record<RowValue>& json_descriptor(std::type_identity<RowValue>) {
  static const json::Record<RowValue> d(json::struct_name("RowValue"), json::kLenient,
                                        {json::required<&RowValue::kind>("kind"),
                                         json::optional<&RowValue::value>("value")});
  return d;
}

const json::Record<RowFieldChange>& json_descriptor(std::type_identity<RowFieldChange>) {
  static const json::Record<RowFieldChange> d(json::struct_name("RowFieldChange"), json::kLenient,
                                              {json::required<&RowFieldChange::field_id>("fieldId"),
                                               json::required<&RowFieldChange::value>("value"),
                                               json::required<&RowFieldChange::stamp>("stamp")});
  return d;
}

const json::Record<RowDeletionChange>& json_descriptor(std::type_identity<RowDeletionChange>) {
  static const json::Record<RowDeletionChange> d(json::struct_name("RowDeletionChange"), json::kLenient,
                                                 {json::required<&RowDeletionChange::deleted>("deleted"),
                                                  json::required<&RowDeletionChange::stamp>("stamp")});
  return d;
}

const json::Record<RowChange>& json_descriptor(std::type_identity<RowChange>) {
  static const json::Record<RowChange> d(json::struct_name("RowChange"), json::kLenient,
                                         {json::required<&RowChange::row_id>("rowId"),
                                          json::required<&RowChange::fields>("fields"),
                                          json::optional<&RowChange::deletion>("deletion")});
  return d;
}

const json::Record<RowOpBatch>& json_descriptor(std::type_identity<RowOpBatch>) {
  static const json::Record<RowOpBatch> d(json::struct_name("RowOpBatch"), json::kLenient,
                                          {json::required<&RowOpBatch::version>("version"),
                                           json::required<&RowOpBatch::op_id>("opId"),
                                           json::required<&RowOpBatch::database_id>("databaseId"),
                                           json::required<&RowOpBatch::schema_revision>("schemaRevision"),
                                           json::required<&RowOpBatch::actor_pub>("actorPub"),
                                           json::required<&RowOpBatch::hlc>("hlc"),
                                           json::required<&RowOpBatch::changes>("changes")});
  return d;
}

std::string batch_to_json(const RowOpBatch& batch) { return json::write_text(batch); }

Result<RowOpBatch> batch_from_json(std::string_view text) {
  auto r = json::read_text<RowOpBatch>(text, json::kSyncRecords);
  if (!r) return support::fail(RowStoreError(RowStoreError::Kind::Serialization, r.error().text()));
  return std::move(*r);
}

std::string deletion_to_json(const RowDeletionChange& deletion) { return json::write_text(deletion); }

Result<RowDeletionChange> deletion_from_json(std::string_view text) {
  auto r = json::read_text<RowDeletionChange>(text, json::kSyncRecords);
  if (!r) return support::fail(RowStoreError(RowStoreError::Kind::Serialization, r.error().text()));
  return std::move(*r);
}

}  // namespace morva::row_store
