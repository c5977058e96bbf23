// Lengths of JSON changes, the version clamp of JSON exports, and redaction
// of a JSON change document.
#include <algorithm>
#include <limits>
#include <string>

#include "sevo/changes/utf8_walk.h"
#include "sevo/encoding/json_schema.h"

namespace sevo {
namespace {

constexpr int64_t kMaxCounter = std::numeric_limits<int32_t>::max();

RedactError invalid(std::string text) { return RedactError{RedactError::Kind::InvalidSchema, std::move(text)}; }

void null_unless_container(SevoValue& v) {
  if (!v.is_container()) v = SevoValue();
}

// Every scalar at character positions [from, to) becomes U+FFFD.
void redact_text(std::string& text, size_t from, size_t to) {
  std::string out;
  out.reserve(text.size() + 3 * (to - from));
  size_t pos = 0;
  for (size_t i = 0; i < text.size(); ++pos) {
    size_t n = std::min(utf8_seq_len(static_cast<uint8_t>(text[i])), text.size() - i);
    if (pos >= from && pos < to) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  text = std::move(out);
}

// Redacts atoms [from, to) of one op; false when its content is of a kind
// this build cannot read.
bool redact_content(JsonOpContent& content, size_t from, size_t to) {
  if (auto* ins = std::get_if<json_op::ListInsert>(&content)) {
    for (size_t i = from; i < std::min(to, ins->value.size()); ++i) null_unless_container(ins->value[i]);
  } else if (auto* set = std::get_if<json_op::MovableListSet>(&content)) {
    null_unless_container(set->value);
  } else if (auto* map = std::get_if<json_op::MapInsert>(&content)) {
    null_unless_container(map->value);
  } else if (auto* text = std::get_if<json_op::TextInsert>(&content)) {
    redact_text(text->text, from, to);
  } else if (auto* mark = std::get_if<json_op::TextMark>(&content)) {
    mark->style_value = SevoValue();
  } else if (auto* future = std::get_if<json_op::Future>(&content)) {
    if (!future->is_counter) return false;
    future->value = int64_t{0};
  }
  return true;
}

int64_t clamp_to(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

std::optional<size_t> json_change_checked_op_len(const JsonChange& change) {
  if (change.ops.empty()) return size_t{0};
  int64_t d = static_cast<int64_t>(change.ops.back().counter) - change.id.counter;
  if (d < 0 || d > kMaxCounter) return std::nullopt;
  size_t last = json_op_len(change.ops.back().content);
  if (last > std::numeric_limits<size_t>::max() - static_cast<size_t>(d)) return std::nullopt;
  return static_cast<size_t>(d) + last;
}

size_t json_change_op_len(const JsonChange& change) { return json_change_checked_op_len(change).value_or(0); }

VersionVector clamp_version_to_dag(const VersionVector& v, const VersionVector& dag_vv) {
  VersionVector out;
  for (const auto& [peer, counter] : v) {
    if (counter <= 0) continue;
    out.insert(peer, std::min(counter, dag_vv.get_or_zero(peer)));
  }
  return out;
}

std::string RedactError::message() const {
  if (kind == Kind::UnknownOperationType) return "unknown operation type";
  return "invalid schema: " + text;
}

support::Result<int32_t, RedactError> checked_op_length(const JsonOp& op) {
  size_t len = json_op_len(op.content);
  if (len == 0) return support::fail(invalid("op length must be greater than zero"));
  if (len > static_cast<size_t>(kMaxCounter)) return support::fail(invalid("op length is too large"));
  return static_cast<int32_t>(len);
}

support::Result<void, RedactError> redact(JsonSchema& schema, const VersionRange& range) {
  const std::optional<std::vector<PeerID>> peers = schema.peers;
  bool unknown_op = false;
  for (JsonChange& change : schema.changes) {
    PeerID peer = change.id.peer;
    if (peers) {
      if (peer >= peers->size()) return support::fail(invalid("peer index out of range"));
      peer = (*peers)[peer];
    }
    int64_t c = change.id.counter;
    if (c < 0) return support::fail(invalid("change id counter must be non-negative"));
    int64_t e = c;
    for (const JsonOp& op : change.ops) {
      if (op.counter < 0) return support::fail(invalid("op counter must be non-negative"));
      if (op.counter != e) return support::fail(invalid("op counters must be contiguous with the change id"));
      auto n = checked_op_length(op);
      if (!n) return support::propagate(std::move(n));
      e += *n;
      if (e > kMaxCounter) return support::fail(invalid("op counter overflow"));
    }
    // With 64-bit arithmetic over checked 32-bit counters the length can
    // neither overflow nor turn negative.
    int64_t end = e;
    auto span = range.get(peer);
    if (!span || !(span->start < end && span->end > c)) continue;
    for (JsonOp& op : change.ops) {
      int64_t o = op.counter;
      if (o >= span->end) break;
      auto n = checked_op_length(op);
      if (!n) return support::propagate(std::move(n));
      if (o + *n > kMaxCounter) return support::fail(invalid("op counter overflow"));
      if (o + *n <= span->start) continue;
      size_t from = static_cast<size_t>(clamp_to(span->start - o, 0, *n));
      size_t to = static_cast<size_t>(clamp_to(static_cast<int64_t>(span->end) - o, 0, *n));
      if (!redact_content(op.content, from, to)) unknown_op = true;
    }
  }
  if (unknown_op) return support::fail(RedactError{RedactError::Kind::UnknownOperationType, {}});
  return {};
}

}  // namespace sevo
