#pragma once
// Record writers: each stores one record JSON in its record map, field by
// field, writing only what differs from what is stored. They do not commit:
// the upserts (StructureDoc::upsert_*) and the bulk seed commit around them.
//
// Every writer refuses, before writing anything, a record whose "id" is not
// a non-empty string and a record holding a number that cannot be stored
// exactly. Nested collections a record does not send ("values", "config",
// "properties", a property's "options") are left as they are: only a record
// that names them replaces them.
#include <optional>
#include <string_view>

#include "morva/crdt/structure_doc.h"

namespace morva::crdt {

error::Result<void> write_page_record(StructureDoc& doc, const Json& page);
error::Result<void> write_task_record(StructureDoc& doc, const Json& task);
error::Result<void> write_view_record(StructureDoc& doc, const Json& view);
error::Result<void> write_database_record(StructureDoc& doc, const Json& database);
error::Result<void> write_notebook_record(StructureDoc& doc, const Json& notebook);
error::Result<void> write_reminder_record(StructureDoc& doc, const Json& reminder);
error::Result<void> write_task_list_record(StructureDoc& doc, const Json& list);
error::Result<void> write_task_schema_record(StructureDoc& doc, const Json& schema);
error::Result<void> write_smart_folder_record(StructureDoc& doc, const Json& folder);

// Sets meta "schemaVersion" to the current version unless it already holds
// that or a later one: an upsert never lowers a document's version.
void mark_schema_version(StructureDoc& doc);

// Removes a page's legacy "props" entry when present.
void purge_legacy_page_props(const sevo::MapHandler& page);

// With a value: a plain field write. Without: deletes the key when present.
// Requires: the value converts (the writers check the whole record first).
void set_optional_field(const sevo::MapHandler& record, std::string_view key, const std::optional<Json>& value);

// Makes the record's "values" map hold exactly the object's members (any
// other JSON holds none); unchanged members are not rewritten.
void write_values_map(const sevo::MapHandler& record, const Json& values);
// One property value, written unless it reads back equal.
// Requires: the value converts (callers check it first).
void write_prop_value(const sevo::MapHandler& values, std::string_view prop_id, const Json& value);
// Makes the view's "config" map hold exactly the object's members.
void write_view_config(const sevo::MapHandler& view, const Json& config);
// Makes the record's "props" map hold exactly the listed property
// definitions, with order keys from their places in the list and set-once
// SQL names.
void write_property_defs(const sevo::MapHandler& record, const Json& properties);

// Writes "sqlName" only when the record has no such entry (null included):
// a stored name never changes, so tables and columns survive renames.
void ensure_sql_name(const sevo::MapHandler& record, std::string_view sql_name);
std::string database_sql_name(std::string_view name, std::string_view id);
std::string property_sql_name(std::string_view name, std::string_view id);
bool is_valid_database_sql_name(std::string_view name, std::string_view id);
bool is_valid_property_sql_name(std::string_view name, std::string_view id);

}  // namespace morva::crdt
