#pragma once
// Container types and container ids. A document is a tree of containers;
// each is named either as a root (name and type) or by the op that created
// it. Mergeable children of a map are roots whose name encodes the parent
// and the key, so two peers creating the child under one key get one id.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sevo/common/error.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo {

class SevoValue;

class ContainerType {
 public:
  // Declared order; also the type byte of the compact serialised form.
  enum class Kind : uint8_t { Text, Map, List, MovableList, Tree, Counter, Unknown };

  static const ContainerType Text;
  static const ContainerType Map;
  static const ContainerType List;
  static const ContainerType MovableList;
  static const ContainerType Tree;
  static const ContainerType Counter;
  static constexpr ContainerType unknown(uint8_t code) {
    return ContainerType(Kind::Unknown, code);
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_unknown() const { return kind_ == Kind::Unknown; }
  // Byte code of the byte forms: Map 0, List 1, Text 2, Tree 3, MovableList 4,
  // Counter 5, Unknown its own code.
  uint8_t to_byte() const;
  // 0..5 give the known types, anything else Unknown with that code.
  static ContainerType from_byte(uint8_t code);
  // The type byte of the compact form: the declared index, or the code of Unknown.
  uint8_t declared_index() const;
  static ContainerType from_declared_index(uint8_t index);

  // "Map", "MovableList", "Unknown(7)"; display and debug are the same.
  std::string to_string() const;
  // Exact names (also lower-camel), or "...(<code>)"; DecodeError otherwise.
  static support::Result<ContainerType, SevoError> parse(std::string_view text);

  // The value of a fresh container of this type. Unknown has none: asking stops the program.
  SevoValue default_value() const;

  friend constexpr bool operator==(const ContainerType&, const ContainerType&) = default;
  friend constexpr std::strong_ordering operator<=>(const ContainerType& a,
                                                    const ContainerType& b) {
    if (auto c = a.kind_ <=> b.kind_; c != 0) return c;
    return a.code_ <=> b.code_;
  }

 private:
  constexpr ContainerType(Kind kind, uint8_t code) : kind_(kind), code_(code) {}
  Kind kind_;
  uint8_t code_;  // only for Unknown; 0 otherwise
};

inline constexpr ContainerType ContainerType::Text{Kind::Text, 0};
inline constexpr ContainerType ContainerType::Map{Kind::Map, 0};
inline constexpr ContainerType ContainerType::List{Kind::List, 0};
inline constexpr ContainerType ContainerType::MovableList{Kind::MovableList, 0};
inline constexpr ContainerType ContainerType::Tree{Kind::Tree, 0};
inline constexpr ContainerType ContainerType::Counter{Kind::Counter, 0};

std::ostream& operator<<(std::ostream& os, ContainerType t);

// Names of mergeable children begin with this; no user-chosen root name may.
inline constexpr std::string_view kMergeablePrefix = "\xF0\x9F\xA4\x9D:";  // U+1F91D ":"
// Marks a container id written as a string value.
inline constexpr std::string_view kContainerValuePrefix = "\xF0\x9F\xA6\x9C:";  // U+1F99C ":"

class ContainerID {
 public:
  // A root container, found by name. The name is not checked here.
  static ContainerID root(InternalString name, ContainerType type);
  // The container created by the op peer/counter.
  static ContainerID normal(PeerID peer, Counter counter, ContainerType type);
  static ContainerID normal(ID id, ContainerType type) { return normal(id.peer, id.counter, type); }

  bool is_root() const { return root_; }
  bool is_normal() const { return !root_; }
  ContainerType container_type() const { return type_; }
  // Root only.
  const InternalString& name() const { return name_; }
  // Normal only.
  PeerID peer() const { return peer_; }
  Counter counter() const { return counter_; }
  ID id() const { return ID{peer_, counter_}; }

  // cid:root-page:Map, cid:5@12:Text
  std::string to_string() const;
  // Root("page" Map), Normal(Text 5@12)
  std::string debug() const;
  // The inverse of to_string; none when the text is not a container id.
  static std::optional<ContainerID> parse(std::string_view text);

  // Root: code|0x80, LEB128 name length, name. Normal: code, peer LE (8), counter LE (4).
  support::Bytes to_bytes() const;
  // DecodeError "Decode container id failed" on any malformed input.
  static support::Result<ContainerID, SevoError> try_from_bytes(support::ByteView bytes);
  // For bytes the engine wrote itself; a failure stops the program.
  static ContainerID from_bytes(support::ByteView bytes);

  // "🦜:" and the text form.
  std::string to_sevo_value_string() const;
  static std::optional<ContainerID> try_from_sevo_value_string(std::string_view text);

  // The compact serialised form used inside compact values.
  void write_compact(support::Bytes& out) const;
  static support::Result<ContainerID, SevoError> read_compact(support::ByteReader& in);

  // A root id of `child` type named after the parent and the key.
  // Requires: parent is a Map (fatal otherwise).
  static ContainerID new_mergeable(const ContainerID& parent, std::string_view key,
                                   ContainerType child);
  bool is_mergeable() const;
  struct Mergeable;
  // The parent, key and child type that new_mergeable was given; none for other ids.
  std::optional<Mergeable> parse_mergeable() const;

  friend bool operator==(const ContainerID& a, const ContainerID& b);
  friend std::strong_ordering operator<=>(const ContainerID& a, const ContainerID& b);

 private:
  ContainerID() = default;
  bool root_ = false;
  ContainerType type_ = ContainerType::Map;
  InternalString name_;  // root only
  PeerID peer_ = 0;      // normal only
  Counter counter_ = 0;  // normal only
};

struct ContainerID::Mergeable {
  ContainerID parent;
  std::string key;
  ContainerType child_type;
};

std::ostream& operator<<(std::ostream& os, const ContainerID& id);

// Refuses names that are empty, hold "/" or NUL, or claim the mergeable prefix.
bool check_root_container_name(std::string_view name);

}  // namespace sevo

template <>
struct std::hash<sevo::ContainerID> {
  size_t operator()(const sevo::ContainerID& id) const;
};
