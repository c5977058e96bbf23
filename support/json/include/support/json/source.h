#pragma once
// The three places records are read from, behind one pull interface.
//
// - `TextSource`: complete JSON text. Errors carry line and column.
// - `HeldSource` over an `Arena`: a held value, i.e. the members of an
//   internally tagged object (or the elements of its array form) that were
//   kept while the tag was sought, in text order, duplicates and number kinds
//   kept. Also the buffer of an untagged enum.
// - `HeldSource` with origin kDocument: a plain value tree (see document.h),
//   copied into an arena when reading starts.
//
// The record engine (record.h) drives a `Source` and never looks at bytes;
// the few rules that differ between the places (what surplus array elements
// give, integer tags, an empty object as unit) are asked of the source.
//
// Sources are single-threaded cursors; string views they return stay valid
// until the next call on the same source.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/error.h"

namespace support::json {

// The points where the two families of records differ. Each codec passes the
// dialect of the subsystem that owns it.
struct Dialect {
  // Arrays and objects may nest this many levels (outermost = 1).
  int max_depth;
  // Errors raised while a held value is converted get the position where the
  // text reader stopped (after the tagged object). Without it they carry no
  // position, also when a record read from text encloses the held value.
  bool held_errors_positioned;
  // A nested internally tagged enum inside a held value may name its variant
  // by its position (a non-negative integer).
  bool held_integer_tags;
  // An array form that ends early reports the position of the first field
  // without a value (defaulted fields passed over); otherwise the number of
  // values read.
  bool short_array_names_position = true;
};

// Body protocol records: 127 levels, held-value errors positioned, integer
// tags, a short array form names the missing field's position.
inline constexpr Dialect kBodyProtocol{127, true, true, true};
// Sync and relay records: 128 levels, held-value errors without position,
// tags always strings, a short array form counts the values read.
inline constexpr Dialect kSyncRecords{128, false, false, false};

// A JSON number as the reader classed it: an integer literal that fits u64 is
// unsigned, a negative one that fits i64 is signed, anything else (fraction,
// exponent, out of both ranges, minus zero) is a double.
struct Number {
  enum class Kind : uint8_t { kUnsigned, kSigned, kFloat };
  Kind kind = Kind::kUnsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  static Number from_u64(uint64_t v) { return {Kind::kUnsigned, v, 0, 0}; }
  static Number from_i64(int64_t v) { return {Kind::kSigned, 0, v, 0}; }
  static Number from_f64(double v) { return {Kind::kFloat, 0, 0, v}; }
  // "integer `5`" / "floating point `1.0`".
  std::string describe() const;
};

enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// ---- Arena: a flat, preorder store of JSON values (no node per allocation).
enum class NodeKind : uint8_t { kNull, kFalse, kTrue, kUnsigned, kSigned, kFloat, kString, kArray, kObject };

struct Node {
  NodeKind kind = NodeKind::kNull;
  // kString: byte length. kArray: element count. kObject: member count.
  uint64_t count = 0;
  // Number bits; kString: offset into Arena::strings; containers: index one
  // past the last node of the subtree.
  uint64_t payload = 0;
  // Text offset where an error about this node points (after a scalar or a
  // key, at the opening bracket of a container). Only set for text origin.
  uint64_t offset = 0;
};

// Object members are stored as a kString key node followed by the value's
// subtree. Immutable once built.
struct Arena {
  std::vector<Node> nodes;
  std::string strings;

  // Index one past the subtree rooted at `i`.
  uint64_t end_of(uint64_t i) const {
    const Node& n = nodes[i];
    return n.kind == NodeKind::kArray || n.kind == NodeKind::kObject ? n.payload : i + 1;
  }
  std::string_view string_at(uint64_t i) const {
    return std::string_view(strings).substr(nodes[i].payload, nodes[i].count);
  }
  Number number_at(uint64_t i) const;
  // Describes node `i` for an invalid-type error.
  std::string describe(uint64_t i) const;
};

// A value kept for later reading: an arena (shared, immutable) and the root.
struct Held {
  std::shared_ptr<const Arena> arena;
  uint64_t root = 0;
  // True when built from text; node offsets are then meaningful.
  bool from_text = false;
};

class Source {
 public:
  enum class Origin : uint8_t { kText, kHeld, kDocument };

  Source(const Dialect& d, Origin o) : dialect_(d), origin_(o) {}
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const Dialect& dialect() const { return dialect_; }
  Origin origin() const { return origin_; }

  // Kind of the next value. Text: skips whitespace; fails at the end of input
  // ("EOF while parsing a value") or on a byte that starts no value.
  virtual Result<Kind> peek() = 0;
  // Each read_X requires that peek() just gave the matching kind.
  virtual Status read_null() = 0;
  virtual Result<bool> read_bool() = 0;
  virtual Result<Number> read_number() = 0;
  // The unescaped string; valid until the next call.
  virtual Result<std::string_view> read_string() = 0;

  // Requires: peek() gave kArray. Counts one nesting level.
  virtual Status begin_array() = 0;
  // True when another element follows; false when the array ended (the end
  // is consumed and the level closed).
  virtual Result<bool> next_element() = 0;
  // After the last field of a record read in array form: closes the array or
  // fails the way this source reports surplus elements.
  virtual Status end_record_array(size_t fields) = 0;

  // Requires: peek() gave kObject. Counts one nesting level.
  virtual Status begin_object() = 0;
  // The next key, or nullopt when the object ended (end consumed). The value
  // must then be taken by colon() followed by one read/skip.
  virtual Result<std::optional<std::string_view>> next_key() = 0;
  virtual Status colon() = 0;

  // Skips one value of any kind. Iterative: no depth limit applies.
  virtual Status skip_value() = 0;
  // Buffers the next value for reading later (tagged and untagged enums).
  virtual Result<Held> hold_value() = 0;

  // Builds the invalid-type error for the next value against `expected`,
  // consuming scalars as the reader would. May instead give a syntax error.
  virtual Error invalid_type_here(std::string_view expected) = 0;
  // Gives `e` this source's current position unless it has one (text only).
  virtual Error locate(Error e) = 0;
  // Called with an error that ends reading of the open container whose
  // closing byte is `close`: text consumes that byte if it comes next and
  // then positions the error, mirroring where a whole-record reader stops.
  virtual Error fail_in_container(Error e, char /*close*/) { return locate(std::move(e)); }
  // Held only: number of values left in the open array / members in the open
  // object before its end; text gives 0.
  virtual size_t remaining() const { return 0; }

 private:
  Dialect dialect_;
  Origin origin_;
};

// Reads complete JSON text (UTF-8; bytes that are not UTF-8 are refused).
class TextSource final : public Source {
 public:
  // `text` must outlive the source.
  TextSource(std::string_view text, const Dialect& d);

  Result<Kind> peek() override;
  Status read_null() override;
  Result<bool> read_bool() override;
  Result<Number> read_number() override;
  Result<std::string_view> read_string() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_record_array(size_t fields) override;
  Status begin_object() override;
  Result<std::optional<std::string_view>> next_key() override;
  Status colon() override;
  Status skip_value() override;
  Result<Held> hold_value() override;
  Error invalid_type_here(std::string_view expected) override;
  Error locate(Error e) override;
  Error fail_in_container(Error e, char close) override;

  // After a whole value: only whitespace may remain ("trailing characters").
  Status finish();
  // For a value read as `{"name": content}` (externally tagged): after the
  // content, the closing brace.
  Status end_enum_object();
  // The "expected value" error at the next byte (a value that no reader of
  // the expected kind can start with).
  Error expected_value_here();
  // Position of a byte offset of this text.
  Position position_at(size_t offset) const { return position_of(text_, offset); }
  size_t offset() const { return pos_; }

 private:
  int peek_byte();  // next byte after whitespace, or -1 at the end
  Error error_at(std::string_view msg, size_t offset) const;
  Error error_here(std::string_view msg) const { return error_at(msg, pos_); }
  Error peek_error(std::string_view msg) const { return error_at(msg, pos_ < text_.size() ? pos_ + 1 : pos_); }
  Status parse_ident(std::string_view rest);
  // Requires: the opening quote consumed. validate=false (skipping) checks
  // syntax and UTF-8 but leaves surrogate escapes unpaired.
  Result<std::string_view> parse_string(bool validate);
  Result<Number> parse_number();
  Result<bool> scan_number();
  Result<Number> float_from_span(size_t start);
  Status hold_into(Arena& a);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::vector<bool> first_;  // per open container: no element/member seen yet
  std::string scratch_;
};

// Reads a held value or a document value out of an arena.
class HeldSource final : public Source {
 public:
  // Reads the value at `held.root`. When `skip_member` is set, that member
  // (index of its key node) of the root object is passed over; `skip_elements`
  // passes over that many leading elements of the root array.
  HeldSource(Held held, const Dialect& d, Origin origin, std::optional<uint64_t> skip_member = std::nullopt,
             size_t skip_elements = 0);

  Result<Kind> peek() override;
  Status read_null() override;
  Result<bool> read_bool() override;
  Result<Number> read_number() override;
  Result<std::string_view> read_string() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status end_record_array(size_t fields) override;
  Status begin_object() override;
  Result<std::optional<std::string_view>> next_key() override;
  Status colon() override { return {}; }
  Status skip_value() override;
  Result<Held> hold_value() override;
  Error invalid_type_here(std::string_view expected) override;
  Error locate(Error e) override { return e; }
  size_t remaining() const override;

  // Members of the object at the cursor (peek() gave kObject), counting the
  // skipped member out.
  size_t object_size() const;

 private:
  struct Frame {
    uint64_t end;
    bool root;
  };
  Status enter();
  void skip_member_if_due();

  Held held_;
  const Arena* a_;
  uint64_t pos_;
  int depth_ = 0;
  std::vector<Frame> frames_;
  std::optional<uint64_t> skip_member_;
  size_t skip_elements_;
};

}  // namespace support::json
