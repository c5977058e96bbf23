#pragma once
// Rich-edit commands: the JSON commands with which the page editor asks the
// core to change one page body, internally tagged by "type" (29 variants),
// with the selections, table actions and comment actions they carry.
//
// Readers check form and types only; handles, offsets, guards and tokens are
// resolved against the body by the command applier. Every command variant is
// lenient (unknown keys skipped); the nested records say where they are
// stricter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/body/mark_history.h"
#include "morva/codecs/body/marks.h"
#include "morva/codecs/body/selection.h"
#include "morva/codecs/body/structural.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

enum class BodyColumnLayoutMode { kWrapTarget, kAppendColumn };
const json::NameEnum<BodyColumnLayoutMode>& json_descriptor(std::type_identity<BodyColumnLayoutMode>);

enum class BodyColumnLayoutSide { kLeft, kRight };
const json::NameEnum<BodyColumnLayoutSide>& json_descriptor(std::type_identity<BodyColumnLayoutSide>);

// ---- What a subtree replacement replaces, tagged by "mode".

namespace replace_selection {
// A caret with the guard of its block. Strict.
struct Caret {
  std::string handle;
  uint32_t offsetUtf16 = 0;
  BodyReplaceRangeGuard expectedBlock;
  friend bool operator==(const Caret&, const Caret&) = default;
};
const json::Record<Caret>& json_descriptor(std::type_identity<Caret>);

// A text range with the guards of the blocks it covers. Strict.
struct Range {
  std::string firstHandle;
  uint32_t firstOffsetUtf16 = 0;
  std::string lastHandle;
  uint32_t lastOffsetUtf16 = 0;
  std::vector<BodyReplaceRangeGuard> expectedBlocks;
  friend bool operator==(const Range&, const Range&) = default;
};
const json::Record<Range>& json_descriptor(std::type_identity<Range>);

// Whole blocks. Strict; an absent list is empty.
struct Node {
  std::vector<BodyReplaceRangeGuard> expectedBlocks;
  friend bool operator==(const Node&, const Node&) = default;
};
const json::Record<Node>& json_descriptor(std::type_identity<Node>);
}  // namespace replace_selection

using BodyReplaceRangeWithSubtreesSelection =
    std::variant<replace_selection::Caret, replace_selection::Range, replace_selection::Node>;
namespace replace_selection {
const json::TaggedEnum<BodyReplaceRangeWithSubtreesSelection>& json_descriptor(
    std::type_identity<BodyReplaceRangeWithSubtreesSelection>);
}  // namespace replace_selection

// ---- Table topology actions, tagged by "type" (the row and column actions
// are strict; the two toggles ignore extra keys).

namespace table_action {
struct InsertRow {
  uint32_t index = 0;
  friend bool operator==(const InsertRow&, const InsertRow&) = default;
};
const json::Record<InsertRow>& json_descriptor(std::type_identity<InsertRow>);
struct DeleteRow {
  uint32_t index = 0;
  friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
};
const json::Record<DeleteRow>& json_descriptor(std::type_identity<DeleteRow>);
struct InsertColumn {
  uint32_t index = 0;
  friend bool operator==(const InsertColumn&, const InsertColumn&) = default;
};
const json::Record<InsertColumn>& json_descriptor(std::type_identity<InsertColumn>);
struct DeleteColumn {
  uint32_t index = 0;
  friend bool operator==(const DeleteColumn&, const DeleteColumn&) = default;
};
const json::Record<DeleteColumn>& json_descriptor(std::type_identity<DeleteColumn>);
struct ToggleHeaderRow {
  friend bool operator==(const ToggleHeaderRow&, const ToggleHeaderRow&) = default;
};
struct ToggleHeaderColumn {
  friend bool operator==(const ToggleHeaderColumn&, const ToggleHeaderColumn&) = default;
};
}  // namespace table_action

using BodyTableTopologyAction =
    std::variant<table_action::InsertRow, table_action::DeleteRow, table_action::InsertColumn,
                 table_action::DeleteColumn, table_action::ToggleHeaderRow, table_action::ToggleHeaderColumn>;
namespace table_action {
const json::TaggedEnum<BodyTableTopologyAction>& json_descriptor(std::type_identity<BodyTableTopologyAction>);
}  // namespace table_action

// ---- Comment thread actions, tagged by "type" (data variants strict).

namespace comment_action {
struct Reply {
  std::string commentId;
  std::string authorPub;
  std::string body;
  int64_t createdAt = 0;
  friend bool operator==(const Reply&, const Reply&) = default;
};
const json::Record<Reply>& json_descriptor(std::type_identity<Reply>);
struct Resolve {
  int64_t resolvedAt = 0;
  friend bool operator==(const Resolve&, const Resolve&) = default;
};
const json::Record<Resolve>& json_descriptor(std::type_identity<Resolve>);
struct Reopen {
  friend bool operator==(const Reopen&, const Reopen&) = default;
};
// Deletes one's own comment; that the actor wrote it is checked on apply.
struct DeleteOwn {
  std::string commentId;
  std::string actorPub;
  friend bool operator==(const DeleteOwn&, const DeleteOwn&) = default;
};
const json::Record<DeleteOwn>& json_descriptor(std::type_identity<DeleteOwn>);
}  // namespace comment_action

using BodyCommentAction =
    std::variant<comment_action::Reply, comment_action::Resolve, comment_action::Reopen, comment_action::DeleteOwn>;
namespace comment_action {
const json::TaggedEnum<BodyCommentAction>& json_descriptor(std::type_identity<BodyCommentAction>);
}  // namespace comment_action

// Reads a comment action from complete JSON text; its tag must be a string.
json::Result<BodyCommentAction> read_body_comment_action(std::string_view text);

// ---- The commands.

namespace rich_edit {

struct ReplaceText {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  std::string replacement;
  std::optional<std::vector<BodyInlineMark>> marks;
  std::optional<std::string> coalescingHistoryToken;
  friend bool operator==(const ReplaceText&, const ReplaceText&) = default;
};
const json::Record<ReplaceText>& json_descriptor(std::type_identity<ReplaceText>);

struct ReplaceRange {
  std::string firstHandle;
  uint32_t firstOffsetUtf16 = 0;
  std::string lastHandle;
  uint32_t lastOffsetUtf16 = 0;
  std::string replacement;
  std::vector<BodyReplaceRangeGuard> expectedBlocks;
  friend bool operator==(const ReplaceRange&, const ReplaceRange&) = default;
};
const json::Record<ReplaceRange>& json_descriptor(std::type_identity<ReplaceRange>);

struct ReplaceAllPlainText {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string rootHandle;
  std::vector<std::string> expectedRootHandles;
  std::string replacement;
  friend bool operator==(const ReplaceAllPlainText&, const ReplaceAllPlainText&) = default;
};
const json::Record<ReplaceAllPlainText>& json_descriptor(std::type_identity<ReplaceAllPlainText>);

struct ReplaceHandleRange {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string firstHandle;
  uint32_t firstOffsetUtf16 = 0;
  std::string lastHandle;
  uint32_t lastOffsetUtf16 = 0;
  std::string replacement;
  friend bool operator==(const ReplaceHandleRange&, const ReplaceHandleRange&) = default;
};
const json::Record<ReplaceHandleRange>& json_descriptor(std::type_identity<ReplaceHandleRange>);

struct DeleteHandleRange {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string firstHandle;
  uint32_t firstOffsetUtf16 = 0;
  std::string lastHandle;
  uint32_t lastOffsetUtf16 = 0;
  friend bool operator==(const DeleteHandleRange&, const DeleteHandleRange&) = default;
};
const json::Record<DeleteHandleRange>& json_descriptor(std::type_identity<DeleteHandleRange>);

struct FormatHandleRange {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  std::string firstHandle;
  uint32_t firstOffsetUtf16 = 0;
  std::string lastHandle;
  uint32_t lastOffsetUtf16 = 0;
  BodyInlineMark mark;
  bool active = false;
  friend bool operator==(const FormatHandleRange&, const FormatHandleRange&) = default;
};
const json::Record<FormatHandleRange>& json_descriptor(std::type_identity<FormatHandleRange>);

struct ReplaceRangeWithSubtrees {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyReplaceRangeWithSubtreesSelection selection;
  std::vector<BodyStructuralTargetGuard> targets;
  std::vector<BodyStructuralSubtreeSnapshot> subtrees;
  std::vector<BodyStructuralExternalOwnerCloneRequest> externalOwnerClones;
  friend bool operator==(const ReplaceRangeWithSubtrees&, const ReplaceRangeWithSubtrees&) = default;
};
const json::Record<ReplaceRangeWithSubtrees>& json_descriptor(std::type_identity<ReplaceRangeWithSubtrees>);

struct ReplaceRangeWithSubtreesRemapped {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyReplaceRangeWithSubtreesSelection selection;
  std::vector<BodyStructuralTargetGuard> targets;
  std::vector<BodyStructuralSubtreeSnapshot> subtrees;
  BodyStructuralSemanticSelectionRemap semanticSelection;
  std::vector<BodyStructuralExternalOwnerCloneRequest> externalOwnerClones;
  friend bool operator==(const ReplaceRangeWithSubtreesRemapped&, const ReplaceRangeWithSubtreesRemapped&) = default;
};
const json::Record<ReplaceRangeWithSubtreesRemapped>& json_descriptor(std::type_identity<ReplaceRangeWithSubtreesRemapped>);

struct ReplaceRangeWithSubtreesRangeRemapped {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyReplaceRangeWithSubtreesSelection selection;
  std::vector<BodyStructuralTargetGuard> targets;
  std::vector<BodyStructuralSubtreeSnapshot> subtrees;
  BodyStructuralSemanticSelectionRangeRemap semanticSelection;
  std::vector<BodyStructuralExternalOwnerCloneRequest> externalOwnerClones;
  friend bool operator==(const ReplaceRangeWithSubtreesRangeRemapped&, const ReplaceRangeWithSubtreesRangeRemapped&) = default;
};
const json::Record<ReplaceRangeWithSubtreesRangeRemapped>& json_descriptor(std::type_identity<ReplaceRangeWithSubtreesRangeRemapped>);

struct InsertHardBreak {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyStructuralTargetGuard target;
  std::string selectedHandle;
  std::vector<uint32_t> selectedPath;
  uint32_t offsetUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  friend bool operator==(const InsertHardBreak&, const InsertHardBreak&) = default;
};
const json::Record<InsertHardBreak>& json_descriptor(std::type_identity<InsertHardBreak>);

struct SplitBlock {
  std::string handle;
  uint32_t offsetUtf16 = 0;
  friend bool operator==(const SplitBlock&, const SplitBlock&) = default;
};
const json::Record<SplitBlock>& json_descriptor(std::type_identity<SplitBlock>);

struct MergeBlocks {
  std::string firstHandle;
  std::string secondHandle;
  friend bool operator==(const MergeBlocks&, const MergeBlocks&) = default;
};
const json::Record<MergeBlocks>& json_descriptor(std::type_identity<MergeBlocks>);

struct SetBlockType {
  std::string handle;
  BodyBlockKind kind = BodyBlockKind::kParagraph;
  std::optional<uint32_t> level;
  friend bool operator==(const SetBlockType&, const SetBlockType&) = default;
};
const json::Record<SetBlockType>& json_descriptor(std::type_identity<SetBlockType>);

struct SetMark {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  BodyInlineMark mark;
  bool active = false;
  friend bool operator==(const SetMark&, const SetMark&) = default;
};
const json::Record<SetMark>& json_descriptor(std::type_identity<SetMark>);

struct SetMarks {
  std::vector<BodyRichEditRange> ranges;
  BodyInlineMark mark;
  bool active = false;
  friend bool operator==(const SetMarks&, const SetMarks&) = default;
};
const json::Record<SetMarks>& json_descriptor(std::type_identity<SetMarks>);

struct SetMarkPlan {
  std::vector<BodyMarkPlanBlock> blocks;
  BodyInlineMark mark;
  friend bool operator==(const SetMarkPlan&, const SetMarkPlan&) = default;
};
const json::Record<SetMarkPlan>& json_descriptor(std::type_identity<SetMarkPlan>);

struct CreateCommentThread {
  std::vector<BodyRichEditRange> ranges;
  std::string threadId;
  std::string commentId;
  std::string authorPub;
  std::string body;
  std::string anchorText;
  int64_t createdAtMs = 0;
  friend bool operator==(const CreateCommentThread&, const CreateCommentThread&) = default;
};
const json::Record<CreateCommentThread>& json_descriptor(std::type_identity<CreateCommentThread>);

struct CreateCommentThreadRelative {
  std::string token;
  std::string threadId;
  std::string commentId;
  std::string authorPub;
  std::string body;
  int64_t createdAtMs = 0;
  friend bool operator==(const CreateCommentThreadRelative&, const CreateCommentThreadRelative&) = default;
};
const json::Record<CreateCommentThreadRelative>& json_descriptor(std::type_identity<CreateCommentThreadRelative>);

struct RestoreMarkHistory {
  std::string token;
  friend bool operator==(const RestoreMarkHistory&, const RestoreMarkHistory&) = default;
};
const json::Record<RestoreMarkHistory>& json_descriptor(std::type_identity<RestoreMarkHistory>);

struct RestoreCommentHistory {
  std::string token;
  friend bool operator==(const RestoreCommentHistory&, const RestoreCommentHistory&) = default;
};
const json::Record<RestoreCommentHistory>& json_descriptor(std::type_identity<RestoreCommentHistory>);

struct RestoreStructuralHistory {
  std::string token;
  friend bool operator==(const RestoreStructuralHistory&, const RestoreStructuralHistory&) = default;
};
const json::Record<RestoreStructuralHistory>& json_descriptor(std::type_identity<RestoreStructuralHistory>);

struct InsertSubtrees {
  BodyStructuralInsertionGuard destination;
  std::vector<BodyStructuralSubtreeSnapshot> subtrees;
  friend bool operator==(const InsertSubtrees&, const InsertSubtrees&) = default;
};
const json::Record<InsertSubtrees>& json_descriptor(std::type_identity<InsertSubtrees>);

struct DeleteSubtrees {
  std::vector<BodyStructuralTargetGuard> targets;
  friend bool operator==(const DeleteSubtrees&, const DeleteSubtrees&) = default;
};
const json::Record<DeleteSubtrees>& json_descriptor(std::type_identity<DeleteSubtrees>);

struct MoveSubtrees {
  std::vector<BodyStructuralTargetGuard> targets;
  BodyStructuralInsertionGuard destination;
  friend bool operator==(const MoveSubtrees&, const MoveSubtrees&) = default;
};
const json::Record<MoveSubtrees>& json_descriptor(std::type_identity<MoveSubtrees>);

struct MoveSubtreeIntoColumnLayout {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyStructuralTargetGuard source;
  BodyStructuralTargetGuard target;
  BodyColumnLayoutSide side = BodyColumnLayoutSide::kLeft;
  BodyColumnLayoutMode mode = BodyColumnLayoutMode::kWrapTarget;
  BodyStructuralParentGuard sourceParent;
  BodyStructuralParentGuard targetParent;
  friend bool operator==(const MoveSubtreeIntoColumnLayout&, const MoveSubtreeIntoColumnLayout&) = default;
};
const json::Record<MoveSubtreeIntoColumnLayout>& json_descriptor(std::type_identity<MoveSubtreeIntoColumnLayout>);

struct DuplicateSubtrees {
  std::optional<std::string> expectedStateVectorB64;
  std::optional<std::string> expectedRevisionB64;
  std::vector<BodyStructuralExternalOwnerCloneRequest> externalOwnerClones;
  std::vector<BodyStructuralTargetGuard> targets;
  BodyStructuralInsertionGuard destination;
  BodyStructuralDuplicatePolicy policy;
  friend bool operator==(const DuplicateSubtrees&, const DuplicateSubtrees&) = default;
};
const json::Record<DuplicateSubtrees>& json_descriptor(std::type_identity<DuplicateSubtrees>);

struct TransformSubtrees {
  std::vector<BodyStructuralTransform> transforms;
  std::vector<BodyStructuralExternalOwnerCloneRequest> externalOwnerClones;
  friend bool operator==(const TransformSubtrees&, const TransformSubtrees&) = default;
};
const json::Record<TransformSubtrees>& json_descriptor(std::type_identity<TransformSubtrees>);

struct TableTopology {
  std::string expectedStateVectorB64;
  std::string expectedRevisionB64;
  BodyStructuralTargetGuard table;
  BodyTableTopologyAction action;
  friend bool operator==(const TableTopology&, const TableTopology&) = default;
};
const json::Record<TableTopology>& json_descriptor(std::type_identity<TableTopology>);

struct SetNodeAttributes {
  std::vector<BodyStructuralAttributeChange> changes;
  friend bool operator==(const SetNodeAttributes&, const SetNodeAttributes&) = default;
};
const json::Record<SetNodeAttributes>& json_descriptor(std::type_identity<SetNodeAttributes>);

}  // namespace rich_edit

using BodyRichEdit = std::variant<rich_edit::ReplaceText, rich_edit::ReplaceRange, rich_edit::ReplaceAllPlainText, rich_edit::ReplaceHandleRange, rich_edit::DeleteHandleRange, rich_edit::FormatHandleRange, rich_edit::ReplaceRangeWithSubtrees, rich_edit::ReplaceRangeWithSubtreesRemapped, rich_edit::ReplaceRangeWithSubtreesRangeRemapped, rich_edit::InsertHardBreak, rich_edit::SplitBlock, rich_edit::MergeBlocks, rich_edit::SetBlockType, rich_edit::SetMark, rich_edit::SetMarks, rich_edit::SetMarkPlan, rich_edit::CreateCommentThread, rich_edit::CreateCommentThreadRelative, rich_edit::RestoreMarkHistory, rich_edit::RestoreCommentHistory, rich_edit::RestoreStructuralHistory, rich_edit::InsertSubtrees, rich_edit::DeleteSubtrees, rich_edit::MoveSubtrees, rich_edit::MoveSubtreeIntoColumnLayout, rich_edit::DuplicateSubtrees, rich_edit::TransformSubtrees, rich_edit::TableTopology, rich_edit::SetNodeAttributes>;
namespace rich_edit {
const json::TaggedEnum<BodyRichEdit>& json_descriptor(std::type_identity<BodyRichEdit>);
}  // namespace rich_edit

// Reads one command from complete JSON text. A text longer than
// kMaxBodyJsonBytes is refused with kRichEditTooLarge before it is parsed.
json::Result<BodyRichEdit> read_rich_edit(std::string_view text);

}  // namespace morva::codecs::body
