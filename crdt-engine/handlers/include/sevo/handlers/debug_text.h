#pragma once
// Diagnostic texts of engine types whose plain field-by-field form would
// hide what matters: packed bits decoded, reserved chunk markers named,
// stored bytes left out. Used in log lines and failure messages; the form
// is the usual one (Name { field: value, ... }, Name(value), [items]).
#include <string>

#include "sevo/change_store/changes_block.h"
#include "sevo/changes/change.h"
#include "sevo/diff/subscriber_set.h"
#include "sevo/oplog/oplog.h"
#include "sevo/richtext/chunk.h"
#include "sevo/richtext/fugue_span.h"
#include "sevo/richtext/style_range_map.h"
#include "sevo/versions/frontiers.h"

namespace sevo {

// TextStyleInfo { data: "0b00000110", expand_before: true, expand_after: true }
// (bit 1 expands before, bit 2 after).
std::string debug_text_style_info(TextStyleInfoFlag flag);

// RichtextChunk { value: Text(5..9) }, or the value StyleAnchor { id: 7,
// anchor_type: Start }, Unknown(3), MoveAnchor.
std::string debug_text(const richtext::RichtextChunk& chunk);

// The ids as a list, counter@peer each: [], [3@1], [3@1, 5@2].
std::string debug_text(const Frontiers& frontiers);

// Status { future: false, delete_times: 1 }
std::string debug_text(const richtext::Status& status);

// PosCache { unicode_len: .., bytes: .., utf16_len: .., entity_len: .. }
std::string debug_text(const richtext::RichtextCache& cache);

// Cache { len: .., changed_num: .. }
std::string debug_text(const richtext::RopeCache& cache);

// StyleOp { lamport: 3, peer: 1, cnt: 0, key: "bold", value: Bool(true),
// info: TextStyleInfo { .. } }
std::string debug_text(const richtext::StyleOp& op);

// Styles { styles: {"bold": [StyleOp { .. }]} }, keys in order.
std::string debug_text(const richtext::Styles& styles);

// The error's name: CannotEmitEventDueToRecursiveCall.
std::string debug_text(SubscriptionError error);

// Change { id: 0@1, lamport: 0, deps: [], timestamp: 0, msg: None, ops: [..] },
// each op as Op { counter: 0, container: .., len: 3 }.
std::string debug_text(const Change& change);

// ChangesBlockContent::Changes([..]) for a parsed block,
// ChangesBlockContent::Bytes for one held only as stored bytes (its bytes
// are never shown), ChangesBlockContent::Both([..]) for one with both.
std::string debug_text(const ChangesBlock& block);

// PendingChanges { changes: {peer: {counter: [..]}} }
std::string debug_pending_changes(const PendingChanges& pending);

}  // namespace sevo
