#pragma once
// What the generated entry points of the real core need besides the core
// object's own methods: the constructor, the conversions between the
// interface's records and the core's types (found by the entry points'
// to_interface / from_interface, see interface_adapt.h), and the few
// hand-written adapters of methods marked "adapter" in interface.def.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// Conversions, one per pair of types; enums cross by case (the interface's
// cases count from 1, the core's from 0).
namespace morva::ffi::records {

template <class T>
using As = std::type_identity<T>;

// Core values as interface records.
VaultIdentity interface_value(ffi::VaultIdentity v, As<VaultIdentity>);
DeviceLinkResult interface_value(relay::DeviceLinkResult v, As<DeviceLinkResult>);
RoomMember interface_value(relay::RoomMember v, As<RoomMember>);
VaultSession interface_value(relay::VaultSession v, As<VaultSession>);
PageSession interface_value(relay::PageSession v, As<PageSession>);
NoteSession interface_value(relay::NoteSession v, As<NoteSession>);
PageRoomKey interface_value(relay::PageRoomKey v, As<PageRoomKey>);
BatchToken interface_value(relay::BatchToken v, As<BatchToken>);
GrantBackfillResult interface_value(relay::GrantBackfillResult v, As<GrantBackfillResult>);
NotebookShareResult interface_value(relay::NotebookShareResult v, As<NotebookShareResult>);
AcceptedNotebookInvite interface_value(relay::AcceptedNotebookInvite v, As<AcceptedNotebookInvite>);
SchemaGateEvidence interface_value(relay::SchemaGateEvidence v, As<SchemaGateEvidence>);
TaskSchemaGateEvidence interface_value(relay::TaskSchemaGateEvidence v, As<TaskSchemaGateEvidence>);
AttachmentMeta interface_value(attachments::AttachmentMeta v, As<AttachmentMeta>);
AttachmentBackfillResult interface_value(commands::AttachmentBackfillResult v, As<AttachmentBackfillResult>);
VersionPayload interface_value(commands::VersionPayload v, As<VersionPayload>);
MigrationBackfillCheckpoint interface_value(row_store::MigrationBackfillCheckpoint v, As<MigrationBackfillCheckpoint>);
RowMigrationState interface_value(row_store::RowMigrationState v, As<RowMigrationState>);
RowApplyResult interface_value(row_store::RowApplyResult v, As<RowApplyResult>);
SqlCatalog interface_value(row_store::SqlCatalog v, As<SqlCatalog>);
SavedSqlQuery interface_value(row_store::SavedSqlQuery v, As<SavedSqlQuery>);
RowPage interface_value(row_store::window::RowPage v, As<RowPage>);
SqlQueryResult interface_value(row_store::query::SqlQueryResult v, As<SqlQueryResult>);

// Interface records as core values.
row_store::RowOpBatch internal_value(RowOpBatch v, As<row_store::RowOpBatch>);
row_store::DatabaseSchema internal_value(DatabaseSchema v, As<row_store::DatabaseSchema>);
row_store::ShadowRow internal_value(ShadowRow v, As<row_store::ShadowRow>);
row_store::MigrationBackfillBatch internal_value(MigrationBackfillBatch v, As<row_store::MigrationBackfillBatch>);
row_store::MigrationPreflightInput internal_value(MigrationPreflightInput v, As<row_store::MigrationPreflightInput>);
row_store::MigrationBackfillCheckpoint internal_value(MigrationBackfillCheckpoint v,
                                                     As<row_store::MigrationBackfillCheckpoint>);
row_store::RowMigrationEvidence internal_value(RowMigrationEvidence v, As<row_store::RowMigrationEvidence>);
row_store::RowMigrationPhase internal_value(RowMigrationPhase v, As<row_store::RowMigrationPhase>);
row_store::LocalRowWriteRole internal_value(LocalRowWriteRole v, As<row_store::LocalRowWriteRole>);
row_store::query::SqlQueryRequest internal_value(SqlQueryRequest v, As<row_store::query::SqlQueryRequest>);
row_store::query::SavedSqlQueryDraft internal_value(SavedSqlQueryDraft v, As<row_store::query::SavedSqlQueryDraft>);

}  // namespace morva::ffi::records

namespace morva::ffi::bodies {

using Core = std::shared_ptr<MorvaCore>;
template <class T>
using Call = boost::asio::awaitable<CoreResult<T>>;

CoreResult<Core> construct_core(std::string_view db_path, std::string_view relay_url);

// The methods marked "adapter". A body that is a coroutine of its own holds
// the core by value: the entry point passes a temporary.
Call<records::AttachmentMeta> save_attachment(Core core, std::optional<std::string> source_page_id,
                                              ArgString name, ArgString mime, ArgString data);
Call<std::map<std::string, int64_t>> get_applied_body_revs(Core core);
Call<void> sync_stop(const Core& core);

}  // namespace morva::ffi::bodies
