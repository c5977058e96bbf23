#include "morva/codecs/body/rich_edit.h"

#include "morva/codecs/body/conventions.h"
#include "morva/codecs/body/limits.h"

namespace morva::codecs::body {

using json::defaulted;
using json::kLenient;
using json::kStrict;
using json::required;
using json::variant_name;

const json::NameEnum<BodyColumnLayoutMode>& json_descriptor(std::type_identity<BodyColumnLayoutMode>) {
  static const json::NameEnum<BodyColumnLayoutMode> d(
      "BodyColumnLayoutMode",
      {{"wrapTarget", BodyColumnLayoutMode::kWrapTarget}, {"appendColumn", BodyColumnLayoutMode::kAppendColumn}});
  return d;
}

const json::NameEnum<BodyColumnLayoutSide>& json_descriptor(std::type_identity<BodyColumnLayoutSide>) {
  static const json::NameEnum<BodyColumnLayoutSide> d(
      "BodyColumnLayoutSide", {{"left", BodyColumnLayoutSide::kLeft}, {"right", BodyColumnLayoutSide::kRight}});
  return d;
}

namespace replace_selection {

const json::Record<Caret>& json_descriptor(std::type_identity<Caret>) {
  static const json::Record<Caret> d(variant_name("BodyReplaceRangeWithSubtreesSelection", "Caret"), kStrict,
                                     {required<&Caret::handle>("handle"), required<&Caret::offsetUtf16>("offsetUtf16"),
                                      required<&Caret::expectedBlock>("expectedBlock")});
  return d;
}

const json::Record<Range>& json_descriptor(std::type_identity<Range>) {
  static const json::Record<Range> d(
      variant_name("BodyReplaceRangeWithSubtreesSelection", "Range"), kStrict,
      {required<&Range::firstHandle>("firstHandle"), required<&Range::firstOffsetUtf16>("firstOffsetUtf16"),
       required<&Range::lastHandle>("lastHandle"), required<&Range::lastOffsetUtf16>("lastOffsetUtf16"),
       required<&Range::expectedBlocks>("expectedBlocks")});
  return d;
}

const json::Record<Node>& json_descriptor(std::type_identity<Node>) {
  static const json::Record<Node> d(variant_name("BodyReplaceRangeWithSubtreesSelection", "Node"), kStrict,
                                    {defaulted<&Node::expectedBlocks>("expectedBlocks")});
  return d;
}

const json::TaggedEnum<BodyReplaceRangeWithSubtreesSelection>& json_descriptor(
    std::type_identity<BodyReplaceRangeWithSubtreesSelection>) {
  static const json::TaggedEnum<BodyReplaceRangeWithSubtreesSelection> d("BodyReplaceRangeWithSubtreesSelection",
                                                                         "mode", {"caret", "range", "node"});
  return d;
}

}  // namespace replace_selection

namespace table_action {

namespace {
template <class T>
const json::Record<T>& index_action(std::string_view variant) {
  static const json::Record<T> d(variant_name("BodyTableTopologyAction", variant), kStrict,
                                 {required<&T::index>("index")});
  return d;
}
}  // namespace

const json::Record<InsertRow>& json_descriptor(std::type_identity<InsertRow>) {
  return index_action<InsertRow>("InsertRow");
}
const json::Record<DeleteRow>& json_descriptor(std::type_identity<DeleteRow>) {
  return index_action<DeleteRow>("DeleteRow");
}
const json::Record<InsertColumn>& json_descriptor(std::type_identity<InsertColumn>) {
  return index_action<InsertColumn>("InsertColumn");
}
const json::Record<DeleteColumn>& json_descriptor(std::type_identity<DeleteColumn>) {
  return index_action<DeleteColumn>("DeleteColumn");
}

const json::TaggedEnum<BodyTableTopologyAction>& json_descriptor(std::type_identity<BodyTableTopologyAction>) {
  static const json::TaggedEnum<BodyTableTopologyAction> d(
      "BodyTableTopologyAction", "type",
      {"insertRow", "deleteRow", "insertColumn", "deleteColumn", "toggleHeaderRow", "toggleHeaderColumn"});
  return d;
}

}  // namespace table_action

namespace comment_action {

const json::Record<Reply>& json_descriptor(std::type_identity<Reply>) {
  static const json::Record<Reply> d(variant_name("BodyCommentAction", "Reply"), kStrict,
                                     {required<&Reply::commentId>("commentId"),
                                      required<&Reply::authorPub>("authorPub"), required<&Reply::body>("body"),
                                      required<&Reply::createdAt>("createdAt")});
  return d;
}

const json::Record<Resolve>& json_descriptor(std::type_identity<Resolve>) {
  static const json::Record<Resolve> d(variant_name("BodyCommentAction", "Resolve"), kStrict,
                                       {required<&Resolve::resolvedAt>("resolvedAt")});
  return d;
}

const json::Record<DeleteOwn>& json_descriptor(std::type_identity<DeleteOwn>) {
  static const json::Record<DeleteOwn> d(
      variant_name("BodyCommentAction", "DeleteOwn"), kStrict,
      {required<&DeleteOwn::commentId>("commentId"), required<&DeleteOwn::actorPub>("actorPub")});
  return d;
}

const json::TaggedEnum<BodyCommentAction>& json_descriptor(std::type_identity<BodyCommentAction>) {
  static const json::TaggedEnum<BodyCommentAction> d("BodyCommentAction", "type",
                                                     {"reply", "resolve", "reopen", "deleteOwn"});
  return d;
}

}  // namespace comment_action

json::Result<BodyCommentAction> read_body_comment_action(std::string_view text) {
  return read_body_text<BodyCommentAction>(text);
}

namespace rich_edit {

const json::Record<ReplaceText>& json_descriptor(std::type_identity<ReplaceText>) {
  using T = ReplaceText;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceText"), kLenient, {required<&T::handle>("handle"), required<&T::startUtf16>("startUtf16"), required<&T::lengthUtf16>("lengthUtf16"), required<&T::replacement>("replacement"), defaulted<&T::marks>("marks"), defaulted<&T::coalescingHistoryToken>("coalescingHistoryToken")});
  return d;
}

const json::Record<ReplaceRange>& json_descriptor(std::type_identity<ReplaceRange>) {
  using T = ReplaceRange;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceRange"), kLenient, {required<&T::firstHandle>("firstHandle"), required<&T::firstOffsetUtf16>("firstOffsetUtf16"), required<&T::lastHandle>("lastHandle"), required<&T::lastOffsetUtf16>("lastOffsetUtf16"), required<&T::replacement>("replacement"), required<&T::expectedBlocks>("expectedBlocks")});
  return d;
}

const json::Record<ReplaceAllPlainText>& json_descriptor(std::type_identity<ReplaceAllPlainText>) {
  using T = ReplaceAllPlainText;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceAllPlainText"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::rootHandle>("rootHandle"), required<&T::expectedRootHandles>("expectedRootHandles"), required<&T::replacement>("replacement")});
  return d;
}

const json::Record<ReplaceHandleRange>& json_descriptor(std::type_identity<ReplaceHandleRange>) {
  using T = ReplaceHandleRange;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceHandleRange"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::firstHandle>("firstHandle"), required<&T::firstOffsetUtf16>("firstOffsetUtf16"), required<&T::lastHandle>("lastHandle"), required<&T::lastOffsetUtf16>("lastOffsetUtf16"), required<&T::replacement>("replacement")});
  return d;
}

const json::Record<DeleteHandleRange>& json_descriptor(std::type_identity<DeleteHandleRange>) {
  using T = DeleteHandleRange;
  static const json::Record<T> d(variant_name("BodyRichEdit", "DeleteHandleRange"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::firstHandle>("firstHandle"), required<&T::firstOffsetUtf16>("firstOffsetUtf16"), required<&T::lastHandle>("lastHandle"), required<&T::lastOffsetUtf16>("lastOffsetUtf16")});
  return d;
}

const json::Record<FormatHandleRange>& json_descriptor(std::type_identity<FormatHandleRange>) {
  using T = FormatHandleRange;
  static const json::Record<T> d(variant_name("BodyRichEdit", "FormatHandleRange"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::firstHandle>("firstHandle"), required<&T::firstOffsetUtf16>("firstOffsetUtf16"), required<&T::lastHandle>("lastHandle"), required<&T::lastOffsetUtf16>("lastOffsetUtf16"), required<&T::mark>("mark"), required<&T::active>("active")});
  return d;
}

const json::Record<ReplaceRangeWithSubtrees>& json_descriptor(std::type_identity<ReplaceRangeWithSubtrees>) {
  using T = ReplaceRangeWithSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceRangeWithSubtrees"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::selection>("selection"), required<&T::targets>("targets"), required<&T::subtrees>("subtrees"), defaulted<&T::externalOwnerClones>("externalOwnerClones")});
  return d;
}

const json::Record<ReplaceRangeWithSubtreesRemapped>& json_descriptor(std::type_identity<ReplaceRangeWithSubtreesRemapped>) {
  using T = ReplaceRangeWithSubtreesRemapped;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceRangeWithSubtreesRemapped"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::selection>("selection"), required<&T::targets>("targets"), required<&T::subtrees>("subtrees"), required<&T::semanticSelection>("semanticSelection"), defaulted<&T::externalOwnerClones>("externalOwnerClones")});
  return d;
}

const json::Record<ReplaceRangeWithSubtreesRangeRemapped>& json_descriptor(std::type_identity<ReplaceRangeWithSubtreesRangeRemapped>) {
  using T = ReplaceRangeWithSubtreesRangeRemapped;
  static const json::Record<T> d(variant_name("BodyRichEdit", "ReplaceRangeWithSubtreesRangeRemapped"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::selection>("selection"), required<&T::targets>("targets"), required<&T::subtrees>("subtrees"), required<&T::semanticSelection>("semanticSelection"), defaulted<&T::externalOwnerClones>("externalOwnerClones")});
  return d;
}

const json::Record<InsertHardBreak>& json_descriptor(std::type_identity<InsertHardBreak>) {
  using T = InsertHardBreak;
  static const json::Record<T> d(variant_name("BodyRichEdit", "InsertHardBreak"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::target>("target"), required<&T::selectedHandle>("selectedHandle"), required<&T::selectedPath>("selectedPath"), required<&T::offsetUtf16>("offsetUtf16"), required<&T::lengthUtf16>("lengthUtf16")});
  return d;
}

const json::Record<SplitBlock>& json_descriptor(std::type_identity<SplitBlock>) {
  using T = SplitBlock;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SplitBlock"), kLenient, {required<&T::handle>("handle"), required<&T::offsetUtf16>("offsetUtf16")});
  return d;
}

const json::Record<MergeBlocks>& json_descriptor(std::type_identity<MergeBlocks>) {
  using T = MergeBlocks;
  static const json::Record<T> d(variant_name("BodyRichEdit", "MergeBlocks"), kLenient, {required<&T::firstHandle>("firstHandle"), required<&T::secondHandle>("secondHandle")});
  return d;
}

const json::Record<SetBlockType>& json_descriptor(std::type_identity<SetBlockType>) {
  using T = SetBlockType;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SetBlockType"), kLenient, {required<&T::handle>("handle"), required<&T::kind>("kind"), defaulted<&T::level>("level")});
  return d;
}

const json::Record<SetMark>& json_descriptor(std::type_identity<SetMark>) {
  using T = SetMark;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SetMark"), kLenient, {required<&T::handle>("handle"), required<&T::startUtf16>("startUtf16"), required<&T::lengthUtf16>("lengthUtf16"), required<&T::mark>("mark"), required<&T::active>("active")});
  return d;
}

const json::Record<SetMarks>& json_descriptor(std::type_identity<SetMarks>) {
  using T = SetMarks;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SetMarks"), kLenient, {required<&T::ranges>("ranges"), required<&T::mark>("mark"), required<&T::active>("active")});
  return d;
}

const json::Record<SetMarkPlan>& json_descriptor(std::type_identity<SetMarkPlan>) {
  using T = SetMarkPlan;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SetMarkPlan"), kLenient, {required<&T::blocks>("blocks"), required<&T::mark>("mark")});
  return d;
}

const json::Record<CreateCommentThread>& json_descriptor(std::type_identity<CreateCommentThread>) {
  using T = CreateCommentThread;
  static const json::Record<T> d(variant_name("BodyRichEdit", "CreateCommentThread"), kLenient, {required<&T::ranges>("ranges"), required<&T::threadId>("threadId"), required<&T::commentId>("commentId"), required<&T::authorPub>("authorPub"), required<&T::body>("body"), required<&T::anchorText>("anchorText"), required<&T::createdAtMs>("createdAtMs")});
  return d;
}

const json::Record<CreateCommentThreadRelative>& json_descriptor(std::type_identity<CreateCommentThreadRelative>) {
  using T = CreateCommentThreadRelative;
  static const json::Record<T> d(variant_name("BodyRichEdit", "CreateCommentThreadRelative"), kLenient, {required<&T::token>("token"), required<&T::threadId>("threadId"), required<&T::commentId>("commentId"), required<&T::authorPub>("authorPub"), required<&T::body>("body"), required<&T::createdAtMs>("createdAtMs")});
  return d;
}

const json::Record<RestoreMarkHistory>& json_descriptor(std::type_identity<RestoreMarkHistory>) {
  using T = RestoreMarkHistory;
  static const json::Record<T> d(variant_name("BodyRichEdit", "RestoreMarkHistory"), kLenient, {required<&T::token>("token")});
  return d;
}

const json::Record<RestoreCommentHistory>& json_descriptor(std::type_identity<RestoreCommentHistory>) {
  using T = RestoreCommentHistory;
  static const json::Record<T> d(variant_name("BodyRichEdit", "RestoreCommentHistory"), kLenient, {required<&T::token>("token")});
  return d;
}

const json::Record<RestoreStructuralHistory>& json_descriptor(std::type_identity<RestoreStructuralHistory>) {
  using T = RestoreStructuralHistory;
  static const json::Record<T> d(variant_name("BodyRichEdit", "RestoreStructuralHistory"), kLenient, {required<&T::token>("token")});
  return d;
}

const json::Record<InsertSubtrees>& json_descriptor(std::type_identity<InsertSubtrees>) {
  using T = InsertSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "InsertSubtrees"), kLenient, {required<&T::destination>("destination"), required<&T::subtrees>("subtrees")});
  return d;
}

const json::Record<DeleteSubtrees>& json_descriptor(std::type_identity<DeleteSubtrees>) {
  using T = DeleteSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "DeleteSubtrees"), kLenient, {required<&T::targets>("targets")});
  return d;
}

const json::Record<MoveSubtrees>& json_descriptor(std::type_identity<MoveSubtrees>) {
  using T = MoveSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "MoveSubtrees"), kLenient, {required<&T::targets>("targets"), required<&T::destination>("destination")});
  return d;
}

const json::Record<MoveSubtreeIntoColumnLayout>& json_descriptor(std::type_identity<MoveSubtreeIntoColumnLayout>) {
  using T = MoveSubtreeIntoColumnLayout;
  static const json::Record<T> d(variant_name("BodyRichEdit", "MoveSubtreeIntoColumnLayout"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::source>("source"), required<&T::target>("target"), required<&T::side>("side"), required<&T::mode>("mode"), required<&T::sourceParent>("sourceParent"), required<&T::targetParent>("targetParent")});
  return d;
}

const json::Record<DuplicateSubtrees>& json_descriptor(std::type_identity<DuplicateSubtrees>) {
  using T = DuplicateSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "DuplicateSubtrees"), kLenient, {defaulted<&T::expectedStateVectorB64>("expectedStateVectorB64"), defaulted<&T::expectedRevisionB64>("expectedRevisionB64"), defaulted<&T::externalOwnerClones>("externalOwnerClones"), required<&T::targets>("targets"), required<&T::destination>("destination"), required<&T::policy>("policy")});
  return d;
}

const json::Record<TransformSubtrees>& json_descriptor(std::type_identity<TransformSubtrees>) {
  using T = TransformSubtrees;
  static const json::Record<T> d(variant_name("BodyRichEdit", "TransformSubtrees"), kLenient, {required<&T::transforms>("transforms"), defaulted<&T::externalOwnerClones>("externalOwnerClones")});
  return d;
}

const json::Record<TableTopology>& json_descriptor(std::type_identity<TableTopology>) {
  using T = TableTopology;
  static const json::Record<T> d(variant_name("BodyRichEdit", "TableTopology"), kLenient, {required<&T::expectedStateVectorB64>("expectedStateVectorB64"), required<&T::expectedRevisionB64>("expectedRevisionB64"), required<&T::table>("table"), required<&T::action>("action")});
  return d;
}

const json::Record<SetNodeAttributes>& json_descriptor(std::type_identity<SetNodeAttributes>) {
  using T = SetNodeAttributes;
  static const json::Record<T> d(variant_name("BodyRichEdit", "SetNodeAttributes"), kLenient, {required<&T::changes>("changes")});
  return d;
}

const json::TaggedEnum<BodyRichEdit>& json_descriptor(std::type_identity<BodyRichEdit>) {
  static const json::TaggedEnum<BodyRichEdit> d(
      "BodyRichEdit", "type",
      {"replaceText", "replaceRange", "replaceAllPlainText", "replaceHandleRange", "deleteHandleRange", "formatHandleRange", "replaceRangeWithSubtrees", "replaceRangeWithSubtreesRemapped", "replaceRangeWithSubtreesRangeRemapped", "insertHardBreak", "splitBlock", "mergeBlocks", "setBlockType", "setMark", "setMarks", "setMarkPlan", "createCommentThread", "createCommentThreadRelative", "restoreMarkHistory", "restoreCommentHistory", "restoreStructuralHistory", "insertSubtrees", "deleteSubtrees", "moveSubtrees", "moveSubtreeIntoColumnLayout", "duplicateSubtrees", "transformSubtrees", "tableTopology", "setNodeAttributes"});
  return d;
}

}  // namespace rich_edit

json::Result<BodyRichEdit> read_rich_edit(std::string_view text) {
  if (text.size() > kMaxBodyJsonBytes) return support::fail(json::Error(std::string(kRichEditTooLarge)));
  return read_body_text<BodyRichEdit>(text);
}

}  // namespace morva::codecs::body
