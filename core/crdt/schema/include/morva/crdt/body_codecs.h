#pragma once
// The body protocol records and readers the schema layer uses: projection
// requests, structural acquisition reads, and reading and writing any body
// record from JSON text. Readers take members in any order, refuse
// duplicates, missing members and wrong types, and nest no deeper than the
// body protocol's bound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/projection.h"
#include "morva/codecs/body/structural.h"
#include "morva/crdt/body_records.h"
#include "morva/crdt/history_tokens.h"
#include "support/json/json.h"

namespace morva::crdt {

// Projection requests and structural acquisition reads are the body
// protocol's records.
namespace projection_requests = codecs::body::projection_request;
using codecs::body::BodyProjectionV2Request;
namespace acquisition_reads = codecs::body::acquisition_read;
using codecs::body::BodyStructuralAcquisitionRead;
using codecs::body::read_body_text;
using codecs::body::write_body_text;

}  // namespace morva::crdt
