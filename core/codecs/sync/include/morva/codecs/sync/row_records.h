#pragma once
// Records of database rows as they cross the outbox, the database-row room,
// row windows, snapshots and filter requests.
//
// Every record declares its members once, in the order the writer emits
// them and the array form takes them. Readers check the JSON form only:
// whether a batch, a value text or a filter makes sense is decided by the
// row store and the window service after reading.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// Kind of a typed cell value; the value itself always travels as text.
enum class RowValueKind : uint8_t { kNull, kInteger, kReal, kText, kBoolean, kJson };
inline const json::NameEnum<RowValueKind>& json_descriptor(std::type_identity<RowValueKind>) {
  static const json::NameEnum<RowValueKind> d(
      "RowValueKind", {{"null", RowValueKind::kNull},
                       {"integer", RowValueKind::kInteger},
                       {"real", RowValueKind::kReal},
                       {"text", RowValueKind::kText},
                       {"boolean", RowValueKind::kBoolean},
                       {"json", RowValueKind::kJson}});
  return d;
}

// One typed cell value. An absent value differs from an empty text.
struct RowValue {
  RowValueKind kind = RowValueKind::kNull;
  std::optional<std::string> value;
  friend bool operator==(const RowValue&, const RowValue&) = default;
};
inline const json::Record<RowValue>& json_descriptor(std::type_identity<RowValue>) {
  static const json::Record<RowValue> d(json::struct_name("RowValue"), json::kLenient,
                                         {json::required<&RowValue::kind>("kind"),
                                          json::optional<&RowValue::value>("value")});
  return d;
}

// The stamp of one field or deletion write.
struct FieldStamp {
  uint64_t hlc = 0;
  std::string actorPub;
  std::string opId;
  friend bool operator==(const FieldStamp&, const FieldStamp&) = default;
};
inline const json::Record<FieldStamp>& json_descriptor(std::type_identity<FieldStamp>) {
  static const json::Record<FieldStamp> d(json::struct_name("FieldStamp"), json::kLenient,
                                           {json::required<&FieldStamp::hlc>("hlc"),
                                            json::required<&FieldStamp::actorPub>("actorPub"),
                                            json::required<&FieldStamp::opId>("opId")});
  return d;
}

// The stamped deletion state of a row: a register of its own beside the
// row's fields.
struct RowDeletionChange {
  bool deleted = false;
  FieldStamp stamp;
  friend bool operator==(const RowDeletionChange&, const RowDeletionChange&) = default;
};
inline const json::Record<RowDeletionChange>& json_descriptor(std::type_identity<RowDeletionChange>) {
  static const json::Record<RowDeletionChange> d(json::struct_name("RowDeletionChange"), json::kLenient,
                                                  {json::required<&RowDeletionChange::deleted>("deleted"),
                                                   json::required<&RowDeletionChange::stamp>("stamp")});
  return d;
}

struct RowFieldChange {
  std::string fieldId;
  RowValue value;
  FieldStamp stamp;
  friend bool operator==(const RowFieldChange&, const RowFieldChange&) = default;
};
inline const json::Record<RowFieldChange>& json_descriptor(std::type_identity<RowFieldChange>) {
  static const json::Record<RowFieldChange> d(json::struct_name("RowFieldChange"), json::kLenient,
                                               {json::required<&RowFieldChange::fieldId>("fieldId"),
                                                json::required<&RowFieldChange::value>("value"),
                                                json::required<&RowFieldChange::stamp>("stamp")});
  return d;
}

struct RowChange {
  std::string rowId;
  std::vector<RowFieldChange> fields;
  std::optional<RowDeletionChange> deletion;
  friend bool operator==(const RowChange&, const RowChange&) = default;
};
inline const json::Record<RowChange>& json_descriptor(std::type_identity<RowChange>) {
  static const json::Record<RowChange> d(json::struct_name("RowChange"), json::kLenient,
                                          {json::required<&RowChange::rowId>("rowId"),
                                           json::required<&RowChange::fields>("fields"),
                                           json::optional<&RowChange::deletion>("deletion")});
  return d;
}

// One change batch of database rows: the outbox payload and the plaintext
// of the row room's envelope.
struct RowOpBatch {
  uint16_t version = 0;
  std::string opId;
  std::string databaseId;
  uint64_t schemaRevision = 0;
  std::string actorPub;
  uint64_t hlc = 0;
  std::vector<RowChange> changes;
  friend bool operator==(const RowOpBatch&, const RowOpBatch&) = default;
};
inline const json::Record<RowOpBatch>& json_descriptor(std::type_identity<RowOpBatch>) {
  static const json::Record<RowOpBatch> d(json::struct_name("RowOpBatch"), json::kLenient,
                                           {json::required<&RowOpBatch::version>("version"),
                                            json::required<&RowOpBatch::opId>("opId"),
                                            json::required<&RowOpBatch::databaseId>("databaseId"),
                                            json::required<&RowOpBatch::schemaRevision>("schemaRevision"),
                                            json::required<&RowOpBatch::actorPub>("actorPub"),
                                            json::required<&RowOpBatch::hlc>("hlc"),
                                            json::required<&RowOpBatch::changes>("changes")});
  return d;
}

// The older JSON form of a row's stored register, still met in rows
// written before the binary register blob: per field id the stamp and the
// value of the last accepted write, and the row's deletion state. Field ids
// are written in byte order; a field id given twice keeps its later entry.
struct RegisterState {
  std::map<std::string, FieldStamp> fields;
  std::map<std::string, RowValue> values;
  std::optional<RowDeletionChange> deletion;
  friend bool operator==(const RegisterState&, const RegisterState&) = default;
};
inline const json::Record<RegisterState>& json_descriptor(std::type_identity<RegisterState>) {
  static const json::Record<RegisterState> d(json::struct_name("RegisterState"), json::kLenient,
                                              {json::required<&RegisterState::fields>("fields"),
                                               json::required<&RegisterState::values>("values"),
                                               json::optional<&RegisterState::deletion>("deletion")});
  return d;
}

// ---- Window rows.

struct RowPageCell {
  std::string propertyId;
  RowValue value;
  friend bool operator==(const RowPageCell&, const RowPageCell&) = default;
};
inline const json::Record<RowPageCell>& json_descriptor(std::type_identity<RowPageCell>) {
  static const json::Record<RowPageCell> d(json::struct_name("RowPageCell"), json::kLenient,
                                            {json::required<&RowPageCell::propertyId>("propertyId"),
                                             json::required<&RowPageCell::value>("value")});
  return d;
}

// One row of a window reply or of a snapshot chunk.
struct RowPageRecord {
  std::string rowId;
  std::string title;
  std::string sortKey;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::vector<RowPageCell> cells;
  friend bool operator==(const RowPageRecord&, const RowPageRecord&) = default;
};
inline const json::Record<RowPageRecord>& json_descriptor(std::type_identity<RowPageRecord>) {
  static const json::Record<RowPageRecord> d(json::struct_name("RowPageRecord"), json::kLenient,
                                              {json::required<&RowPageRecord::rowId>("rowId"),
                                               json::required<&RowPageRecord::title>("title"),
                                               json::required<&RowPageRecord::sortKey>("sortKey"),
                                               json::required<&RowPageRecord::createdAt>("createdAt"),
                                               json::required<&RowPageRecord::updatedAt>("updatedAt"),
                                               json::required<&RowPageRecord::cells>("cells")});
  return d;
}

// ---- Request pieces of the row window call (written by the application,
// read here). Their readers refuse undeclared keys.

// The compared value of a filter condition. Where one is read, the whole
// value may be null: read it as std::optional<RowValueJson>.
struct RowValueJson {
  RowValueKind kind = RowValueKind::kNull;
  std::optional<std::string> value;
  friend bool operator==(const RowValueJson&, const RowValueJson&) = default;
};
inline const json::Record<RowValueJson>& json_descriptor(std::type_identity<RowValueJson>) {
  static const json::Record<RowValueJson> d(json::struct_name("RowValueJson"), json::kStrict,
                                             {json::required<&RowValueJson::kind>("kind"),
                                              json::optional<&RowValueJson::value>("value")});
  return d;
}

enum class RowSortDirection : uint8_t { kAsc, kDesc };
inline const json::NameEnum<RowSortDirection>& json_descriptor(std::type_identity<RowSortDirection>) {
  static const json::NameEnum<RowSortDirection> d(
      "RowSortDirection", {{"asc", RowSortDirection::kAsc}, {"desc", RowSortDirection::kDesc}});
  return d;
}

enum class RowPageDirection : uint8_t { kForward, kBackward };
inline const json::NameEnum<RowPageDirection>& json_descriptor(std::type_identity<RowPageDirection>) {
  static const json::NameEnum<RowPageDirection> d(
      "RowPageDirection", {{"forward", RowPageDirection::kForward}, {"backward", RowPageDirection::kBackward}});
  return d;
}

enum class RowFilterBoolean : uint8_t { kAnd, kOr };
inline const json::NameEnum<RowFilterBoolean>& json_descriptor(std::type_identity<RowFilterBoolean>) {
  static const json::NameEnum<RowFilterBoolean> d("RowFilterBoolean",
                                                  {{"and", RowFilterBoolean::kAnd}, {"or", RowFilterBoolean::kOr}});
  return d;
}

enum class RowFilterOperator : uint8_t { kEq, kNeq, kContains, kNotContains, kEmpty, kNotEmpty, kGt, kLt, kGte, kLte };
inline const json::NameEnum<RowFilterOperator>& json_descriptor(std::type_identity<RowFilterOperator>) {
  static const json::NameEnum<RowFilterOperator> d("RowFilterOperator",
                                                   {{"eq", RowFilterOperator::kEq},
                                                    {"neq", RowFilterOperator::kNeq},
                                                    {"contains", RowFilterOperator::kContains},
                                                    {"notContains", RowFilterOperator::kNotContains},
                                                    {"empty", RowFilterOperator::kEmpty},
                                                    {"notEmpty", RowFilterOperator::kNotEmpty},
                                                    {"gt", RowFilterOperator::kGt},
                                                    {"lt", RowFilterOperator::kLt},
                                                    {"gte", RowFilterOperator::kGte},
                                                    {"lte", RowFilterOperator::kLte}});
  return d;
}

struct RowSortJson {
  std::string propertyId;
  RowSortDirection direction = RowSortDirection::kAsc;
  friend bool operator==(const RowSortJson&, const RowSortJson&) = default;
};
inline const json::Record<RowSortJson>& json_descriptor(std::type_identity<RowSortJson>) {
  static const json::Record<RowSortJson> d(json::struct_name("RowSortJson"), json::kStrict,
                                            {json::required<&RowSortJson::propertyId>("propertyId"),
                                             json::required<&RowSortJson::direction>("direction")});
  return d;
}

// One filter condition.
struct RowFilterJson {
  std::string propertyId;
  RowFilterOperator op = RowFilterOperator::kEq;
  std::optional<RowValueJson> value;
  friend bool operator==(const RowFilterJson&, const RowFilterJson&) = default;
};
inline const json::Record<RowFilterJson>& json_descriptor(std::type_identity<RowFilterJson>) {
  static const json::Record<RowFilterJson> d(json::struct_name("RowFilterJson"), json::kStrict,
                                              {json::required<&RowFilterJson::propertyId>("propertyId"),
                                               json::required<&RowFilterJson::op>("operator"),
                                               json::optional<&RowFilterJson::value>("value")});
  return d;
}

struct RowFilterGroupJson;

// One node of a filter tree: a condition or a group (the window service
// requires exactly one; the reader takes either, both or neither).
struct RowFilterNodeJson {
  std::optional<RowFilterJson> filter;
  std::shared_ptr<const RowFilterGroupJson> group;  // null when absent
};

// A combination of further nodes. Groups nest as deep as the reader's
// nesting limit allows.
struct RowFilterGroupJson {
  RowFilterBoolean op = RowFilterBoolean::kAnd;
  std::vector<RowFilterNodeJson> children;
};

bool operator==(const RowFilterNodeJson& a, const RowFilterNodeJson& b);
bool operator==(const RowFilterGroupJson& a, const RowFilterGroupJson& b);

// Reads an optional group behind a pointer (null or absent = none).
struct RowFilterGroupPtrCodec {
  static json::Status read(json::Source& s, std::shared_ptr<const RowFilterGroupJson>& out);
  static void write(json::Writer& w, const std::shared_ptr<const RowFilterGroupJson>& v);
};

const json::Record<RowFilterNodeJson>& json_descriptor(std::type_identity<RowFilterNodeJson>);
const json::Record<RowFilterGroupJson>& json_descriptor(std::type_identity<RowFilterGroupJson>);

}  // namespace morva::codecs
