#pragma once
// JSON forms of text deltas and of the styles of a stretch of text, for
// callers that exchange text deltas as JSON. Counts are Unicode scalar
// values. Items are objects with one of "retain", "insert" or "delete",
// plus "attributes" (an object of style name to value) on retains and
// inserts that carry styles.
//
// The readers take text from outside: they fail as a whole with an error,
// never with a partial value, and nest no deeper than values may.
#include <string_view>

#include "sevo/common/error.h"
#include "sevo/common/value_json.h"
#include "sevo/event/seq_delta.h"
#include "sevo/event/text_diff.h"
#include "support/result.h"

namespace sevo {

// One member per style, in ascending byte order of the names.
JsonTree text_meta_to_json_value(const TextMeta& meta);
// One object; a name given twice keeps its later value; "🦜:" strings
// become containers. Only white space may surround the object.
support::Result<TextMeta, SevoError> text_meta_from_json(std::string_view text);

// An array of item objects in delta order; a replace gives its insert and
// then its delete, and one with neither gives {"retain": 0}.
JsonTree text_delta_to_json_value(const TextDeltaRope<TextMeta>& delta);
// Reads an array of item objects, appending each to a new rope (joined with
// the last item where the rope allows). An item is read by the first of
// "retain", "insert", "delete" that it holds; an object with none fails
// with "Invalid delta item: " and the object.
support::Result<TextDeltaRope<TextMeta>, SevoError> text_delta_from_json(std::string_view text);

// The sequence-delta forms of a text delta, with the same item objects.
using TextSeqDelta = seq::Delta<StringSlice, TextMeta>;
using TextSeqDeltaItem = seq::DeltaItem<StringSlice, TextMeta>;

// One object per item, in order; no item is split or dropped, and counts of
// 0 are written as they are.
JsonTree text_seq_delta_to_json_value(const TextSeqDelta& delta);
JsonTree text_seq_item_to_json_value(const TextSeqDeltaItem& item);
// Reads an array of item objects, each read as by text_seq_item_from_json
// and pushed (so the result is normalised: deletes in a row add up, an
// insert goes in front of a delete it follows).
support::Result<TextSeqDelta, SevoError> text_seq_delta_from_json(std::string_view text);
// Reads one item object; one with none of the three keys fails with
// "Invalid delta item: " followed by `text` unchanged.
support::Result<TextSeqDeltaItem, SevoError> text_seq_item_from_json(std::string_view text);

}  // namespace sevo
