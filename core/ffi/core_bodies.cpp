#include "morva/ffi/core_bodies.h"

#include "morva/relay/client/https_relay_client.h"

#include <string>

namespace morva::ffi {

MorvaError to_morva_error(CoreError&& e) {
  if (e.is_other()) return MorvaError::other(e.message());
  error::Error internal = e.internal();
  return to_morva_error(std::move(internal));
}

}  // namespace morva::ffi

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

namespace {

// A method's value in the interface's own shape.
template <class To, class From, class Convert>
Call<To> converted(boost::asio::awaitable<CoreResult<From>> call, Convert convert) {
  auto r = co_await std::move(call);
  if (!r) co_return support::fail(std::move(r).error());
  co_return convert(std::move(*r));
}

template <class T>
Call<T> failed(CoreError e) {
  co_return support::fail(std::move(e));
}

records::AttachmentMeta attachment_record(attachments::AttachmentMeta m) {
  return records::AttachmentMeta{std::move(m.id),   std::move(m.source_page_id), std::move(m.name),
                                 std::move(m.mime), m.size,
                                 std::move(m.created_at), std::move(m.folder_id)};
}

records::AttachmentBackfillResult backfill_record(commands::AttachmentBackfillResult r) {
  return records::AttachmentBackfillResult{r.uploaded, std::move(r.failed)};
}

std::vector<records::AttachmentMeta> attachment_records(std::vector<attachments::AttachmentMeta> list) {
  std::vector<records::AttachmentMeta> out;
  out.reserve(list.size());
  for (auto& m : list) out.push_back(attachment_record(std::move(m)));
  return out;
}

}  // namespace

Call<records::VaultIdentity> get_vault_identity(const Core& core) {
  return converted<records::VaultIdentity>(core->get_vault_identity(), [](VaultIdentity v) {
    return records::VaultIdentity{std::move(v.vault_id)};
  });
}

Call<std::string> identity_pub_hex(const Core& core) { return core->identity_pub_hex(); }

Call<records::DeviceLinkResult> relay_create_device_link(const Core& core) {
  return converted<records::DeviceLinkResult>(core->relay_create_device_link(), [](relay::DeviceLinkResult r) {
    return records::DeviceLinkResult{std::move(r.code), std::move(r.room_id), r.expires_at_ms};
  });
}

Call<void> relay_finish_device_link(const Core& core, ArgString room_id) {
  return core->relay_finish_device_link(room_id.str());
}

Call<std::string> relay_get_blob(const Core& core, ArgString room_id, ArgString blob_id) {
  return core->relay_get_blob(room_id.str(), blob_id.str());
}

Call<void> relay_put_blob(const Core& core, ArgString room_id, ArgString blob_id, ArgString data_b64) {
  return core->relay_put_blob(room_id.str(), blob_id.str(), data_b64.str());
}

Call<std::vector<records::RoomMember>> relay_list_room_members(const Core& core, ArgString room_id) {
  return converted<std::vector<records::RoomMember>>(
      core->relay_list_room_members(room_id.str()), [](std::vector<relay::RoomMember> list) {
        std::vector<records::RoomMember> out;
        for (auto& m : list) {
          out.push_back(records::RoomMember{std::move(m.pub_hex), std::move(m.role), m.added_at, m.is_owner,
                                            m.is_self});
        }
        return out;
      });
}

Call<void> relay_set_member_role(const Core& core, ArgString room_id, ArgString target_pub, ArgString role) {
  return core->relay_set_member_role(room_id.str(), target_pub.str(), role.str());
}

Call<void> relay_remove_member(const Core& core, ArgString room_id, ArgString target_pub) {
  return core->relay_remove_member(room_id.str(), target_pub.str());
}

Call<records::VaultSession> relay_vault_session(const Core& core) {
  return converted<records::VaultSession>(core->relay_vault_session(), [](relay::VaultSession v) {
    return records::VaultSession{std::move(v.ws_url), std::move(v.token), std::move(v.vk_b64),
                                 std::move(v.vault_room_id)};
  });
}

Call<records::PageSession> relay_page_session(const Core& core, ArgString page_id) {
  return converted<records::PageSession>(core->relay_page_session(page_id.str()), [](relay::PageSession v) {
    return records::PageSession{std::move(v.ws_url), std::move(v.token), std::move(v.ck_b64), std::move(v.room_id),
                                v.owned,             v.epoch,            std::move(v.canonical_notebook_id)};
  });
}

Call<records::NoteSession> relay_note_session(const Core& core, ArgString page_id) {
  return converted<records::NoteSession>(core->relay_note_session(page_id.str()), [](relay::NoteSession v) {
    return records::NoteSession{std::move(v.ws_url), std::move(v.token), std::move(v.ck_b64), v.epoch,
                                std::move(v.canonical_notebook_id)};
  });
}

Call<records::PageRoomKey> relay_page_key(const Core& core, ArgString page_id) {
  return converted<records::PageRoomKey>(core->relay_page_key(page_id.str()), [](relay::PageRoomKey v) {
    return records::PageRoomKey{std::move(v.ws_url), std::move(v.ck_b64), std::move(v.room_id), v.owned, v.epoch,
                                std::move(v.canonical_notebook_id)};
  });
}

Call<std::map<std::string, records::BatchToken>> relay_batch_tokens(const Core& core,
                                                                    std::vector<std::string> room_ids) {
  return converted<std::map<std::string, records::BatchToken>>(
      core->relay_batch_tokens(std::move(room_ids)), [](std::map<std::string, relay::BatchToken> tokens) {
        std::map<std::string, records::BatchToken> out;
        for (auto& [room, t] : tokens) {
          out.emplace(room, records::BatchToken{std::move(t.token), t.exp, t.epoch, std::move(t.canonical_notebook_id)});
        }
        return out;
      });
}

Call<std::string> relay_register_vault(const Core& core) { return core->relay_register_vault(); }

Call<void> relay_rotate_notebook_key(const Core& core, ArgString notebook_id) {
  return core->relay_rotate_notebook_key(notebook_id.str());
}

Call<void> relay_sync_notebook(const Core& core, ArgString notebook_id) {
  return core->relay_sync_notebook(notebook_id.str());
}

Call<void> relay_grant_page_room(const Core& core, ArgString page_id) {
  return core->relay_grant_page_room(page_id.str());
}

Call<records::GrantBackfillResult> relay_grant_page_rooms(const Core& core, std::vector<std::string> page_ids) {
  return converted<records::GrantBackfillResult>(core->relay_grant_page_rooms(std::move(page_ids)),
                                                 [](relay::GrantBackfillResult r) {
                                                   return records::GrantBackfillResult{r.granted, std::move(r.failed)};
                                                 });
}

Call<records::NotebookShareResult> relay_share_notebook(const Core& core, ArgString notebook_id, ArgString role) {
  return converted<records::NotebookShareResult>(core->relay_share_notebook(notebook_id.str(), role.str()),
                                                 [](relay::NotebookShareResult r) {
                                                   return records::NotebookShareResult{std::move(r.link),
                                                                                       std::move(r.wrapped_key_b64)};
                                                 });
}

Call<records::AcceptedNotebookInvite> relay_accept_notebook_invite(const Core& core, ArgString link) {
  return converted<records::AcceptedNotebookInvite>(
      core->relay_accept_notebook_invite(link.str()), [](relay::AcceptedNotebookInvite r) {
        return records::AcceptedNotebookInvite{std::move(r.notebook_id), std::move(r.role),
                                               std::move(r.wrapped_key_b64)};
      });
}

Call<std::vector<std::string>> relay_list_shared_notebooks(const Core& core) {
  return core->relay_list_shared_notebooks();
}

Call<std::vector<std::string>> relay_list_shared_notes(const Core& core) { return core->relay_list_shared_notes(); }

Call<std::optional<std::string>> relay_refresh_notebook_role(const Core& core, ArgString notebook_id) {
  return core->relay_refresh_notebook_role(notebook_id.str());
}

Call<std::optional<std::string>> relay_refresh_note_role(const Core& core, ArgString page_id) {
  return core->relay_refresh_note_role(page_id.str());
}

namespace {

records::SchemaGateEvidence gate_record(relay::SchemaGateEvidence e) {
  return records::SchemaGateEvidence{std::move(e.room_id), e.minimum_schema_version, e.activated_at,
                                     e.disconnected_sockets};
}

}  // namespace

Call<records::SchemaGateEvidence> relay_activate_structure_schema_v3_gate(const Core& core, ArgString room_id) {
  return converted<records::SchemaGateEvidence>(core->relay_activate_structure_schema_v3_gate(room_id.str()),
                                                gate_record);
}

Call<records::SchemaGateEvidence> relay_activate_note_catalog_schema_v4_gate(const Core& core,
                                                                             ArgString notebook_id) {
  return converted<records::SchemaGateEvidence>(core->relay_activate_note_catalog_schema_v4_gate(notebook_id.str()),
                                                gate_record);
}

Call<records::TaskSchemaGateEvidence> relay_activate_task_schema_v2_gate(const Core& core, ArgString notebook_id) {
  return converted<records::TaskSchemaGateEvidence>(
      core->relay_activate_task_schema_v2_gate(notebook_id.str()), [](relay::TaskSchemaGateEvidence e) {
        return records::TaskSchemaGateEvidence{std::move(e.notebook_id), std::move(e.room_id),
                                               e.minimum_schema_version, e.activated_at, e.disconnected_sockets};
      });
}

Call<void> relay_share_page_under_notebook(const Core& core, ArgString page_id, ArgString notebook_id) {
  return core->relay_share_page_under_notebook(page_id.str(), notebook_id.str());
}

Call<void> relay_sync_attachments(const Core& core, ArgString page_id) {
  return core->relay_sync_attachments(page_id.str());
}

Call<records::AttachmentBackfillResult> relay_sync_all_attachments(const Core& core) {
  return converted<records::AttachmentBackfillResult>(core->relay_sync_all_attachments(), backfill_record);
}

Call<void> sync_stop(const Core& core) { return core->stop_sync(); }

Call<void> vault_lock(const Core& core) { return core->vault_lock(); }

Call<void> vault_setup(const Core& core, ArgString passphrase) { return core->vault_setup(passphrase.str()); }
Call<void> vault_setup_from_pairing(const Core& core, ArgString passphrase, ArgString pair_code) {
  return core->vault_setup_from_pairing(passphrase.str(), pair_code.str());
}

Call<std::string> vault_status(const Core& core) { return core->vault_status(); }

Call<void> vault_unlock(const Core& core, ArgString passphrase) { return core->vault_unlock(passphrase.str()); }

}  // namespace morva::ffi::bodies

namespace morva::ffi::bodies {

Call<std::optional<std::string>> get_page_doc(const Core& core, ArgString id) { return core->get_page_doc(id.str()); }

Call<void> save_page_doc(const Core& core, ArgString id, ArgString doc_json) {
  return core->save_page_doc(id.str(), doc_json.str());
}

Call<void> delete_attachment(const Core& core, ArgString attachment_id) {
  return core->delete_attachment(attachment_id.str());
}

Call<std::vector<uint8_t>> get_attachment_data(const Core& core, ArgString attachment_id) {
  return core->get_attachment_data(attachment_id.str());
}

Call<records::AttachmentMeta> get_attachment_meta(const Core& core, ArgString attachment_id) {
  return converted<records::AttachmentMeta>(core->get_attachment_meta(attachment_id.str()), attachment_record);
}

Call<std::vector<records::AttachmentMeta>> list_all_attachments(const Core& core) {
  return converted<std::vector<records::AttachmentMeta>>(core->list_all_attachments(), attachment_records);
}

Call<std::vector<records::AttachmentMeta>> list_attachments(const Core& core, ArgString page_id) {
  return converted<std::vector<records::AttachmentMeta>>(core->list_attachments(page_id.str()), attachment_records);
}

Call<void> register_remote_attachment(const Core& core, ArgString attachment_id, ArgString name, ArgString mime,
                                      int64_t size, ArgString created_at, std::optional<std::string> folder_id) {
  return core->register_remote_attachment(attachment_id.str(), name.str(), mime.str(), size, created_at.str(),
                                          std::move(folder_id));
}

Call<void> rename_attachment(const Core& core, ArgString attachment_id, ArgString name) {
  return core->rename_attachment(attachment_id.str(), name.str());
}

Call<records::AttachmentMeta> save_attachment(const Core& core, std::optional<std::string> source_page_id,
                                              ArgString name, ArgString mime, ArgString data) {
  // Decoded straight from the argument buffer, which is released at once:
  // the Base64 text is never copied.
  auto bytes = attachments::decode_attachment_data(data.view(), name.view());
  { ArgString released = std::move(data); }
  if (!bytes) return failed<records::AttachmentMeta>(std::move(bytes.error()));
  return converted<records::AttachmentMeta>(
      core->save_attachment_bytes(std::move(source_page_id), name.str(), mime.str(), std::move(*bytes)),
      attachment_record);
}

Call<void> set_attachment_folder(const Core& core, ArgString attachment_id, std::optional<std::string> folder_id) {
  return core->set_attachment_folder(attachment_id.str(), std::move(folder_id));
}

Call<uint32_t> delete_resource_keys(const Core& core, ArgString resource_type, std::vector<std::string> ids) {
  return core->delete_resource_keys(resource_type.str(), std::move(ids));
}

Call<std::vector<std::string>> list_page_resource_key_ids(const Core& core) {
  return core->list_page_resource_key_ids();
}

Call<void> upsert_resource_key(const Core& core, ArgString resource_type, ArgString resource_id,
                               ArgString wrapped_key_b64) {
  return core->upsert_resource_key(resource_type.str(), resource_id.str(), wrapped_key_b64.str());
}

Call<void> upsert_shared_note(const Core& core, ArgString page_id, ArgString role) {
  return core->upsert_shared_note(page_id.str(), role.str());
}

Call<void> upsert_shared_notebook(const Core& core, ArgString notebook_id, ArgString role) {
  return core->upsert_shared_notebook(notebook_id.str(), role.str());
}

Call<std::map<std::string, int64_t>> get_applied_body_revs(const Core& core) {
  return converted<std::map<std::string, int64_t>>(core->get_applied_body_revs(), [](auto revs) {
    return std::map<std::string, int64_t>(revs.begin(), revs.end());
  });
}

Call<std::optional<std::string>> get_search_index(const Core& core) { return core->get_search_index(); }

Call<std::optional<std::string>> get_structure_doc(const Core& core) { return core->get_structure_doc(); }

Call<std::optional<std::string>> local_extras(const Core& core) { return core->local_extras(); }

Call<void> save_local_extras(const Core& core, ArgString json) { return core->save_local_extras(json.str()); }

Call<void> save_search_index(const Core& core, ArgString snapshot) {
  return core->save_search_index(snapshot.str());
}

Call<void> save_structure_doc(const Core& core, ArgString update_b64) {
  return core->save_structure_doc(update_b64.str());
}

Call<void> set_applied_body_rev(const Core& core, ArgString room_id, int64_t rev) {
  return core->set_applied_body_rev(room_id.str(), rev);
}

Call<uint32_t> version_gc(const Core& core, ArgString page_id, std::vector<std::string> live_ids) {
  return core->version_gc(page_id.str(), std::move(live_ids));
}

Call<records::VersionPayload> version_payload(const Core& core, ArgString page_id, ArgString version_id,
                                              ArgString key_b64) {
  return converted<records::VersionPayload>(
      core->version_payload(page_id.str(), version_id.str(), key_b64.str()), [](commands::VersionPayload p) {
        return records::VersionPayload{std::move(p.update_b64), std::move(p.meta_json)};
      });
}

Call<int64_t> version_store(const Core& core, ArgString page_id, ArgString version_id, ArgString key_b64,
                            ArgString update_b64, std::optional<std::string> meta_json, ArgString kind,
                            std::optional<std::string> label) {
  return core->version_store(page_id.str(), version_id.str(), key_b64.str(), update_b64.str(),
                             std::move(meta_json), kind.str(), std::move(label));
}

Call<records::AttachmentBackfillResult> version_sync_all(const Core& core) {
  return converted<records::AttachmentBackfillResult>(core->version_sync_all(), backfill_record);
}

// Row store records cross in the interface's shapes; enums by case name.
namespace {

row_store::RowValue row_value(records::RowValue v) {
  return {static_cast<row_store::RowValueKind>(static_cast<int32_t>(v.kind) - 1), std::move(v.value)};
}

row_store::FieldStamp field_stamp(records::FieldStamp s) {
  return {s.hlc, std::move(s.actor_pub), std::move(s.op_id)};
}

row_store::RowOpBatch row_batch(records::RowOpBatch b) {
  row_store::RowOpBatch out;
  out.version = b.version;
  out.op_id = std::move(b.op_id);
  out.database_id = std::move(b.database_id);
  out.schema_revision = b.schema_revision;
  out.actor_pub = std::move(b.actor_pub);
  out.hlc = b.hlc;
  out.changes.reserve(b.changes.size());
  for (auto& c : b.changes) {
    row_store::RowChange change{std::move(c.row_id), {}, std::nullopt};
    change.fields.reserve(c.fields.size());
    for (auto& f : c.fields) {
      change.fields.push_back({std::move(f.field_id), row_value(std::move(f.value)), field_stamp(std::move(f.stamp))});
    }
    if (c.deletion) change.deletion = row_store::RowDeletionChange{c.deletion->deleted, field_stamp(std::move(c.deletion->stamp))};
    out.changes.push_back(std::move(change));
  }
  return out;
}

row_store::DatabaseSchema database_schema(records::DatabaseSchema s) {
  row_store::DatabaseSchema out;
  out.database_id = std::move(s.database_id);
  out.notebook_id = std::move(s.notebook_id);
  out.display_name = std::move(s.display_name);
  out.sql_name = std::move(s.sql_name);
  out.schema_revision = s.schema_revision;
  out.storage_mode = static_cast<row_store::SqlStorageMode>(static_cast<int32_t>(s.storage_mode) - 1);
  out.sync_room_id = std::move(s.sync_room_id);
  out.updated_at = s.updated_at;
  for (auto& c : s.columns) {
    out.columns.push_back({std::move(c.property_id), std::move(c.display_name), std::move(c.sql_name),
                           static_cast<row_store::LogicalType>(static_cast<int32_t>(c.logical_type) - 1), c.ordinal,
                           c.indexed});
  }
  for (auto& o : s.options) {
    out.options.push_back(
        {std::move(o.property_id), std::move(o.option_id), std::move(o.label), o.sort_ordinal, std::move(o.status_kind)});
  }
  return out;
}

std::vector<row_store::ShadowRow> shadow_rows(std::vector<records::ShadowRow> rows) {
  std::vector<row_store::ShadowRow> shadow;
  shadow.reserve(rows.size());
  for (auto& r : rows) {
    row_store::ShadowRow row{std::move(r.row_id), std::move(r.database_id), std::move(r.title), std::move(r.sort_key),
                             r.created_at, r.updated_at, r.has_body, {}};
    for (auto& cell : r.values) row.values.push_back({std::move(cell.property_id), row_value(std::move(cell.value))});
    shadow.push_back(std::move(row));
  }
  return shadow;
}

records::MigrationBackfillCheckpoint checkpoint_record(row_store::MigrationBackfillCheckpoint c) {
  return {std::move(c.last_row_id), c.count, std::move(c.canonical_hash), c.schema_revision, c.snapshot_upto_seq,
          c.complete};
}

}  // namespace

namespace {

records::RowMigrationState migration_state_record(row_store::RowMigrationState s) {
  records::RowMigrationState out;
  out.database_id = std::move(s.database_id);
  out.phase = static_cast<records::RowMigrationPhase>(static_cast<int32_t>(s.phase) + 1);
  if (s.preflight) {
    auto& p = *s.preflight;
    out.preflight = records::MigrationPreflightReport{std::move(p.database_id),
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
  if (s.checkpoint) out.checkpoint = checkpoint_record(std::move(*s.checkpoint));
  if (s.evidence) {
    out.evidence = records::RowMigrationEvidence{std::move(s.evidence->database_id),
                                                 checkpoint_record(std::move(s.evidence->local)),
                                                 checkpoint_record(std::move(s.evidence->peer)),
                                                 s.evidence->notebook_gate_observed,
                                                 s.evidence->database_v3_gate_observed};
  }
  return out;
}

}  // namespace

Call<records::RowMigrationState> row_store_migration_backfill(const Core& core,
                                                               records::MigrationBackfillBatch batch) {
  row_store::MigrationBackfillBatch in{std::move(batch.database_id), batch.schema_revision, batch.snapshot_upto_seq,
                                       shadow_rows(std::move(batch.rows)), batch.complete};
  return converted<records::RowMigrationState>(core->row_store_migration_backfill(std::move(in)),
                                               migration_state_record);
}

Call<records::RowMigrationState> row_store_migration_preflight(const Core& core,
                                                                records::MigrationPreflightInput input) {
  row_store::MigrationPreflightInput in{std::move(input.database_id),
                                        std::move(input.notebook_id),
                                        std::move(input.default_notebook_id),
                                        input.row_count,
                                        input.property_count,
                                        input.invalid_value_count,
                                        input.body_row_count,
                                        input.formula_or_rollup_view_count,
                                        input.unsupported_filter_or_sort_count,
                                        input.structure_schema_version};
  return converted<records::RowMigrationState>(core->row_store_migration_preflight(std::move(in)),
                                               migration_state_record);
}

Call<records::RowMigrationState> row_store_migration_advance(const Core& core, ArgString database_id,
                                                              records::RowMigrationPhase target) {
  return converted<records::RowMigrationState>(
      core->row_store_migration_advance(database_id.str(),
                                        static_cast<row_store::RowMigrationPhase>(static_cast<int32_t>(target) - 1)),
      migration_state_record);
}

Call<records::MigrationBackfillCheckpoint> row_store_migration_projection_checkpoint(const Core& core,
                                                                                    ArgString database_id) {
  return converted<records::MigrationBackfillCheckpoint>(
      core->row_store_migration_projection_checkpoint(database_id.str()), checkpoint_record);
}

Call<records::RowMigrationState> row_store_migration_record_evidence(const Core& core,
                                                                      records::RowMigrationEvidence evidence) {
  auto checkpoint = [](records::MigrationBackfillCheckpoint c) {
    return row_store::MigrationBackfillCheckpoint{std::move(c.last_row_id), c.count, std::move(c.canonical_hash),
                                                  c.schema_revision, c.snapshot_upto_seq, c.complete};
  };
  row_store::RowMigrationEvidence in{std::move(evidence.database_id), checkpoint(std::move(evidence.local)),
                                     checkpoint(std::move(evidence.peer)), evidence.notebook_gate_observed,
                                     evidence.database_v3_gate_observed};
  return converted<records::RowMigrationState>(core->row_store_migration_record_evidence(std::move(in)),
                                               migration_state_record);
}

Call<records::RowMigrationState> row_store_migration_attest_projection(const Core& core, ArgString database_id) {
  return converted<records::RowMigrationState>(core->row_store_migration_attest_projection(database_id.str()),
                                               migration_state_record);
}

Call<records::RowMigrationState> row_store_migration_state(const Core& core, ArgString database_id) {
  return converted<records::RowMigrationState>(core->row_store_migration_state(database_id.str()),
                                               migration_state_record);
}

Call<records::RowApplyResult> row_store_apply_local_batch(const Core& core, records::RowOpBatch batch,
                                                          records::LocalRowWriteRole role) {
  return converted<records::RowApplyResult>(
      core->row_store_apply_local_batch(row_batch(std::move(batch)),
                                        static_cast<row_store::LocalRowWriteRole>(static_cast<int32_t>(role) - 1)),
      [](row_store::RowApplyResult r) {
        return records::RowApplyResult{std::move(r.database_id), std::move(r.changed_row_ids), r.generation,
                                       r.duplicate};
      });
}

Call<records::SqlCatalog> row_store_catalog(const Core& core, ArgString database_id) {
  return converted<records::SqlCatalog>(core->row_store_catalog(database_id.str()), [](row_store::SqlCatalog c) {
    records::SqlCatalog out{std::move(c.state), {}};
    for (auto& t : c.tables) {
      records::SqlCatalogTable table{std::move(t.database_id), std::move(t.display_name), std::move(t.sql_name),
                                     t.schema_revision, {}};
      for (auto& col : t.columns) {
        table.columns.push_back({std::move(col.property_id), std::move(col.display_name), std::move(col.sql_name),
                                 std::move(col.logical_type), col.indexed});
      }
      out.tables.push_back(std::move(table));
    }
    return out;
  });
}

Call<void> row_store_reconcile_shadow(const Core& core, records::DatabaseSchema schema,
                                      std::vector<records::ShadowRow> rows) {
  return core->row_store_reconcile_shadow(database_schema(std::move(schema)), shadow_rows(std::move(rows)));
}

namespace {

records::SavedSqlQuery saved_query_record(row_store::SavedSqlQuery q) {
  return records::SavedSqlQuery{std::move(q.id), std::move(q.database_id), std::move(q.name), std::move(q.sql),
                                q.created_at, q.updated_at};
}

}  // namespace

Call<std::string> row_store_page_window_json(const Core& core, ArgString request_json) {
  return core->row_store_page_window_json(request_json.str());
}

Call<records::RowPage> row_store_page_window(const Core& core, ArgString database_id,
                                             std::optional<std::string> cursor, uint32_t limit,
                                             std::optional<uint64_t> expected_schema_revision) {
  return converted<records::RowPage>(
      core->row_store_page_window(database_id.str(), std::move(cursor), limit, expected_schema_revision),
      [](row_store::window::RowPage p) {
        records::RowPage out{std::move(p.database_id), {}, std::move(p.next_cursor), std::move(p.previous_cursor),
                             p.total_count, p.schema_revision, p.generation,
                             static_cast<records::RowPageStatus>(static_cast<int32_t>(p.status) + 1)};
        out.rows.reserve(p.rows.size());
        for (auto& r : p.rows) {
          records::RowPageRecord rec{std::move(r.row_id), std::move(r.title), std::move(r.sort_key), r.created_at,
                                     r.updated_at, {}};
          rec.cells.reserve(r.cells.size());
          for (auto& c : r.cells) {
            rec.cells.push_back(
                {std::move(c.property_id),
                 {static_cast<records::RowValueKind>(static_cast<int32_t>(c.value.kind) + 1), std::move(c.value.value)}});
          }
          out.rows.push_back(std::move(rec));
        }
        return out;
      });
}

Call<uint64_t> row_store_page_count(const Core& core, ArgString database_id,
                                    std::optional<uint64_t> expected_schema_revision) {
  return core->row_store_page_count(database_id.str(), expected_schema_revision);
}

Call<records::SqlQueryResult> row_store_sql_query(const Core& core, ArgString query_id,
                                                  records::SqlQueryRequest request) {
  return converted<records::SqlQueryResult>(
      core->row_store_sql_query(query_id.str(), {std::move(request.sql), request.max_rows, request.timeout_ms}),
      [](row_store::query::SqlQueryResult r) {
        records::SqlQueryResult out;
        for (auto& c : r.columns) out.columns.push_back({std::move(c.name), std::move(c.declared_type)});
        out.rows.reserve(r.rows.size());
        for (auto& row : r.rows) {
          records::SqlRow rec;
          rec.cells.reserve(row.cells.size());
          for (auto& c : row.cells) rec.cells.push_back({std::move(c.kind), std::move(c.value)});
          out.rows.push_back(std::move(rec));
        }
        out.truncated = r.truncated;
        out.elapsed_ms = r.elapsed_ms;
        for (auto& s : r.schema_revisions) out.schema_revisions.push_back({std::move(s.database_id), s.revision});
        out.referenced_database_ids = std::move(r.referenced_database_ids);
        return out;
      });
}

CoreResult<void> row_store_cancel_query(const Core& core, ArgString query_id) {
  return core->row_store_cancel_query(query_id.str());
}

Call<std::vector<std::string>> row_store_explain_query_plan(const Core& core, ArgString sql) {
  return core->row_store_explain_query_plan(sql.str());
}

Call<records::SavedSqlQuery> row_store_save_query(const Core& core, records::SavedSqlQueryDraft draft) {
  return converted<records::SavedSqlQuery>(
      core->row_store_save_query(
          {std::move(draft.id), std::move(draft.database_id), std::move(draft.name), std::move(draft.sql)}),
      saved_query_record);
}

Call<std::vector<records::SavedSqlQuery>> row_store_list_saved_queries(const Core& core, ArgString database_id) {
  return converted<std::vector<records::SavedSqlQuery>>(core->row_store_list_saved_queries(database_id.str()),
                                                        [](std::vector<row_store::SavedSqlQuery> list) {
                                                          std::vector<records::SavedSqlQuery> out;
                                                          out.reserve(list.size());
                                                          for (auto& q : list) {
                                                            out.push_back(saved_query_record(std::move(q)));
                                                          }
                                                          return out;
                                                        });
}

Call<records::SavedSqlQuery> row_store_rename_query(const Core& core, ArgString id, ArgString name) {
  return converted<records::SavedSqlQuery>(core->row_store_rename_query(id.str(), name.str()), saved_query_record);
}

Call<void> row_store_delete_query(const Core& core, ArgString id) { return core->row_store_delete_query(id.str()); }
Call<std::string> note_catalog_apply_local_json(const Core& core, ArgString note_op_json) {
  return core->note_catalog_apply_local_json(note_op_json.str());
}

Call<std::string> note_catalog_window_json(const Core& core, ArgString request_json) {
  return core->note_catalog_window_json(request_json.str());
}

Call<std::string> note_derived_backlinks_json(const Core& core, ArgString notebook_id, ArgString target_note_id,
                                              uint32_t limit) {
  return core->note_derived_backlinks_json(notebook_id.str(), target_note_id.str(), limit);
}

Call<void> note_derived_delete(const Core& core, ArgString note_id, ArgString notebook_id) {
  return core->note_derived_delete(note_id.str(), notebook_id.str());
}

Call<std::string> note_derived_rebuild_batch_json(const Core& core, ArgString batch_json) {
  return core->note_derived_rebuild_batch_json(batch_json.str());
}

Call<std::string> note_derived_rebuild_clear_json(const Core& core, ArgString notebook_id) {
  return core->note_derived_rebuild_clear_json(notebook_id.str());
}

Call<std::string> note_derived_references_json(const Core& core, ArgString notebook_id, ArgString kind,
                                               ArgString target_id, uint32_t limit) {
  return core->note_derived_references_json(notebook_id.str(), kind.str(), target_id.str(), limit);
}

Call<std::string> note_derived_search_json(const Core& core, ArgString notebook_id, ArgString query, uint32_t limit) {
  return core->note_derived_search_json(notebook_id.str(), query.str(), limit);
}

Call<void> note_derived_upsert_json(const Core& core, ArgString projection_json) {
  return core->note_derived_upsert_json(projection_json.str());
}

Call<std::string> note_catalog_migration_advance_json(const Core& core, ArgString notebook_id, ArgString target_json,
                                                      std::optional<std::string> evidence_json) {
  return core->note_catalog_migration_advance_json(notebook_id.str(), target_json.str(), std::move(evidence_json));
}

Call<std::string> note_catalog_migration_backfill_json(const Core& core, ArgString batch_json) {
  return core->note_catalog_migration_backfill_json(batch_json.str());
}

Call<std::string> note_catalog_migration_preflight_json(const Core& core, ArgString input_json) {
  return core->note_catalog_migration_preflight_json(input_json.str());
}

Call<std::string> note_catalog_migration_state_json(const Core& core, ArgString notebook_id) {
  return core->note_catalog_migration_state_json(notebook_id.str());
}

Call<std::string> note_bridge_apply_catalog_json(const Core& core, ArgString request_json) {
  return core->note_bridge_apply_catalog_json(request_json.str());
}

Call<std::string> note_bridge_claim_json(const Core& core, uint32_t limit) { return core->note_bridge_claim_json(limit); }

Call<bool> note_bridge_complete(const Core& core, ArgString op_id) { return core->note_bridge_complete(op_id.str()); }

Call<void> note_bridge_mark_legacy_done(const Core& core, ArgString op_id) {
  return core->note_bridge_mark_legacy_done(op_id.str());
}

Call<void> note_bridge_upsert_json(const Core& core, ArgString intent_json) {
  return core->note_bridge_upsert_json(intent_json.str());
}

}  // namespace morva::ffi::bodies
