#include <cstring>

#include "support/json/source.h"

namespace support::json {

Number Arena::number_at(uint64_t i) const {
  const Node& n = nodes[i];
  switch (n.kind) {
    case NodeKind::kSigned: return Number::from_i64(static_cast<int64_t>(n.payload));
    case NodeKind::kFloat: {
      double d;
      std::memcpy(&d, &n.payload, sizeof d);
      return Number::from_f64(d);
    }
    default: return Number::from_u64(n.payload);
  }
}

std::string Arena::describe(uint64_t i) const {
  switch (nodes[i].kind) {
    case NodeKind::kNull: return found_null();
    case NodeKind::kFalse: return found_bool(false);
    case NodeKind::kTrue: return found_bool(true);
    case NodeKind::kUnsigned:
    case NodeKind::kSigned:
    case NodeKind::kFloat: return number_at(i).describe();
    case NodeKind::kString: return found_string(string_at(i));
    case NodeKind::kArray: return found_sequence();
    case NodeKind::kObject: return found_map();
  }
  return {};
}

HeldSource::HeldSource(Held held, const Dialect& d, Origin origin, std::optional<uint64_t> skip_member,
                       size_t skip_elements)
    : Source(d, origin),
      held_(std::move(held)),
      a_(held_.arena.get()),
      pos_(held_.root),
      skip_member_(skip_member),
      skip_elements_(skip_elements) {}

Result<Kind> HeldSource::peek() {
  switch (a_->nodes[pos_].kind) {
    case NodeKind::kNull: return Kind::kNull;
    case NodeKind::kFalse:
    case NodeKind::kTrue: return Kind::kBool;
    case NodeKind::kUnsigned:
    case NodeKind::kSigned:
    case NodeKind::kFloat: return Kind::kNumber;
    case NodeKind::kString: return Kind::kString;
    case NodeKind::kArray: return Kind::kArray;
    case NodeKind::kObject: return Kind::kObject;
  }
  return Kind::kNull;
}

Status HeldSource::read_null() {
  ++pos_;
  return {};
}

Result<bool> HeldSource::read_bool() { return a_->nodes[pos_++].kind == NodeKind::kTrue; }

Result<Number> HeldSource::read_number() { return a_->number_at(pos_++); }

Result<std::string_view> HeldSource::read_string() { return a_->string_at(pos_++); }

Status HeldSource::enter() {
  // Values that came from text were depth-checked when held; a document
  // built by a caller was not, and the engine recurses per level.
  if (++depth_ > dialect().max_depth) return fail(Error(std::string(syntax::kRecursionLimit)));
  const bool root = frames_.empty() && pos_ == held_.root;
  frames_.push_back(Frame{a_->nodes[pos_].payload, root});
  ++pos_;
  return {};
}

Status HeldSource::begin_array() {
  const bool root = frames_.empty() && pos_ == held_.root;
  if (auto s = enter(); !s) return s;
  if (root) {
    for (size_t k = 0; k < skip_elements_ && pos_ < frames_.back().end; ++k) pos_ = a_->end_of(pos_);
  }
  return {};
}

Result<bool> HeldSource::next_element() {
  if (pos_ >= frames_.back().end) {
    frames_.pop_back();
    --depth_;
    return false;
  }
  return true;
}

size_t HeldSource::remaining() const {
  size_t n = 0;
  const uint64_t end = frames_.back().end;
  for (uint64_t p = pos_; p < end; p = a_->end_of(p)) ++n;
  return n;
}

Status HeldSource::end_record_array(size_t fields) {
  if (pos_ < frames_.back().end) {
    const size_t total = fields + remaining();
    if (origin() == Origin::kDocument) return fail(invalid_length(total, "fewer elements in array"));
    return fail(invalid_length(total, elements_in_sequence(fields)));
  }
  frames_.pop_back();
  --depth_;
  return {};
}

Status HeldSource::begin_object() { return enter(); }

void HeldSource::skip_member_if_due() {
  if (skip_member_ && frames_.back().root && pos_ == *skip_member_) pos_ = a_->end_of(pos_ + 1);
}

size_t HeldSource::object_size() const {
  size_t n = a_->nodes[pos_].count;
  if (skip_member_ && frames_.empty() && pos_ == held_.root) --n;
  return n;
}

Result<std::optional<std::string_view>> HeldSource::next_key() {
  skip_member_if_due();
  if (pos_ >= frames_.back().end) {
    frames_.pop_back();
    --depth_;
    return std::optional<std::string_view>();
  }
  return std::optional<std::string_view>(a_->string_at(pos_++));
}

Status HeldSource::skip_value() {
  pos_ = a_->end_of(pos_);
  return {};
}

Result<Held> HeldSource::hold_value() {
  Held h{held_.arena, pos_, false};
  pos_ = a_->end_of(pos_);
  return h;
}

Error HeldSource::invalid_type_here(std::string_view expected) {
  std::string found = a_->describe(pos_);
  pos_ = a_->end_of(pos_);
  return invalid_type(found, expected);
}

}  // namespace support::json
