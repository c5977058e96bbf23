#include "morva/row_store/window/page_json.h"

#include "morva/codecs/sync/row_records.h"

namespace morva::row_store::window {
namespace {

namespace json = support::json;

struct RowPageRequestJson {
  std::string databaseId;
  std::optional<std::string> cursor;
  codecs::RowPageDirection direction = codecs::RowPageDirection::kForward;
  uint32_t limit = 0;
  bool includeTotalCount = false;
  std::optional<uint64_t> expectedSchemaRevision;
  std::vector<std::string> propertyIds;
  std::optional<codecs::RowFilterNodeJson> filter;
  std::vector<codecs::RowSortJson> sorts;
};
const json::Record<RowPageRequestJson>& json_descriptor(std::type_identity<RowPageRequestJson>) {
  static const json::Record<RowPageRequestJson> d(
      json::struct_name("RowPageRequestJson"), json::kStrict,
      {json::required<&RowPageRequestJson::databaseId>("databaseId"),
       json::optional<&RowPageRequestJson::cursor>("cursor"),
       json::required<&RowPageRequestJson::direction>("direction"),
       json::required<&RowPageRequestJson::limit>("limit"),
       json::required<&RowPageRequestJson::includeTotalCount>("includeTotalCount"),
       json::optional<&RowPageRequestJson::expectedSchemaRevision>("expectedSchemaRevision"),
       json::required<&RowPageRequestJson::propertyIds>("propertyIds"),
       json::optional<&RowPageRequestJson::filter>("filter"),
       json::required<&RowPageRequestJson::sorts>("sorts")});
  return d;
}

enum class StatusJson : uint8_t { kReady, kStale, kRebuilding };
const json::NameEnum<StatusJson>& json_descriptor(std::type_identity<StatusJson>) {
  static const json::NameEnum<StatusJson> d(
      "RowPageStatus",
      {{"ready", StatusJson::kReady}, {"stale", StatusJson::kStale}, {"rebuilding", StatusJson::kRebuilding}});
  return d;
}

struct RowPageJson {
  std::string databaseId;
  std::vector<codecs::RowPageRecord> rows;
  std::optional<std::string> nextCursor;
  std::optional<std::string> previousCursor;
  std::optional<uint64_t> totalCount;
  uint64_t schemaRevision = 0;
  uint64_t generation = 0;
  StatusJson status = StatusJson::kReady;
};
const json::Record<RowPageJson>& json_descriptor(std::type_identity<RowPageJson>) {
  static const json::Record<RowPageJson> d(json::struct_name("RowPageJson"), json::kStrict,
                                            {json::required<&RowPageJson::databaseId>("databaseId"),
                                             json::required<&RowPageJson::rows>("rows"),
                                             json::optional<&RowPageJson::nextCursor>("nextCursor"),
                                             json::optional<&RowPageJson::previousCursor>("previousCursor"),
                                             json::optional<&RowPageJson::totalCount>("totalCount"),
                                             json::required<&RowPageJson::schemaRevision>("schemaRevision"),
                                             json::required<&RowPageJson::generation>("generation"),
                                             json::required<&RowPageJson::status>("status")});
  return d;
}

RowValue value_of(const codecs::RowValueJson& v) { return {static_cast<RowValueKind>(v.kind), v.value}; }

// Depth follows the reader's nesting bound, so the recursion is bounded.
support::Result<RowFilterNode, std::string> convert(const codecs::RowFilterNodeJson& node) {
  if (node.filter.has_value() == (node.group != nullptr)) {
    return support::fail(std::string("row filter node must contain exactly one of filter or group"));
  }
  RowFilterNode out;
  if (node.filter) {
    RowFilter f;
    f.property_id = node.filter->propertyId;
    f.op = static_cast<RowFilterOperator>(node.filter->op);
    if (node.filter->value) f.value = value_of(*node.filter->value);
    out.condition = std::move(f);
    return out;
  }
  out.combinator = node.group->op == codecs::RowFilterBoolean::kAnd ? RowFilterBoolean::And : RowFilterBoolean::Or;
  out.children.reserve(node.group->children.size());
  for (const auto& child : node.group->children) {
    auto c = convert(child);
    if (!c) return support::fail(std::move(c.error()));
    out.children.push_back(std::move(*c));
  }
  return out;
}

}  // namespace

support::Result<RowPageRequest, std::string> parse_row_page_request_json(std::string_view text) {
  if (text.size() > kMaxRequestBytes) {
    return support::fail("row page request exceeds " + std::to_string(kMaxRequestBytes) + " bytes");
  }
  auto parsed = codecs::from_json<RowPageRequestJson>(text);
  if (!parsed) return support::fail("serialization error: " + parsed.error().text());
  RowPageRequest out;
  out.expected_schema_revision = parsed->expectedSchemaRevision;
  out.database_id = std::move(parsed->databaseId);
  out.property_ids = std::move(parsed->propertyIds);
  out.sorts.reserve(parsed->sorts.size());
  for (auto& s : parsed->sorts) {
    out.sorts.push_back({std::move(s.propertyId), s.direction == codecs::RowSortDirection::kAsc
                                                      ? RowSortDirection::Ascending
                                                      : RowSortDirection::Descending});
  }
  out.cursor = std::move(parsed->cursor);
  if (parsed->filter) {
    auto f = convert(*parsed->filter);
    if (!f) return support::fail(std::move(f.error()));
    out.filter = std::move(*f);
  }
  out.limit = parsed->limit;
  out.direction = parsed->direction == codecs::RowPageDirection::kForward ? RowPageDirection::Forward
                                                                         : RowPageDirection::Backward;
  out.include_total_count = parsed->includeTotalCount;
  return out;
}

std::string write_row_page_json(const RowPage& page) {
  RowPageJson out;
  out.databaseId = page.database_id;
  out.rows = page.rows;
  out.nextCursor = page.next_cursor;
  out.previousCursor = page.previous_cursor;
  out.totalCount = page.total_count;
  out.schemaRevision = page.schema_revision;
  out.generation = page.generation;
  out.status = static_cast<StatusJson>(page.status);
  return codecs::to_json(out);
}

}  // namespace morva::row_store::window
