#include "sevo/handlers/debug_text.h"

#include <algorithm>
#include <bitset>
#include <vector>

#include "sevo/handlers/basic_handler.h"

namespace sevo {
namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

template <class Items, class F>
std::string list_text(const Items& items, F&& each) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += each(item);
  }
  return out + "]";
}

std::string changes_text(const std::vector<Change>& changes) {
  return list_text(changes, [](const Change& c) { return debug_text(c); });
}

}  // namespace

std::string debug_text_style_info(TextStyleInfoFlag flag) {
  return "TextStyleInfo { data: \"0b" + std::bitset<8>(flag).to_string() +
         "\", expand_before: " + bool_text((flag & 2) != 0) + ", expand_after: " + bool_text((flag & 4) != 0) + " }";
}

std::string debug_text(const richtext::RichtextChunk& chunk) {
  return "RichtextChunk { value: " + chunk.debug() + " }";
}

std::string debug_text(const Frontiers& frontiers) {
  std::vector<ID> ids;
  frontiers.for_each([&](ID id) { ids.push_back(id); });
  return list_text(ids, [](ID id) { return id.to_string(); });
}

std::string debug_text(const richtext::Status& status) {
  return std::string("Status { future: ") + bool_text(status.future) +
         ", delete_times: " + std::to_string(status.delete_times) + " }";
}

std::string debug_text(const richtext::RichtextCache& cache) {
  // The counts are shown signed, as the position queries use them.
  auto n = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  return "PosCache { unicode_len: " + n(cache.unicode) + ", bytes: " + n(cache.bytes) +
         ", utf16_len: " + n(cache.utf16) + ", entity_len: " + n(cache.entity) + " }";
}

std::string debug_text(const richtext::RopeCache& cache) {
  return "Cache { len: " + std::to_string(cache.len) + ", changed_num: " + std::to_string(cache.changed_num) + " }";
}

std::string debug_text(const richtext::StyleOp& op) {
  return "StyleOp { lamport: " + std::to_string(op.lamport) + ", peer: " + std::to_string(op.peer) +
         ", cnt: " + std::to_string(op.cnt) + ", key: " + quoted(op.key.as_str()) + ", value: " + debug_value(op.value) +
         ", info: " + debug_text_style_info(op.info.data) + " }";
}

std::string debug_text(const richtext::Styles& styles) {
  std::string out = "Styles { styles: {";
  bool first = true;
  for (const auto& [key, ops] : styles.entries()) {
    if (!first) out += ", ";
    first = false;
    out += quoted(key.as_str()) + ": " +
           list_text(ops, [](const richtext::StyleOpRef& op) { return op ? debug_text(*op) : std::string("None"); });
  }
  return out + "} }";
}

std::string debug_text(SubscriptionError error) {
  switch (error) {
    case SubscriptionError::CannotEmitEventDueToRecursiveCall:
      return "CannotEmitEventDueToRecursiveCall";
  }
  return "SubscriptionError";
}

std::string debug_text(const Change& change) {
  std::string ops = list_text(change.ops, [](const Op& op) {
    return "Op { counter: " + std::to_string(op.counter) + ", container: " + op.container.to_string() +
           ", len: " + std::to_string(op.atom_len()) + " }";
  });
  std::string msg = change.commit_msg ? "Some(\"" + *change.commit_msg + "\")" : "None";
  return "Change { id: " + change.id.to_string() + ", lamport: " + std::to_string(change.lamport) +
         ", deps: " + debug_text(change.deps) + ", timestamp: " + std::to_string(change.timestamp) +
         ", msg: " + msg + ", ops: " + ops + " }";
}

std::string debug_text(const ChangesBlock& block) {
  if (!block.has_changes()) return "ChangesBlockContent::Bytes";
  const std::string changes = changes_text(*block.changes());
  if (block.encoded()) return "ChangesBlockContent::Both(" + changes + ")";
  return "ChangesBlockContent::Changes(" + changes + ")";
}

std::string debug_pending_changes(const PendingChanges& pending) {
  // Peers in order, so that equal contents give equal texts.
  std::vector<PeerID> peers;
  for (const auto& [peer, by_counter] : pending) peers.push_back(peer);
  std::sort(peers.begin(), peers.end());
  std::string out = "PendingChanges { changes: {";
  bool first_peer = true;
  for (PeerID peer : peers) {
    if (!first_peer) out += ", ";
    first_peer = false;
    out += std::to_string(peer) + ": {";
    bool first = true;
    for (const auto& [counter, changes] : pending.at(peer)) {
      if (!first) out += ", ";
      first = false;
      out += std::to_string(counter) + ": " + changes_text(changes);
    }
    out += "}";
  }
  return out + "} }";
}

}  // namespace sevo
