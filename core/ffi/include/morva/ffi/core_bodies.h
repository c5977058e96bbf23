#pragma once
// The method bodies the call interface reaches on the real core object, as
// the generated entry points call them: a free function per method taking
// the core first. Each hands over to the core object's own method; only the
// shapes the interface fixes (its records) are translated here.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/ffi/entry_support.h"
#include "core/ffi/interface_records.h"
#include "morva/ffi/morva_error.h"
#include "morva/ffi/core_error.h"
#include "morva/ffi/morva_core.h"

namespace morva::ffi {

// A core object method's error at the interface: an internal error as
// to_morva_error(error::Error) says, a plain message as Other.
MorvaError to_morva_error(CoreError&& e);

}  // namespace morva::ffi

namespace morva::ffi::bodies {

using Core = std::shared_ptr<MorvaCore>;
template <class T>
using Call = boost::asio::awaitable<CoreResult<T>>;

CoreResult<Core> construct_core(std::string_view db_path, std::string_view relay_url);

// Relay: device linking.
Call<records::DeviceLinkResult> relay_create_device_link(const Core& core);
Call<void> relay_finish_device_link(const Core& core, ArgString room_id);
Call<std::string> relay_get_blob(const Core& core, ArgString room_id, ArgString blob_id);
Call<void> relay_put_blob(const Core& core, ArgString room_id, ArgString blob_id, ArgString data_b64);
Call<std::vector<records::RoomMember>> relay_list_room_members(const Core& core, ArgString room_id);
Call<void> relay_set_member_role(const Core& core, ArgString room_id, ArgString target_pub, ArgString role);
Call<void> relay_remove_member(const Core& core, ArgString room_id, ArgString target_pub);

// Relay: sessions, batch tokens and vault registration.
Call<records::VaultSession> relay_vault_session(const Core& core);
Call<records::PageSession> relay_page_session(const Core& core, ArgString page_id);
Call<records::NoteSession> relay_note_session(const Core& core, ArgString page_id);
Call<records::PageRoomKey> relay_page_key(const Core& core, ArgString page_id);
Call<std::map<std::string, records::BatchToken>> relay_batch_tokens(const Core& core,
                                                                    std::vector<std::string> room_ids);
Call<std::string> relay_register_vault(const Core& core);
Call<void> relay_rotate_notebook_key(const Core& core, ArgString notebook_id);
Call<void> relay_sync_notebook(const Core& core, ArgString notebook_id);
Call<void> relay_grant_page_room(const Core& core, ArgString page_id);
Call<records::GrantBackfillResult> relay_grant_page_rooms(const Core& core, std::vector<std::string> page_ids);
Call<records::NotebookShareResult> relay_share_notebook(const Core& core, ArgString notebook_id, ArgString role);
Call<records::AcceptedNotebookInvite> relay_accept_notebook_invite(const Core& core, ArgString link);
Call<std::vector<std::string>> relay_list_shared_notebooks(const Core& core);
Call<std::vector<std::string>> relay_list_shared_notes(const Core& core);
Call<std::optional<std::string>> relay_refresh_notebook_role(const Core& core, ArgString notebook_id);
Call<std::optional<std::string>> relay_refresh_note_role(const Core& core, ArgString page_id);
Call<records::SchemaGateEvidence> relay_activate_structure_schema_v3_gate(const Core& core, ArgString room_id);
Call<records::SchemaGateEvidence> relay_activate_note_catalog_schema_v4_gate(const Core& core, ArgString notebook_id);
Call<records::TaskSchemaGateEvidence> relay_activate_task_schema_v2_gate(const Core& core, ArgString notebook_id);
Call<void> relay_share_page_under_notebook(const Core& core, ArgString page_id, ArgString notebook_id);
Call<void> relay_sync_attachments(const Core& core, ArgString page_id);
Call<records::AttachmentBackfillResult> relay_sync_all_attachments(const Core& core);

// Vault lifecycle and identity.
Call<records::VaultIdentity> get_vault_identity(const Core& core);
Call<std::string> identity_pub_hex(const Core& core);
Call<void> sync_stop(const Core& core);
Call<void> vault_lock(const Core& core);
Call<void> vault_setup(const Core& core, ArgString passphrase);
Call<void> vault_setup_from_pairing(const Core& core, ArgString passphrase, ArgString pair_code);
Call<std::string> vault_status(const Core& core);
Call<void> vault_unlock(const Core& core, ArgString passphrase);

// Stored page bodies.
Call<std::optional<std::string>> get_page_doc(const Core& core, ArgString id);
Call<void> save_page_doc(const Core& core, ArgString id, ArgString doc_json);

// Attachments.
Call<void> delete_attachment(const Core& core, ArgString attachment_id);
Call<std::vector<uint8_t>> get_attachment_data(const Core& core, ArgString attachment_id);
Call<records::AttachmentMeta> get_attachment_meta(const Core& core, ArgString attachment_id);
Call<std::vector<records::AttachmentMeta>> list_all_attachments(const Core& core);
Call<std::vector<records::AttachmentMeta>> list_attachments(const Core& core, ArgString page_id);
Call<void> register_remote_attachment(const Core& core, ArgString attachment_id, ArgString name, ArgString mime,
                                      int64_t size, ArgString created_at, std::optional<std::string> folder_id);
Call<void> rename_attachment(const Core& core, ArgString attachment_id, ArgString name);
Call<records::AttachmentMeta> save_attachment(const Core& core, std::optional<std::string> source_page_id,
                                              ArgString name, ArgString mime, ArgString data);
Call<void> set_attachment_folder(const Core& core, ArgString attachment_id, std::optional<std::string> folder_id);

// Resource keys and sharing.
Call<uint32_t> delete_resource_keys(const Core& core, ArgString resource_type, std::vector<std::string> ids);
Call<std::vector<std::string>> list_page_resource_key_ids(const Core& core);
Call<void> upsert_resource_key(const Core& core, ArgString resource_type, ArgString resource_id,
                               ArgString wrapped_key_b64);
Call<void> upsert_shared_note(const Core& core, ArgString page_id, ArgString role);
Call<void> upsert_shared_notebook(const Core& core, ArgString notebook_id, ArgString role);

// Vault-wide records.
Call<std::map<std::string, int64_t>> get_applied_body_revs(const Core& core);
Call<std::optional<std::string>> get_search_index(const Core& core);
Call<std::optional<std::string>> get_structure_doc(const Core& core);
Call<std::optional<std::string>> local_extras(const Core& core);
Call<void> save_local_extras(const Core& core, ArgString json);
Call<void> save_search_index(const Core& core, ArgString snapshot);
Call<void> save_structure_doc(const Core& core, ArgString update_b64);
Call<void> set_applied_body_rev(const Core& core, ArgString room_id, int64_t rev);

// Version history.
Call<uint32_t> version_gc(const Core& core, ArgString page_id, std::vector<std::string> live_ids);
Call<records::VersionPayload> version_payload(const Core& core, ArgString page_id, ArgString version_id,
                                              ArgString key_b64);
Call<int64_t> version_store(const Core& core, ArgString page_id, ArgString version_id, ArgString key_b64,
                            ArgString update_b64, std::optional<std::string> meta_json, ArgString kind,
                            std::optional<std::string> label);
Call<records::AttachmentBackfillResult> version_sync_all(const Core& core);

// Row store.
Call<records::RowApplyResult> row_store_apply_local_batch(const Core& core, records::RowOpBatch batch,
                                                          records::LocalRowWriteRole role);
Call<records::SqlCatalog> row_store_catalog(const Core& core, ArgString database_id);
Call<records::RowMigrationState> row_store_migration_advance(const Core& core, ArgString database_id,
                                                              records::RowMigrationPhase target);
Call<records::MigrationBackfillCheckpoint> row_store_migration_projection_checkpoint(const Core& core,
                                                                                    ArgString database_id);
Call<records::RowMigrationState> row_store_migration_record_evidence(const Core& core,
                                                                      records::RowMigrationEvidence evidence);
Call<records::RowMigrationState> row_store_migration_backfill(const Core& core,
                                                               records::MigrationBackfillBatch batch);
Call<records::RowMigrationState> row_store_migration_preflight(const Core& core,
                                                                records::MigrationPreflightInput input);
Call<records::RowMigrationState> row_store_migration_attest_projection(const Core& core, ArgString database_id);
Call<records::RowMigrationState> row_store_migration_state(const Core& core, ArgString database_id);
Call<void> row_store_reconcile_shadow(const Core& core, records::DatabaseSchema schema,
                                      std::vector<records::ShadowRow> rows);

// Row windows and the read-only SQL service.
Call<std::string> row_store_page_window_json(const Core& core, ArgString request_json);
Call<records::RowPage> row_store_page_window(const Core& core, ArgString database_id,
                                             std::optional<std::string> cursor, uint32_t limit,
                                             std::optional<uint64_t> expected_schema_revision);
Call<uint64_t> row_store_page_count(const Core& core, ArgString database_id,
                                    std::optional<uint64_t> expected_schema_revision);
Call<records::SqlQueryResult> row_store_sql_query(const Core& core, ArgString query_id,
                                                  records::SqlQueryRequest request);
CoreResult<void> row_store_cancel_query(const Core& core, ArgString query_id);
Call<std::vector<std::string>> row_store_explain_query_plan(const Core& core, ArgString sql);
Call<records::SavedSqlQuery> row_store_save_query(const Core& core, records::SavedSqlQueryDraft draft);
Call<std::vector<records::SavedSqlQuery>> row_store_list_saved_queries(const Core& core, ArgString database_id);
Call<records::SavedSqlQuery> row_store_rename_query(const Core& core, ArgString id, ArgString name);
Call<void> row_store_delete_query(const Core& core, ArgString id);
// Note catalog and derived index.
Call<std::string> note_catalog_apply_local_json(const Core& core, ArgString note_op_json);
Call<std::string> note_catalog_window_json(const Core& core, ArgString request_json);
Call<std::string> note_derived_backlinks_json(const Core& core, ArgString notebook_id, ArgString target_note_id,
                                              uint32_t limit);
Call<void> note_derived_delete(const Core& core, ArgString note_id, ArgString notebook_id);
Call<std::string> note_derived_rebuild_batch_json(const Core& core, ArgString batch_json);
Call<std::string> note_derived_rebuild_clear_json(const Core& core, ArgString notebook_id);
Call<std::string> note_derived_references_json(const Core& core, ArgString notebook_id, ArgString kind,
                                               ArgString target_id, uint32_t limit);
Call<std::string> note_derived_search_json(const Core& core, ArgString notebook_id, ArgString query, uint32_t limit);
Call<void> note_derived_upsert_json(const Core& core, ArgString projection_json);
Call<std::string> note_catalog_migration_advance_json(const Core& core, ArgString notebook_id, ArgString target_json,
                                                      std::optional<std::string> evidence_json);
Call<std::string> note_catalog_migration_backfill_json(const Core& core, ArgString batch_json);
Call<std::string> note_catalog_migration_preflight_json(const Core& core, ArgString input_json);
Call<std::string> note_catalog_migration_state_json(const Core& core, ArgString notebook_id);
Call<std::string> note_bridge_apply_catalog_json(const Core& core, ArgString request_json);
Call<std::string> note_bridge_claim_json(const Core& core, uint32_t limit);
Call<bool> note_bridge_complete(const Core& core, ArgString op_id);
Call<void> note_bridge_mark_legacy_done(const Core& core, ArgString op_id);
Call<void> note_bridge_upsert_json(const Core& core, ArgString intent_json);

}  // namespace morva::ffi::bodies
