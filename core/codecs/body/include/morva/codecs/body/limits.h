#pragma once
// Limits and fixed labels shared by every body protocol record.
//
// These values are part of stored and synced formats: payloads written by
// one build must read in every other one, and digests stored in page bodies
// must come out the same everywhere. Never change a value here; add a new
// constant for a new format instead.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morva::codecs::body {

// JSON nesting allowed by every body protocol reader (outermost = 1).
inline constexpr int kMaxJsonDepth = 127;

// Deepest block nesting a page body may reach (root blocks are level 1).
//
// Each block level costs two JSON levels (the "children" array and the child
// object), and the payloads that carry whole block trees wrap them in a few
// more levels: the deepest is a structural history swap, where a root block
// stands at JSON level 5 and a block of level d opens its "attrs" object at
// level 2d + 4. The editor's subtree snapshots are deeper still per level
// (a text node's runs, marks and attributes hang below the deepest element:
// a transform command reaches level 2d + 12 with scalar attribute values).
// 48 keeps every such payload, an undo token or a version included, well
// inside kMaxJsonDepth, with room left for attribute values that are small
// arrays or objects. A page body must not be written deeper
// (exceeds_page_depth, block_snapshot.h), so that every body that can be
// written can also be read back from its versions and undo tokens.
inline constexpr int kMaxPageDepth = 48;

// The largest JSON text any body protocol call accepts (64 MiB), rich edits
// included.
inline constexpr size_t kMaxBodyJsonBytes = 64u * 1024u * 1024u;
// The largest history payload JSON that still fits a sealed token: the token
// adds a 24-byte nonce and a 16-byte tag and must stay within 64 MiB.
inline constexpr size_t kMaxHistoryPayloadBytes = kMaxBodyJsonBytes - 40;

// Error text for a rich-edit command text beyond kMaxBodyJsonBytes.
inline constexpr std::string_view kRichEditTooLarge = "rich-edit JSON exceeds the 64 MiB limit";

// Texts that error messages echo from the input (a found string, an unknown
// key or variant name) are cut to this many bytes when they go to the trace
// file, so that a peer cannot fill the trace with its own data.
inline constexpr size_t kTraceEchoPrefix = 32;

// Block attribute that stores a block's inline marks as a MarkSpan list.
inline constexpr std::string_view kMarksAttribute = "_morva_marks_v1";

// First line of a stored version payload (followed by a line feed).
inline constexpr std::string_view kVersionPayloadMagic = "morva-sevo-ver-v1\n";

// ---- Labels of derived values and sealed tokens.
//
// Each label is the domain tag of one digest or the associated data of one
// kind of sealed token: ASCII, no terminator. Digests over them are stored
// in synced page bodies ("marksSha256B64" of a comment anchor, a thread's
// revision), so every build must use exactly these bytes.
namespace labels {
// Digest of the mark spans under a comment anchor ("marksSha256B64").
inline constexpr std::string_view kAnchorMarksDigest = "morva.sevo.comment-anchor-marks.v1";
// Digest that names one revision of a comment thread.
inline constexpr std::string_view kThreadRevision = "morva.sevo.comment-thread.v1";
// Associated data of sealed history tokens, one per kind.
inline constexpr std::string_view kStructuralHistoryToken = "morva.sevo.structural-history.v1";
inline constexpr std::string_view kCommentHistoryToken = "morva.sevo.comment-history.v1";
inline constexpr std::string_view kMarkHistoryToken = "morva.sevo.mark-history.v1";

static_assert(kAnchorMarksDigest.size() == 34);
static_assert(kThreadRevision.size() == 28);
static_assert(kStructuralHistoryToken.size() == 32);
static_assert(kCommentHistoryToken.size() == 29);
static_assert(kMarkHistoryToken.size() == 26);
}  // namespace labels

}  // namespace morva::codecs::body
