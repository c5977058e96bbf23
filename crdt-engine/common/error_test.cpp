#include "sevo/common/error.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sevo/common/container_id.h"

namespace sevo {
namespace {

TEST(SevoErrorMessages, FieldsRenderIntoTheFixedTexts) {
  struct Case {
    SevoError error;
    std::string want;
  };
  auto page = ContainerID::root("page", ContainerType::Map);
  auto text = ContainerID::normal(12, 5, ContainerType::Text);
  const Case cases[] = {
      {SevoError::unmatched_context(1, 2),
       "Context's client_id(2) does not match Container's client_id(1)"},
      {SevoError::decode_error("x"), "Decode error: (x)"},
      {SevoError::incompatible_future_encoding_error(4),
       "Decode error: Encoding version \"4\" is incompatible. Sevo's encoding is backward "
       "compatible but not "
       "forward compatible. Please upgrade the version of Sevo to support this version of the "
       "exported data."},
      {SevoError::out_of_bound(10, 3, ""),
       "Index out of bound. The given pos is 10, but the length is 3. "},
      {SevoError::used_op_id(ID{1, 5}),
       "Every op id should be unique. ID 5@1 has been used. You should use a new PeerID to edit "
       "the content. "},
      {SevoError::concurrent_ops_with_same_peer_id(7, -1, 3),
       "Concurrent ops with the same peer id is not allowed. PeerID: 7, LastCounter: -1, "
       "CurrentCounter: 3"},
      {SevoError::tree_error(SevoTreeError::index_out_of_bound(2, 5)),
       "Movable Tree Error: The index(5) should be <= the length of children (2)"},
      {SevoError::tree_error(SevoTreeError::tree_node_not_exist(TreeID{3, -1})),
       "Movable Tree Error: TreeID -1@3 doesn't exist"},
      {SevoError::style_config_missing("bold"),
       "Style configuration missing for \"(InternalString(\"bold\"))\". Please provide the style "
       "configuration "
       "using `configTextStyle` on your Sevo doc."},
      {SevoError::frontiers_not_found(ID{2, 9}), "The given ID (9@2) is not contained by the doc"},
      {SevoError::undo_invalid_id_span(ID{2, 9}), "The given ID (9@2) is not contained by the doc"},
      {SevoError::misuse_detached_container("insert"),
       "The given method (insert) is not allowed when the container is detached. You should insert "
       "the "
       "container to the doc first."},
      {SevoError::not_implemented("x"), "Not implemented: x"},
      {SevoError::invalid_json_schema(), "There is no active undo group, call `group_start` first"},
      {SevoError::invalid_root_container_name(),
       "Invalid root container name! Don't include '/' or '\\0'"},
      {SevoError::container_deleted(page),
       "The container cid:root-page:Map is deleted. You cannot apply the op on a deleted "
       "container."},
      {SevoError::containers_not_found({page, text}),
       "The containers [Root(\"page\" Map), Normal(Text 5@12)] are not found in the doc"},
      {SevoError::undo_with_different_peer_id(1, 2),
       "PeerID cannot be changed. Expected: 1, Actual: 2"},
      {SevoError::lock_error(), "Cannot get lock or the lock is poisoned"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.want);
}

TEST(SevoErrorConversions, ColumnarErrors) {
  auto decode = SevoError::from_columnar(ColumnarError::columnar_decode_error("x"));
  EXPECT_EQ(decode.kind(), SevoError::Kind::DecodeError);
  EXPECT_EQ(decode.message(),
            "Decode error: (Failed to decode Columnar: `x` during columnar decoding)");
  auto io = SevoError::from_columnar(ColumnarError::io_error("broken pipe"));
  EXPECT_EQ(io.kind(), SevoError::Kind::Unknown);
  EXPECT_EQ(io.message(), "Unknown Error (io error: broken pipe)");
  EXPECT_EQ(SevoError::from_columnar(ColumnarError::overflow_error()).kind(),
            SevoError::Kind::DecodeError);
  EXPECT_EQ(SevoError::from_columnar(ColumnarError::invalid_strategy(9)).message(),
            "Unknown Error (invalid strategy code `9`)");
}

TEST(SevoErrorConversions, EncodeErrorsRoundTrip) {
  auto back = SevoEncodeError::from(SevoError::not_found_error("v")).to_sevo_error();
  EXPECT_EQ(back.kind(), SevoError::Kind::NotFoundError);
  EXPECT_EQ(back.text(), "v");
  EXPECT_EQ(SevoEncodeError::from(SevoError::frontiers_not_found(ID{1, 2})).message(),
            "The frontiers are not found in this doc: 2@1");
  EXPECT_EQ(SevoEncodeError::from(SevoError::unknown("u")), SevoEncodeError::internal_error("u"));
  EXPECT_EQ(SevoEncodeError::from(SevoError::lock_error()).message(),
            "Export failed: Cannot get lock or the lock is poisoned");
  auto unknown = SevoEncodeError::unknown_container().to_sevo_error();
  EXPECT_EQ(unknown.kind(), SevoError::Kind::Unknown);
  EXPECT_EQ(unknown.text(), SevoEncodeError::unknown_container().message());
}

TEST(LockInfoText, WithAndWithoutLocation) {
  EXPECT_EQ((LockInfo{3, std::nullopt}).to_string(), "LockInfo(kind: 3, location: None)");
  EXPECT_EQ((LockInfo{3, LockInfo::Location{"a.cpp", 10, 5}}).to_string(),
            "LockInfo(kind: 3, location: a.cpp:10:5)");
  EXPECT_EQ(ChangeTravelError::target_id_not_found(ID{1, 2}).message(), "Target id not found 2@1");
}

TEST(InternalErrorMessage, CarriesTheLocationAndABacktraceOnlyWhenEnabled) {
  unsetenv("SEVO_BACKTRACE");
  std::string plain = format_internal_error_message("boom");
  EXPECT_EQ(plain.rfind("boom at ", 0), 0u);
  EXPECT_NE(plain.find("error_test.cpp:"), std::string::npos);
  EXPECT_EQ(plain.find("Backtrace"), std::string::npos);
  setenv("SEVO_BACKTRACE", "1", 1);
  EXPECT_NE(format_internal_error_message("boom").find("\nBacktrace:\n"), std::string::npos);
  unsetenv("SEVO_BACKTRACE");
}

}  // namespace
}  // namespace sevo
