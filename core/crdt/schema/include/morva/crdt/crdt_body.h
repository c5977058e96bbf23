#pragma once
// The page body in its CRDT document, seen through the read and commit
// surface the editor-schema operations are written against.
#include "morva/crdt/sevo_body.h"
#include "sevo/body/body.h"

namespace morva::crdt::sevo_body {

// Ids given to it are parsed and canonicalised first; a text that is no UUID
// gives the invalid-UUID error.
class CrdtBody : public SevoBody {
 public:
  explicit CrdtBody(::sevo_body::SevoBody body) : body_(std::move(body)) {}

  BodyResult<BlockSnapshot> block(std::string_view id) const override;
  uint64_t root_count() const override { return body_.root_count(); }
  BodyResult<RootBlockWindow> root_block_window(uint64_t offset, uint64_t limit) const override;
  BodyResult<std::vector<BlockSnapshot>> root_blocks() const override;
  BodyResult<std::vector<StoredAttrs>> root_outline() const override;
  BodyResult<BlockOutline> block_outline(std::string_view id) const override;
  BodyResult<void> replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) override;

  const ::sevo_body::SevoBody& body() const { return body_; }

 private:
  ::sevo_body::SevoBody body_;
};

}  // namespace morva::crdt::sevo_body
