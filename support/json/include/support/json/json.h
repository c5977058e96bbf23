#pragma once
// The strict JSON toolkit every record codec is built on.
//
//   error.h     Error (message + optional line/column), the message pieces,
//               the one float form.
//   writer.h    Writer: compact output, fixed escaping and number forms.
//   source.h    Dialect, and the three sources records are read from:
//               TextSource (JSON text), HeldSource over an Arena (a held
//               value, or a document copied into one).
//   document.h  Document (nlohmann::json) as the plain value tree, parsed
//               and printed with this toolkit's rules.
//   record.h    Codecs, record descriptors (Record, NameEnum, ExternalEnum,
//               TaggedEnum, AdjacentEnum, Untagged) and the entry points
//               read_text / read_bytes / read_held / read_document /
//               write_text.
//
// Dialects: the body protocol and the sync/relay records agree on almost
// everything; where they differ each codec passes its owner's dialect:
//   kBodyProtocol  nesting up to 127 levels; errors found while a held value
//                  is converted carry the position where the text reader
//                  stopped; a nested tagged enum inside a held value may
//                  name its variant by index; a short array form names the
//                  position of the first field without a value.
//   kSyncRecords   nesting up to 128 levels; errors found in a held value
//                  carry no position, also inside a record read from text;
//                  tags are strings only; a short array form counts the
//                  values read.
//
// Everything is single-threaded per call; descriptors are immutable and
// shared. Readers never recurse on data they skip, and never reserve memory
// from counts found in the input.
#include "support/json/document.h"
#include "support/json/error.h"
#include "support/json/record.h"
#include "support/json/source.h"
#include "support/json/writer.h"
