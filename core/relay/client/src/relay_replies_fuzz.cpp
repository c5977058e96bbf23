// Replies of the relay's key roll, invite, member list, schema gate and
// attestation calls are read from bytes the relay chose: every input must
// read as the record or give an error, and every attestation read is
// checked without stopping.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/relay/client/migration_attestations.h"
#include "morva/relay/client/relay_calls.h"
#include "morva/relay/client/schema_gates.h"

namespace {

template <class T>
void read_as(std::string_view text) {
  morva::relay::HttpReply reply{200, std::string(text)};
  (void)morva::relay::read_reply<T>(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_as<morva::relay::KeyRollReply>(text);
  read_as<morva::codecs::ClaimResp>(text);
  read_as<morva::codecs::CreateInviteResp>(text);
  read_as<morva::codecs::ListMembersResp>(text);
  morva::relay::HttpReply reply{200, std::string(text)};
  (void)morva::relay::read_task_schema_gate_response(reply);
  if (auto rows = morva::relay::read_reply<morva::codecs::RowMigrationAttestationListResp>(reply)) {
    morva::codecs::MigrationBackfillCheckpoint local;
    if (!rows->attestations.empty()) local = rows->attestations.front().checkpoint;
    (void)morva::relay::find_matching_row_attestation("db:d", std::string(64, 'a'), local, rows->attestations);
  }
  if (auto notes = morva::relay::read_reply<morva::codecs::NoteMigrationAttestationListResp>(reply)) {
    for (const auto& r : notes->attestations) (void)morva::relay::verify_note_migration_attestation("notes:n", r);
  }
  (void)morva::relay::read_ok_response(reply);
  return 0;
}
