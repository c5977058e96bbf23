#include "morva/crdt/block_kind.h"

#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;

CompatResult<BlockKindConversion> convert_block_kind(const BlockSnapshot& leaf, BodyBlockKind target,
                                                     std::optional<uint32_t> level,
                                                     const StoredAttrs* container_attrs,
                                                     const StoredAttrs* item_attrs) {
  if (target == BodyBlockKind::kCodeBlock && !leaf.children.empty()) {
    return fail(SevoTextKitCompatError::unsupported_rich_edit("a code block cannot carry inline atoms"));
  }
  const std::string leaf_kind = target == BodyBlockKind::kHeading     ? "heading"
                                : target == BodyBlockKind::kCodeBlock ? "codeBlock"
                                                                      : "paragraph";
  StoredAttrs attrs = declared_stored_attributes(leaf_kind, leaf.attrs, false);
  if (leaf_kind != "paragraph") attrs[std::string(kNodeKindKey)] = leaf_kind;
  if (target == BodyBlockKind::kHeading) attrs[std::string(kLevelKey)] = int64_t{level.value_or(1)};
  if (target != BodyBlockKind::kCodeBlock) {
    if (auto marks = leaf.attrs.find(std::string(kMarksKey)); marks != leaf.attrs.end()) {
      attrs[std::string(kMarksKey)] = marks->second;
    }
  }
  BlockSnapshot converted{leaf.id, leaf.text, std::move(attrs), leaf.children};

  BlockKindConversion out;
  out.leaf = converted;
  switch (target) {
    case BodyBlockKind::kParagraph:
    case BodyBlockKind::kHeading:
    case BodyBlockKind::kCodeBlock:
      out.replacement = std::move(converted);
      break;
    case BodyBlockKind::kBulletList:
    case BodyBlockKind::kOrderedList: {
      const std::string list_kind = target == BodyBlockKind::kBulletList ? "bulletList" : "orderedList";
      std::vector<BlockSnapshot> leaf_only;
      leaf_only.push_back(std::move(converted));
      BlockSnapshot item = textless_container_block(
          "listItem", item_attrs ? declared_stored_attributes("listItem", *item_attrs, false) : StoredAttrs{},
          std::move(leaf_only));
      std::vector<BlockSnapshot> items;
      items.push_back(std::move(item));
      out.replacement = textless_container_block(
          list_kind, container_attrs ? declared_stored_attributes(list_kind, *container_attrs, true) : StoredAttrs{},
          std::move(items));
      out.placement.kind_override = list_kind + "Item";
      out.placement.listId = block_handle(out.replacement.id);
      out.placement.listOrdinal = 1;
      break;
    }
    case BodyBlockKind::kBlockquote: {
      std::vector<BlockSnapshot> leaf_only;
      leaf_only.push_back(std::move(converted));
      out.replacement = textless_container_block(
          "blockquote",
          container_attrs ? declared_stored_attributes("blockquote", *container_attrs, true) : StoredAttrs{},
          std::move(leaf_only));
      out.placement.kind_override = "blockquote";
      break;
    }
  }
  return out;
}

CompatResult<std::vector<BodyProjectionV2Run>> block_mark_spans(const BlockSnapshot& block) {
  const uint32_t n = utf16_length(block.text);
  auto spans = read_mark_spans(block.attrs);
  if (!spans) return fail(spans.error());
  std::vector<BodyProjectionV2Run> runs;
  for (MarkSpan& span : segment_mark_spans(n, std::move(*spans))) {
    BodyProjectionV2Run run{span.startUtf16, span.lengthUtf16, {}};
    for (const auto& mark : span.marks) {
      auto [kind, value] = mark_kind_and_value(mark);
      run.marks.push_back({std::move(kind), std::move(value), projected_mark_attributes(mark)});
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace morva::crdt::sevo_textkit_compat
