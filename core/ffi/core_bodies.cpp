#include "morva/ffi/core_bodies.h"

#include <string>

#include "morva/ffi/interface_adapt.h"
#include "morva/relay/client/https_relay_client.h"

namespace morva::ffi {

MorvaError to_morva_error(CoreError&& e) {
  if (e.is_other()) return MorvaError::other(e.message());
  error::Error internal = e.internal();
  return to_morva_error(std::move(internal));
}

}  // namespace morva::ffi

namespace morva::ffi::records {

namespace {

template <class To, class From>
To interface_case(From v) {
  return static_cast<To>(static_cast<int32_t>(v) + 1);
}

template <class To, class From>
To internal_case(From v) {
  return static_cast<To>(static_cast<int32_t>(v) - 1);
}

}  // namespace

VaultIdentity interface_value(ffi::VaultIdentity v, As<VaultIdentity>) { return {std::move(v.vault_id)}; }

// ---- relay -------------------------------------------------------------------------------

DeviceLinkResult interface_value(relay::DeviceLinkResult v, As<DeviceLinkResult>) {
  return {std::move(v.code), std::move(v.room_id), v.expires_at_ms};
}

RoomMember interface_value(relay::RoomMember v, As<RoomMember>) {
  return {std::move(v.pub_hex), std::move(v.role), v.added_at, v.is_owner, v.is_self};
}

VaultSession interface_value(relay::VaultSession v, As<VaultSession>) {
  return {std::move(v.ws_url), std::move(v.token), std::move(v.vk_b64), std::move(v.vault_room_id)};
}

PageSession interface_value(relay::PageSession v, As<PageSession>) {
  return {std::move(v.ws_url), std::move(v.token), std::move(v.ck_b64), std::move(v.room_id),
          v.owned,             v.epoch,            std::move(v.canonical_notebook_id)};
}

NoteSession interface_value(relay::NoteSession v, As<NoteSession>) {
  return {std::move(v.ws_url), std::move(v.token), std::move(v.ck_b64), v.epoch, std::move(v.canonical_notebook_id)};
}

PageRoomKey interface_value(relay::PageRoomKey v, As<PageRoomKey>) {
  return {std::move(v.ws_url), std::move(v.ck_b64), std::move(v.room_id), v.owned, v.epoch,
          std::move(v.canonical_notebook_id)};
}

BatchToken interface_value(relay::BatchToken v, As<BatchToken>) {
  return {std::move(v.token), v.exp, v.epoch, std::move(v.canonical_notebook_id)};
}

GrantBackfillResult interface_value(relay::GrantBackfillResult v, As<GrantBackfillResult>) {
  return {v.granted, std::move(v.failed)};
}

NotebookShareResult interface_value(relay::NotebookShareResult v, As<NotebookShareResult>) {
  return {std::move(v.link), std::move(v.wrapped_key_b64)};
}

AcceptedNotebookInvite interface_value(relay::AcceptedNotebookInvite v, As<AcceptedNotebookInvite>) {
  return {std::move(v.notebook_id), std::move(v.role), std::move(v.wrapped_key_b64)};
}

SchemaGateEvidence interface_value(relay::SchemaGateEvidence v, As<SchemaGateEvidence>) {
  return {std::move(v.room_id), v.minimum_schema_version, v.activated_at, v.disconnected_sockets};
}

TaskSchemaGateEvidence interface_value(relay::TaskSchemaGateEvidence v, As<TaskSchemaGateEvidence>) {
  return {std::move(v.notebook_id), std::move(v.room_id), v.minimum_schema_version, v.activated_at,
          v.disconnected_sockets};
}

// ---- attachments and versions ------------------------------------------------------------

AttachmentMeta interface_value(attachments::AttachmentMeta m, As<AttachmentMeta>) {
  return {std::move(m.id),   std::move(m.source_page_id), std::move(m.name),     std::move(m.mime),
          m.size,            std::move(m.created_at),     std::move(m.folder_id)};
}

AttachmentBackfillResult interface_value(commands::AttachmentBackfillResult r, As<AttachmentBackfillResult>) {
  return {r.uploaded, std::move(r.failed)};
}

VersionPayload interface_value(commands::VersionPayload p, As<VersionPayload>) {
  return {std::move(p.update_b64), std::move(p.meta_json)};
}

// ---- row store ---------------------------------------------------------------------------

MigrationBackfillCheckpoint interface_value(row_store::MigrationBackfillCheckpoint c,
                                            As<MigrationBackfillCheckpoint>) {
  return {std::move(c.last_row_id), c.count, std::move(c.canonical_hash), c.schema_revision, c.snapshot_upto_seq,
          c.complete};
}

RowMigrationState interface_value(row_store::RowMigrationState s, As<RowMigrationState>) {
  RowMigrationState out;
  out.database_id = std::move(s.database_id);
  out.phase = interface_case<RowMigrationPhase>(s.phase);
  if (s.preflight) {
    auto& p = *s.preflight;
    out.preflight = MigrationPreflightReport{std::move(p.database_id),
                                             std::move(p.resolved_notebook_id),
                                             p.row_count,
                                             p.property_count,
                                             p.invalid_value_count,
                                             p.body_row_count,
                                             p.formula_or_rollup_view_count,
                                             p.unsupported_filter_or_sort_count,
                                             p.structure_schema_version,
                                             p.native_eligible,
                                             std::move(p.reasons)};
  }
  out.reason = std::move(s.reason);
  out.checkpoint = to_interface<std::optional<MigrationBackfillCheckpoint>>(std::move(s.checkpoint));
  if (s.evidence) {
    out.evidence = RowMigrationEvidence{std::move(s.evidence->database_id),
                                        to_interface<MigrationBackfillCheckpoint>(std::move(s.evidence->local)),
                                        to_interface<MigrationBackfillCheckpoint>(std::move(s.evidence->peer)),
                                        s.evidence->notebook_gate_observed, s.evidence->database_v3_gate_observed};
  }
  return out;
}

RowApplyResult interface_value(row_store::RowApplyResult r, As<RowApplyResult>) {
  return {std::move(r.database_id), std::move(r.changed_row_ids), r.generation, r.duplicate};
}

SqlCatalog interface_value(row_store::SqlCatalog c, As<SqlCatalog>) {
  SqlCatalog out{std::move(c.state), {}};
  for (auto& t : c.tables) {
    SqlCatalogTable table{std::move(t.database_id), std::move(t.display_name), std::move(t.sql_name),
                          t.schema_revision, {}};
    for (auto& col : t.columns) {
      table.columns.push_back({std::move(col.property_id), std::move(col.display_name), std::move(col.sql_name),
                               std::move(col.logical_type), col.indexed});
    }
    out.tables.push_back(std::move(table));
  }
  return out;
}

SavedSqlQuery interface_value(row_store::SavedSqlQuery q, As<SavedSqlQuery>) {
  return {std::move(q.id), std::move(q.database_id), std::move(q.name), std::move(q.sql), q.created_at, q.updated_at};
}

RowPage interface_value(row_store::window::RowPage p, As<RowPage>) {
  RowPage out{std::move(p.database_id), {}, std::move(p.next_cursor), std::move(p.previous_cursor),
              p.total_count, p.schema_revision, p.generation, interface_case<RowPageStatus>(p.status)};
  out.rows.reserve(p.rows.size());
  for (auto& r : p.rows) {
    RowPageRecord rec{std::move(r.rowId), std::move(r.title), std::move(r.sortKey), r.createdAt, r.updatedAt, {}};
    rec.cells.reserve(r.cells.size());
    for (auto& c : r.cells) {
      rec.cells.push_back(
          {std::move(c.propertyId), {interface_case<RowValueKind>(c.value.kind), std::move(c.value.value)}});
    }
    out.rows.push_back(std::move(rec));
  }
  return out;
}

SqlQueryResult interface_value(row_store::query::SqlQueryResult r, As<SqlQueryResult>) {
  SqlQueryResult out;
  for (auto& c : r.columns) out.columns.push_back({std::move(c.name), std::move(c.declared_type)});
  out.rows.reserve(r.rows.size());
  for (auto& row : r.rows) {
    SqlRow rec;
    rec.cells.reserve(row.cells.size());
    for (auto& c : row.cells) rec.cells.push_back({std::move(c.kind), std::move(c.value)});
    out.rows.push_back(std::move(rec));
  }
  out.truncated = r.truncated;
  out.elapsed_ms = r.elapsed_ms;
  for (auto& s : r.schema_revisions) out.schema_revisions.push_back({std::move(s.database_id), s.revision});
  out.referenced_database_ids = std::move(r.referenced_database_ids);
  return out;
}

namespace {

row_store::RowValue row_value(RowValue v) {
  return {internal_case<row_store::RowValueKind>(v.kind), std::move(v.value)};
}

row_store::FieldStamp field_stamp(FieldStamp s) { return {s.hlc, std::move(s.actor_pub), std::move(s.op_id)}; }

}  // namespace

row_store::RowOpBatch internal_value(RowOpBatch b, As<row_store::RowOpBatch>) {
  row_store::RowOpBatch out;
  out.version = b.version;
  out.opId = std::move(b.op_id);
  out.databaseId = std::move(b.database_id);
  out.schemaRevision = b.schema_revision;
  out.actorPub = std::move(b.actor_pub);
  out.hlc = b.hlc;
  out.changes.reserve(b.changes.size());
  for (auto& c : b.changes) {
    row_store::RowChange change{std::move(c.row_id), {}, std::nullopt};
    change.fields.reserve(c.fields.size());
    for (auto& f : c.fields) {
      change.fields.push_back({std::move(f.field_id), row_value(std::move(f.value)), field_stamp(std::move(f.stamp))});
    }
    if (c.deletion) {
      change.deletion = row_store::RowDeletionChange{c.deletion->deleted, field_stamp(std::move(c.deletion->stamp))};
    }
    out.changes.push_back(std::move(change));
  }
  return out;
}

row_store::DatabaseSchema internal_value(DatabaseSchema s, As<row_store::DatabaseSchema>) {
  row_store::DatabaseSchema out;
  out.database_id = std::move(s.database_id);
  out.notebook_id = std::move(s.notebook_id);
  out.display_name = std::move(s.display_name);
  out.sql_name = std::move(s.sql_name);
  out.schema_revision = s.schema_revision;
  out.storage_mode = internal_case<row_store::SqlStorageMode>(s.storage_mode);
  out.sync_room_id = std::move(s.sync_room_id);
  out.updated_at = s.updated_at;
  for (auto& c : s.columns) {
    out.columns.push_back({std::move(c.property_id), std::move(c.display_name), std::move(c.sql_name),
                           internal_case<row_store::LogicalType>(c.logical_type), c.ordinal, c.indexed});
  }
  for (auto& o : s.options) {
    out.options.push_back(
        {std::move(o.property_id), std::move(o.option_id), std::move(o.label), o.sort_ordinal, std::move(o.status_kind)});
  }
  return out;
}

row_store::ShadowRow internal_value(ShadowRow r, As<row_store::ShadowRow>) {
  row_store::ShadowRow row{std::move(r.row_id), std::move(r.database_id), std::move(r.title), std::move(r.sort_key),
                           r.created_at,        r.updated_at,             r.has_body,         {}};
  for (auto& cell : r.values) row.values.push_back({std::move(cell.property_id), row_value(std::move(cell.value))});
  return row;
}

row_store::MigrationBackfillBatch internal_value(MigrationBackfillBatch b, As<row_store::MigrationBackfillBatch>) {
  return {std::move(b.database_id), b.schema_revision, b.snapshot_upto_seq,
          from_interface(std::move(b.rows)), b.complete};
}

row_store::MigrationPreflightInput internal_value(MigrationPreflightInput i, As<row_store::MigrationPreflightInput>) {
  return {std::move(i.database_id),
          std::move(i.notebook_id),
          std::move(i.default_notebook_id),
          i.row_count,
          i.property_count,
          i.invalid_value_count,
          i.body_row_count,
          i.formula_or_rollup_view_count,
          i.unsupported_filter_or_sort_count,
          i.structure_schema_version};
}

row_store::MigrationBackfillCheckpoint internal_value(MigrationBackfillCheckpoint c,
                                                     As<row_store::MigrationBackfillCheckpoint>) {
  return {std::move(c.last_row_id), c.count, std::move(c.canonical_hash), c.schema_revision, c.snapshot_upto_seq,
          c.complete};
}

row_store::RowMigrationEvidence internal_value(RowMigrationEvidence e, As<row_store::RowMigrationEvidence>) {
  return {std::move(e.database_id), from_interface(std::move(e.local)), from_interface(std::move(e.peer)),
          e.notebook_gate_observed, e.database_v3_gate_observed};
}

row_store::RowMigrationPhase internal_value(RowMigrationPhase v, As<row_store::RowMigrationPhase>) {
  return internal_case<row_store::RowMigrationPhase>(v);
}

row_store::LocalRowWriteRole internal_value(LocalRowWriteRole v, As<row_store::LocalRowWriteRole>) {
  return internal_case<row_store::LocalRowWriteRole>(v);
}

row_store::query::SqlQueryRequest internal_value(SqlQueryRequest r, As<row_store::query::SqlQueryRequest>) {
  return {std::move(r.sql), r.max_rows, r.timeout_ms};
}

row_store::query::SavedSqlQueryDraft internal_value(SavedSqlQueryDraft d, As<row_store::query::SavedSqlQueryDraft>) {
  return {std::move(d.id), std::move(d.database_id), std::move(d.name), std::move(d.sql)};
}

}  // namespace morva::ffi::records

namespace morva::ffi::bodies {

CoreResult<Core> construct_core(std::string_view db_path, std::string_view relay_url) {
  // The relay URL given here becomes part of the core's own configuration;
  // the process environment is never written, since other threads may be
  // reading it. An empty URL lets the core fall back to MORVA_RELAY_URL.
  CoreOptions options;
  options.relay = std::make_shared<relay::HttpsRelayClient>(std::string(relay_url));
  return MorvaCore::create(std::string(db_path), std::string(relay_url), std::move(options));
}

// The core object's methods are coroutines of the object; the entry point's
// reference keeps the object alive until the call's future lets it go.

Call<records::AttachmentMeta> save_attachment(Core core, std::optional<std::string> source_page_id,
                                              ArgString name, ArgString mime, ArgString data) {
  // Decoded straight from the argument buffer, which is released at once:
  // the Base64 text is never copied.
  auto bytes = attachments::decode_attachment_data(data.view(), name.view());
  { ArgString released = std::move(data); }
  if (!bytes) co_return support::fail(CoreError(std::move(bytes.error())));
  co_return co_await to_interface_call<records::AttachmentMeta>(
      core->save_attachment_bytes(std::move(source_page_id), name.str(), mime.str(), std::move(*bytes)));
}

Call<std::map<std::string, int64_t>> get_applied_body_revs(Core core) {
  auto revs = co_await core->get_applied_body_revs();
  if (!revs) co_return support::fail(std::move(revs).error());
  co_return std::map<std::string, int64_t>(revs->begin(), revs->end());
}

Call<void> sync_stop(const Core& core) { return core->stop_sync(); }

}  // namespace morva::ffi::bodies
