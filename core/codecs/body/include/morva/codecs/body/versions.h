#pragma once
// Saved versions of a page body: the entries the editor and the core
// exchange, and the stored version payload.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/block_snapshot.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

enum class BodyVersionKind { kAuto, kManual, kBeforeRestore };
const json::NameEnum<BodyVersionKind>& json_descriptor(std::type_identity<BodyVersionKind>);

// One saved version. Strict; "label" and "authorPub" are written as null
// when none.
struct BodyVersionEntry {
  std::string id;
  BodyVersionKind kind = BodyVersionKind::kAuto;
  std::optional<std::string> label;
  int64_t createdAt = 0;
  std::optional<std::string> authorPub;
  std::string keyB64;
  int64_t size = 0;
  friend bool operator==(const BodyVersionEntry&, const BodyVersionEntry&) = default;
};
const json::Record<BodyVersionEntry>& json_descriptor(std::type_identity<BodyVersionEntry>);

// Appends one entry as compact JSON. Does not fail.
void write_body_version_entry(std::string& out, const BodyVersionEntry& entry);

// The stored version payload of a page body: kVersionPayloadMagic, then the
// strict JSON object {"version":1,"roots":[...]}.
struct P9Payload {
  uint32_t version = 1;
  std::vector<BlockSnapshot> roots;
  friend bool operator==(const P9Payload&, const P9Payload&) = default;
};
const json::Record<P9Payload>& json_descriptor(std::type_identity<P9Payload>);

// Refuses a text that does not start with the magic line before reading
// any JSON ("version payload has no version header").
json::Result<P9Payload> read_version_payload(std::string_view stored);
std::string write_version_payload(const P9Payload& payload);

}  // namespace morva::codecs::body
