#pragma once
// Relay replies the core reads outside the page-body protocol: room
// members and batch tokens.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// One member of a room as the relay reports it.
struct RelayMember {
  std::string pub;
  std::string role;
  int64_t addedAt = 0;
  std::optional<std::string> xPub;  // none when absent, also in the array form
  friend bool operator==(const RelayMember&, const RelayMember&) = default;
};
inline const json::Record<RelayMember>& json_descriptor(std::type_identity<RelayMember>) {
  static const json::Record<RelayMember> d(json::struct_name("RelayMember"), json::kLenient,
                                            {json::required<&RelayMember::pub>("pub"),
                                             json::required<&RelayMember::role>("role"),
                                             json::required<&RelayMember::addedAt>("addedAt"),
                                             json::defaulted<&RelayMember::xPub>("xPub")});
  return d;
}

// The relay's member-list reply.
struct ListMembersResp {
  std::optional<std::string> ownerPub;
  std::vector<RelayMember> members;
  friend bool operator==(const ListMembersResp&, const ListMembersResp&) = default;
};
inline const json::Record<ListMembersResp>& json_descriptor(std::type_identity<ListMembersResp>) {
  static const json::Record<ListMembersResp> d(json::struct_name("ListMembersResp"), json::kLenient,
                                                {json::optional<&ListMembersResp::ownerPub>("ownerPub"),
                                                 json::required<&ListMembersResp::members>("members")});
  return d;
}

// One room token of a token reply.
struct AuthTokenResp {
  std::string token;
  int64_t exp = 0;
  int64_t epoch = 0;  // 0 when absent
  std::optional<std::string> canonicalNotebookRoomId;
  friend bool operator==(const AuthTokenResp&, const AuthTokenResp&) = default;
};
inline const json::Record<AuthTokenResp>& json_descriptor(std::type_identity<AuthTokenResp>) {
  static const json::Record<AuthTokenResp> d(
      json::struct_name("AuthTokenResp"), json::kLenient,
      {json::required<&AuthTokenResp::token>("token"), json::required<&AuthTokenResp::exp>("exp"),
       json::defaulted<&AuthTokenResp::epoch>("epoch"),
       json::defaulted<&AuthTokenResp::canonicalNotebookRoomId>("canonicalNotebookRoomId")});
  return d;
}

// Room id to token; a room id given twice keeps its later value.
using AuthTokenMap = std::map<std::string, AuthTokenResp>;

// The reply of the batch token request; the relay names this record "Resp"
// in its errors.
struct BatchTokensResp {
  AuthTokenMap tokens;
  friend bool operator==(const BatchTokensResp&, const BatchTokensResp&) = default;
};
inline const json::Record<BatchTokensResp>& json_descriptor(std::type_identity<BatchTokensResp>) {
  static const json::Record<BatchTokensResp> d(json::struct_name("Resp"), json::kLenient,
                                                {json::required<&BatchTokensResp::tokens>("tokens")});
  return d;
}

// The pending page-scope rekey marker kept in the main store's settings is
// storage::PendingPageScopeRekey, read and written by the store itself.

// The relay's plain acknowledgement.
struct OkResp {
  bool ok = false;
  friend bool operator==(const OkResp&, const OkResp&) = default;
};
inline const json::Record<OkResp>& json_descriptor(std::type_identity<OkResp>) {
  static const json::Record<OkResp> d(json::struct_name("OkResp"), json::kLenient,
                                       {json::required<&OkResp::ok>("ok")});
  return d;
}

// The reply to an invite claim.
struct ClaimResp {
  bool ok = false;
  std::string role;
  friend bool operator==(const ClaimResp&, const ClaimResp&) = default;
};
inline const json::Record<ClaimResp>& json_descriptor(std::type_identity<ClaimResp>) {
  static const json::Record<ClaimResp> d(json::struct_name("ClaimResp"), json::kLenient,
                                          {json::required<&ClaimResp::ok>("ok"),
                                           json::required<&ClaimResp::role>("role")});
  return d;
}

// The reply to an invite creation.
struct CreateInviteResp {
  std::string inviteId;
  std::string claimCode;
  friend bool operator==(const CreateInviteResp&, const CreateInviteResp&) = default;
};
inline const json::Record<CreateInviteResp>& json_descriptor(std::type_identity<CreateInviteResp>) {
  static const json::Record<CreateInviteResp> d(json::struct_name("CreateInviteResp"), json::kLenient,
                                                 {json::required<&CreateInviteResp::inviteId>("inviteId"),
                                                  json::required<&CreateInviteResp::claimCode>("claimCode")});
  return d;
}

// The JSON object inside an invite link "morva://invite#...".
struct InviteLinkPayload {
  uint8_t v = 1;
  std::string room;
  std::string inviteId;
  std::string claimCode;
  std::string inviteSecret;  // standard Base64 of 32 bytes
  std::string sealedCK;      // standard Base64 of the sealed content key
  friend bool operator==(const InviteLinkPayload&, const InviteLinkPayload&) = default;
};
inline const json::Record<InviteLinkPayload>& json_descriptor(std::type_identity<InviteLinkPayload>) {
  static const json::Record<InviteLinkPayload> d(
      json::struct_name("InviteLinkPayload"), json::kLenient,
      {json::required<&InviteLinkPayload::v>("v"), json::required<&InviteLinkPayload::room>("room"),
       json::required<&InviteLinkPayload::inviteId>("inviteId"),
       json::required<&InviteLinkPayload::claimCode>("claimCode"),
       json::required<&InviteLinkPayload::inviteSecret>("inviteSecret"),
       json::required<&InviteLinkPayload::sealedCK>("sealedCK")});
  return d;
}

}  // namespace morva::codecs
