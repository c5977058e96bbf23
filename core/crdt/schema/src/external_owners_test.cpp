// External-owner nodes in structural copies: refusal, binding of clone
// requests, provenance checks, acknowledgement and uniqueness.
#include "morva/crdt/external_owners.h"

#include <gtest/gtest.h>

#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;
using Node = BodyStructuralNodeSnapshot;

std::string uuid() { return support::Uuid::v4().to_string(); }
std::string reason(const CompatStatus& st) { return st ? "ok" : st.error().detail(); }

BlockSnapshot view(std::string id, std::string owner) {
  return BlockSnapshot{std::move(id), "",
                       {{std::string(kNodeKindKey), std::string("taskView")}, {"blockId", std::move(owner)}}, {}};
}
BlockSnapshot container(std::string id, std::vector<BlockSnapshot> children) {
  return BlockSnapshot{std::move(id), "", {{std::string(kNodeKindKey), std::string("blockquote")}}, std::move(children)};
}
BodyStructuralExternalOwnerCloneRequest request(const std::string& source_id, std::string owner, std::string dest) {
  return {"taskView", "blockId", block_handle(source_id), std::move(owner), std::move(dest)};
}

TEST(ExternalOwners, RefusalAndCollection) {
  BlockSnapshot deep = container(uuid(), {container(uuid(), {view(uuid(), "o1")})});
  EXPECT_EQ(external_owner_refusal(deep), "duplicateSubtrees taskView requires an atomic host ViewDef clone");
  EXPECT_EQ(external_owner_refusal(container(uuid(), {})), std::nullopt);
  EXPECT_EQ(collect_external_owner_blocks({deep, view(uuid(), "o2")}).size(), 2u);
}

TEST(ExternalOwners, RequestChecks) {
  const std::string src = uuid();
  auto check = [&](BodyStructuralExternalOwnerCloneRequest r) {
    return reason(validate_external_owner_request(r, "taskView", "blockId", "o1", block_handle(src)));
  };
  EXPECT_EQ(check(request(src, "o1", "o2")), "ok");
  EXPECT_EQ(check(request(src, "o1", "o1")), "external-owner request does not match its source provenance");
  EXPECT_EQ(check(request(uuid(), "o1", "o2")), "external-owner request does not match its source provenance");
  EXPECT_EQ(check(request(src, "o1", "o2 ")), "external-owner field is not canonical or bounded");
  EXPECT_EQ(check(request(src, "o1", std::string(4097, 'x'))), "external-owner field is not canonical or bounded");
  EXPECT_EQ(check(request(src, "o1", "a\tb")), "external-owner field is not canonical or bounded");
  // 32 hex digits encode to a padded handle; without its padding it is refused.
  auto unpadded = request(src, "o1", "o2");
  unpadded.sourceHandle = support::base64_encode(support::as_bytes(std::string_view("0123456789abcdef0123456789abcdef")));
  ASSERT_EQ(unpadded.sourceHandle.back(), '=');
  while (unpadded.sourceHandle.back() == '=') unpadded.sourceHandle.pop_back();
  EXPECT_EQ(reason(validate_external_owner_request(unpadded, "taskView", "blockId", "o1", std::nullopt)),
            "external-owner source handle is not canonical base64");
  auto not_uuid = request(src, "o1", "o2");
  not_uuid.sourceHandle = support::base64_encode(support::as_bytes(std::string_view("not a uuid")));
  EXPECT_EQ(check(not_uuid), "external-owner source handle is not a block identity");
  for (std::string form : {"0123456789abcdef0123456789abcdef", "{01234567-89ab-cdef-0123-456789abcdef}",
                           "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"}) {
    auto r = request(src, "o1", "o2");
    r.sourceHandle = support::base64_encode(support::as_bytes(std::string_view(form)));
    EXPECT_EQ(reason(validate_external_owner_request(r, "taskView", "blockId", "o1", std::nullopt)), "ok") << form;
  }
}

TEST(ExternalOwners, RekeyDuplicatedSubtrees) {
  const std::string a = uuid(), b = uuid();
  BlockSnapshot source = container(uuid(), {view(a, "o1"), view(b, "o2")});
  BlockSnapshot copy = container(uuid(), {view(uuid(), "o1"), view(uuid(), "o2")});
  std::vector<uint32_t> path;
  size_t cursor = 0;
  CloneRecords records;
  CloneRequests swapped{request(b, "o2", "n2"), request(a, "o1", "n1")};
  auto wrong = copy;
  EXPECT_EQ(reason(rekey_duplicated_subtree(source, wrong, path, true, swapped, cursor, records)),
            "external-owner request does not match its source provenance");

  CloneRequests one{request(a, "o1", "n1")};
  cursor = 0;
  records.clear();
  wrong = copy;
  EXPECT_EQ(reason(rekey_duplicated_subtree(source, wrong, path, true, one, cursor, records)),
            "external-owner request is incomplete");

  CloneRequests ok{request(a, "o1", "n1"), request(b, "o2", "n2")};
  cursor = 0;
  records.clear();
  ASSERT_EQ(reason(rekey_duplicated_subtree(source, copy, path, true, ok, cursor, records)), "ok");
  EXPECT_EQ(cursor, 2u);
  EXPECT_EQ(std::get<std::string>(copy.children[1].attrs.at("blockId")), "n2");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].path, (std::vector<uint32_t>{1}));
  EXPECT_EQ(records[1].ordinal, 1u);
  EXPECT_EQ(records[1].destinationHandle, block_handle(copy.children[1].id));

  // Without cloning, a text blockId gets a fresh version 7 id.
  BlockSnapshot para{uuid(), "", {{"blockId", std::string("old")}}, {}};
  BlockSnapshot para_copy = para;
  cursor = 0;
  ASSERT_TRUE(rekey_duplicated_subtree(para, para_copy, path, false, {}, cursor, records));
  EXPECT_EQ(support::Uuid::parse(std::get<std::string>(para_copy.attrs.at("blockId")))->version(), 7);
  para_copy.children.push_back(para);
  EXPECT_EQ(reason(rekey_duplicated_subtree(para, para_copy, path, false, {}, cursor, records)),
            "duplicateSubtrees clone topology mismatch");
  BlockSnapshot empty_upload{uuid(), "", {{std::string(kNodeKindKey), std::string("uploadPlaceholder")},
                                          {"uploadId", std::string()}}, {}};
  BlockSnapshot empty_copy = empty_upload;
  EXPECT_EQ(reason(rekey_duplicated_subtree(empty_upload, empty_copy, path, true, ok, cursor, records)),
            "external-owner identity is missing or empty");
}

Node element(std::string kind, std::vector<Node> children = {}, std::vector<BodyProjectionV2Attribute> attrs = {}) {
  return Node{node_snapshot::Element{std::move(kind), std::move(attrs), std::move(children)}};
}
const node_snapshot::Element& as_element(const Node& n) { return std::get<node_snapshot::Element>(n.node); }

TEST(ExternalOwners, BindingSnapshotsWithAndWithoutExpectedTrees) {
  const std::string s1 = uuid(), s2 = uuid();
  Node tree = element("blockquote", {element("taskView", {}, {{"blockId", "o1"}}),
                                     element("taskView", {}, {{"blockId", "o2"}})});
  Node expected = element("blockquote", {element("taskView", {}, {{"blockId", "o1"}})});
  CloneRequests requests{request(s2, "o2", "n2")};
  std::vector<uint32_t> path;
  size_t cursor = 0, ordinal = 0;
  CloneRecords records;
  ASSERT_EQ(reason(bind_external_owner_clones_with_expected(tree, path, requests, cursor, ordinal, records, expected)),
            "ok");
  EXPECT_EQ(cursor, 1u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ordinal, 1u);
  EXPECT_EQ(records[0].destinationHandle, std::nullopt);
  EXPECT_EQ(as_element(as_element(tree).children[1]).attributes[0].value, "n2");
  EXPECT_EQ(as_element(as_element(tree).children[0]).attributes[0].value, "o1");

  Node fresh = element("blockquote", {element("taskView", {}, {{"blockId", "o1"}})});
  cursor = ordinal = 0;
  records.clear();
  EXPECT_EQ(reason(bind_external_owner_clones(fresh, path, {}, cursor, ordinal, records)),
            "external-owner request is incomplete");

  // Acknowledgement against the inserted blocks.
  std::vector<BlockSnapshot> inserted{container(uuid(), {view(uuid(), "x"), view(uuid(), "n2")})};
  CloneRecords acked = {{"taskView", "blockId", "o2", "n2", block_handle(s2), {1}, std::nullopt, 1}};
  EXPECT_EQ(external_owner_destination_pairs(acked).error(),
            E::invalid_rich_edit("external-owner destination was not materialized"));
  EXPECT_EQ(materialized_external_owner_clones({acked}).error(),
            E::invalid_rich_edit("external-owner destination was not materialized"));
  ASSERT_EQ(reason(acknowledge_external_owner_clones(inserted, acked)), "ok");
  EXPECT_EQ(external_owner_destination_pairs(acked)->at(0).second, block_handle(inserted[0].children[1].id));
  auto wire = materialized_external_owner_clones({{}, acked});
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->at(0), (BodyStructuralExternalOwnerClone{"taskView", "blockId", "o2", "n2", block_handle(s2),
                                                           block_handle(inserted[0].children[1].id)}));
  EXPECT_EQ(acked[0].destinationHandle, block_handle(inserted[0].children[1].id));
  CloneRecords beyond = acked;
  beyond[0].ordinal = 2;
  EXPECT_EQ(reason(acknowledge_external_owner_clones(inserted, beyond)),
            "external-owner acknowledgement does not cover the materialized output");
  CloneRecords mismatch = acked;
  mismatch[0].ordinal = 0;
  EXPECT_EQ(reason(acknowledge_external_owner_clones(inserted, mismatch)),
            "external-owner acknowledgement does not match the materialized output");
}

TEST(ExternalOwners, CloneSetUniqueness) {
  auto rec = [](std::string handle, std::string src, std::string dst, std::vector<uint32_t> path) {
    return ExternalOwnerCloneRecord{"taskView", "blockId", std::move(src), std::move(dst), std::move(handle),
                                    std::move(path), std::nullopt, 0};
  };
  EXPECT_EQ(reason(check_external_owner_clone_sets({{rec("h1", "o1", "n1", {0})}, {rec("h2", "o2", "n2", {0})}})), "ok");
  EXPECT_EQ(reason(check_external_owner_clone_sets({{rec("h1", "o1", "n1", {0})}, {rec("h2", "o2", "n1", {0})}})),
            "external-owner identities are not unique");
  EXPECT_EQ(reason(check_external_owner_clone_sets({{rec("h1", "o1", "n1", {0})}, {rec("h2", "n1", "n2", {1})}})),
            "external-owner source/destination identities overlap");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
