#pragma once
// The sealed envelopes in which one operation travels through a room: a
// database row batch through its row room, a note operation (or a note
// snapshot piece) through its note-catalog room.
//
// Only the JSON form lives here. Sealing and opening (keys, associated
// data, size bounds, version and room checks) belong to the rooms; the
// readers check the form only, so an envelope of another version reads and
// the room refuses it with its own message.
#include <cstdint>
#include <string>

#include "morva/codecs/sync/json_io.h"

namespace morva::codecs {

// A sealed `RowOpBatch`. Its keys are lowerCamelCase like the batch.
struct RowOpWireEnvelope {
  uint16_t version = 0;
  std::string databaseId;
  std::string opId;
  std::string ciphertextB64;  // standard padded Base64 of nonce, ciphertext and tag
  friend bool operator==(const RowOpWireEnvelope&, const RowOpWireEnvelope&) = default;
};
inline const json::Record<RowOpWireEnvelope>& json_descriptor(std::type_identity<RowOpWireEnvelope>) {
  using E = RowOpWireEnvelope;
  static const json::Record<E> d(json::struct_name("RowOpWireEnvelope"), json::kLenient,
                                 {json::required<&E::version>("version"),
                                  json::required<&E::databaseId>("databaseId"), json::required<&E::opId>("opId"),
                                  json::required<&E::ciphertextB64>("ciphertextB64")});
  return d;
}

// A sealed note-catalog payload. Its keys are snake_case, unlike the note
// operation inside; the lowerCamelCase spellings are not aliases.
struct NoteCatalogWireEnvelope {
  uint16_t version = 0;
  std::string notebook_id;
  std::string op_id;
  std::string ciphertext_b64;  // standard padded Base64 of nonce, ciphertext and tag
  friend bool operator==(const NoteCatalogWireEnvelope&, const NoteCatalogWireEnvelope&) = default;
};
inline const json::Record<NoteCatalogWireEnvelope>& json_descriptor(std::type_identity<NoteCatalogWireEnvelope>) {
  using E = NoteCatalogWireEnvelope;
  static const json::Record<E> d(json::struct_name("NoteCatalogWireEnvelope"), json::kLenient,
                                 {json::required<&E::version>("version"),
                                  json::required<&E::notebook_id>("notebook_id"), json::required<&E::op_id>("op_id"),
                                  json::required<&E::ciphertext_b64>("ciphertext_b64")});
  return d;
}

}  // namespace morva::codecs
