#include "morva/crdt/crdt_body.h"

namespace morva::crdt::sevo_body {

namespace real = ::sevo_body;

namespace {

SevoBodyError error_of(const real::SevoBodyError& e) { return SevoBodyError{e.message()}; }

// Opened bodies nest at most 48 levels, so the recursion is bounded.
BlockSnapshot from_real(const real::BlockSnapshot& b) {
  BlockSnapshot out{b.id.str(), b.text, b.attrs, {}};
  out.children.reserve(b.children.size());
  for (const auto& c : b.children) out.children.push_back(from_real(c));
  return out;
}

std::vector<BlockSnapshot> from_real(const std::vector<real::BlockSnapshot>& blocks) {
  std::vector<BlockSnapshot> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) out.push_back(from_real(b));
  return out;
}

BodyResult<real::BlockId> parse(std::string_view id) {
  auto r = real::BlockId::parse(id);
  if (!r) return support::fail(SevoBodyError::invalid_block_uuid(id));
  return *r;
}

// Caller snapshots are walked with an explicit stack: their depth is not
// bounded by anything this side has checked.
BodyResult<real::BlockSnapshot> to_real(const BlockSnapshot& root) {
  SUPPORT_TRY_ASSIGN(real::BlockId root_id, parse(root.id));
  real::BlockSnapshot out{root_id, real::BlockKind::Paragraph, root.text, root.attrs, {}};
  std::vector<std::pair<const BlockSnapshot*, real::BlockSnapshot*>> stack{{&root, &out}};
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    to->children.reserve(from->children.size());
    for (const auto& c : from->children) {
      SUPPORT_TRY_ASSIGN(real::BlockId cid, parse(c.id));
      to->children.push_back(real::BlockSnapshot{cid, real::BlockKind::Paragraph, c.text, c.attrs, {}});
    }
    for (size_t i = 0; i < from->children.size(); ++i) stack.emplace_back(&from->children[i], &to->children[i]);
  }
  return out;
}

BodyResult<std::vector<real::BlockSnapshot>> to_real(const std::vector<BlockSnapshot>& blocks) {
  std::vector<real::BlockSnapshot> out;
  for (const auto& b : blocks) {
    SUPPORT_TRY_ASSIGN(real::BlockSnapshot r, to_real(b));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

BodyResult<BlockSnapshot> CrdtBody::block(std::string_view id) const {
  SUPPORT_TRY_ASSIGN(real::BlockId parsed, parse(id));
  auto b = body_.block(parsed);
  if (!b) return support::fail(error_of(b.error()));
  return from_real(*b);
}

BodyResult<RootBlockWindow> CrdtBody::root_block_window(uint64_t offset, uint64_t limit) const {
  auto w = body_.root_block_window(offset, limit);
  if (!w) return support::fail(error_of(w.error()));
  return RootBlockWindow{from_real(w->blocks), w->root_count, w->offset};
}

BodyResult<std::vector<BlockSnapshot>> CrdtBody::root_blocks() const {
  auto roots = body_.root_blocks();
  if (!roots) return support::fail(error_of(roots.error()));
  return from_real(*roots);
}

BodyResult<std::vector<StoredAttrs>> CrdtBody::root_outline() const {
  auto outline = body_.root_outline();
  if (!outline) return support::fail(error_of(outline.error()));
  std::vector<StoredAttrs> out;
  for (auto& e : *outline) out.push_back(std::move(e.attrs));
  return out;
}

BodyResult<BlockOutline> CrdtBody::block_outline(std::string_view id) const {
  SUPPORT_TRY_ASSIGN(real::BlockId parsed, parse(id));
  auto outline = body_.block_outline(parsed);
  if (!outline) return support::fail(error_of(outline.error()));
  BlockOutline out{std::move(outline->attrs), {}};
  for (auto& c : outline->children) out.children.push_back(std::move(c.attrs));
  return out;
}

BodyResult<void> CrdtBody::replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) {
  std::vector<real::SiblingRangeSwap> converted;
  for (const auto& s : swaps) {
    real::SiblingRangeSwap r;
    SUPPORT_TRY_ASSIGN(r.expected, to_real(s.expected));
    SUPPORT_TRY_ASSIGN(r.replacement, to_real(s.replacement));
    if (s.parent) {
      SUPPORT_TRY_ASSIGN(r.parent, parse(*s.parent));
    }
    r.start = static_cast<size_t>(s.index);
    converted.push_back(std::move(r));
  }
  auto done = body_.replace_sibling_ranges(converted);
  if (!done) return support::fail(error_of(done.error()));
  return {};
}

}  // namespace morva::crdt::sevo_body
