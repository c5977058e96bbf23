// Blobs that are damaged, cut short or crafted: the import names the fault
// and the document stays exactly as an untouched twin.
#include <gtest/gtest.h>

#include <random>

#include "sevo/document/doc.h"
#include "sevo/encoding/blob_io.h"
#include "sevo/encoding/export_blob.h"

namespace sevo {
namespace {

// A document with history of two peers and some state of every common kind.
SevoDoc base_doc() {
  SevoDoc doc = *SevoDoc::with_peer(1);
  EXPECT_TRUE(doc.get_text("t")->insert_utf8(0, "base"));
  EXPECT_TRUE(doc.get_map("m")->insert("k", SevoValue(int64_t{1})));
  doc.commit();
  return doc;
}

// Updates of another peer on top of the base: text, map, list and tree ops.
SevoDoc remote_doc() {
  SevoDoc doc = *SevoDoc::with_peer(2);
  EXPECT_TRUE(doc.import(*base_doc().export_blob(ExportMode{ExportMode::Snapshot{}})));
  EXPECT_TRUE(doc.get_text("t")->insert_utf8(2, "-remote-"));
  EXPECT_TRUE(doc.get_map("m")->insert("r", SevoValue("x")));
  EXPECT_TRUE(doc.get_list("l")->push(SevoValue(int64_t{5})));
  EXPECT_TRUE(doc.get_tree("tree")->create(TreeParent::root()));
  doc.commit();
  return doc;
}

// The same header mode around a changed body, with a correct checksum.
support::Bytes rewrap(const support::Bytes& blob, const std::function<void(support::Bytes&)>& change) {
  auto parsed = parse_blob_header(blob, true);
  EXPECT_TRUE(parsed);
  support::Bytes body(parsed->body.begin(), parsed->body.end());
  change(body);
  auto out = encode_blob(parsed->mode, kBlobHeaderLen + body.size(), [&](support::Bytes& o) {
    o.insert(o.end(), body.begin(), body.end());
    return support::Result<void, SevoEncodeError>{};
  });
  EXPECT_TRUE(out);
  return *out;
}

void expect_same(const SevoDoc& doc, const SevoDoc& twin) {
  EXPECT_EQ(doc.oplog_vv(), twin.oplog_vv());
  EXPECT_EQ(doc.oplog_frontiers(), twin.oplog_frontiers());
  EXPECT_EQ(doc.state_frontiers(), twin.state_frontiers());
  EXPECT_EQ(doc.get_deep_value(), twin.get_deep_value());
  EXPECT_EQ(*doc.export_blob(ExportMode{ExportMode::Snapshot{}}),
            *twin.export_blob(ExportMode{ExportMode::Snapshot{}}));
}

TEST(BadInput, DamagedBlobsAreRefusedAndLeaveTheDocumentAsItWas) {
  SevoDoc remote = remote_doc();
  const support::Bytes updates = *remote.export_blob(ExportMode{ExportMode::Updates{base_doc().oplog_vv()}});
  const support::Bytes snap = *remote.export_blob(ExportMode{ExportMode::Snapshot{}});
  const std::string checksum = "Decode error: Checksum mismatch. The data is corrupted.";
  struct Case {
    const char* name;
    support::Bytes blob;
    std::string message;
  };
  auto flip = [](support::Bytes b, size_t at) {
    b[at] ^= 0x5a;
    return b;
  };
  auto cut = [](const support::Bytes& b, size_t len) { return support::Bytes(b.begin(), b.begin() + len); };
  std::vector<Case> cases = {
      {"empty", {}, "Decode error: (Invalid import data)"},
      {"header cut short", cut(updates, 10), "Decode error: (Invalid import data)"},
      {"wrong magic", flip(updates, 0), "Decode error: (Invalid magic bytes)"},
      {"body byte flipped", flip(updates, updates.size() - 3), checksum},
      {"snapshot byte flipped", flip(snap, 40), checksum},
      {"updates cut short", cut(updates, updates.size() - 5), checksum},
      {"updates body cut, checksum redone", rewrap(updates, [](support::Bytes& b) { b.resize(b.size() / 2); }),
       ""},
      {"snapshot body cut, checksum redone", rewrap(snap, [](support::Bytes& b) { b.resize(b.size() / 3); }), ""},
      {"updates body zeroed, checksum redone",
       rewrap(updates,
              [](support::Bytes& b) {
                for (size_t i = b.size() / 3; i < b.size(); ++i) b[i] = 0;
              }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SevoDoc doc = base_doc();
    SevoDoc twin = base_doc();
    ASSERT_TRUE(doc.get_text("t")->insert_utf8(0, ">"));
    ASSERT_TRUE(twin.get_text("t")->insert_utf8(0, ">"));
    twin.commit();
    auto r = doc.import(c.blob);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
    // The local edit survives whether or not the import committed it.
    doc.commit();
    expect_same(doc, twin);
  }
}

// Any body with a correct checksum either imports or changes nothing.
TEST(BadInput, RandomlyChangedBodiesImportWholeOrNotAtAll) {
  SevoDoc remote = remote_doc();
  const support::Bytes updates = *remote.export_blob(ExportMode{ExportMode::Updates{base_doc().oplog_vv()}});
  const support::Bytes snap = *remote.export_blob(ExportMode{ExportMode::Snapshot{}});
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const support::Bytes& src = i % 2 ? updates : snap;
    support::Bytes blob = rewrap(src, [&](support::Bytes& b) {
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < changes && !b.empty(); ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    });
    SevoDoc doc = base_doc();
    SevoDoc twin = base_doc();
    if (doc.import(blob)) continue;
    expect_same(doc, twin);
    if (HasFailure()) return;
  }
}

// A change of peer 9 on top of the base whose single op is `content` on
// `container`, as an update blob. Built on a bare op log so that nothing
// checks the op against a state first.
support::Bytes crafted_update(const SevoDoc& base, const ContainerID& container, RawOpContent content) {
  SharedArena arena;
  Configure config;
  OpLog oplog(arena.share(), config);
  DocState state(arena, config, std::make_shared<std::atomic<uint64_t>>(9), {});
  EXPECT_TRUE(import_blob(oplog, state, *base.export_blob(ExportMode{ExportMode::Updates{VersionVector()}})));
  Change change;
  change.id = ID{9, 0};
  change.deps = oplog.dag().frontiers();
  change.lamport = *oplog.dag().get_change_lamport_from_deps(change.deps);
  change.push_op(arena.convert_single_op(container, 0, std::move(content)));
  EXPECT_TRUE(apply_decoded_changes_to_oplog(oplog, {change}));
  std::vector<IdSpan> spans{change.id_span()};
  return *export_blob(oplog, state, ExportMode{ExportMode::UpdatesInRange{spans}});
}

// Ops the op log accepts but the state cannot take: the import fails and
// the history, the pending changes and the state stay as they were (the
// rollback covers text as well as lists).
TEST(BadInput, CraftedOpsTheStateRefusesLeaveHistoryAndStateAsTheyWere) {
  SevoDoc base = base_doc();
  ASSERT_TRUE(base.get_list("l")->push(SevoValue(int64_t{1})));
  base.commit();
  struct Case {
    const char* name;
    ContainerID container;
    RawOpContent content;
    std::string message;
  };
  const ContainerID text = ContainerID::root("t", ContainerType::Text);
  const ContainerID list = ContainerID::root("l", ContainerType::List);
  std::vector<Case> cases = {
      {"text insert far past the end", text,
       RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str("zz"), 1000}}},
       "Decode error: (Invalid richtext diff: retains beyond the end)"},
      {"text delete past the end", text,
       RawOpContent{ListOp{DeleteSpanWithId{IdFull{1, 0, 0}, DeleteSpan{100, 5}}}},
       "Decode error: (Invalid richtext diff: retains beyond the end)"},
      {"list delete past the end", list,
       RawOpContent{ListOp{DeleteSpanWithId{IdFull{1, 5, 5}, DeleteSpan{40, 3}}}},
       "Unknown Error (list diff retains 40 items but state only has 1)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Bytes blob = crafted_update(base, c.container, c.content);
    SevoDoc doc = *SevoDoc::with_peer(3);
    ASSERT_TRUE(doc.import(*base.export_blob(ExportMode{ExportMode::Snapshot{}})));
    SevoDoc twin = *SevoDoc::with_peer(3);
    ASSERT_TRUE(twin.import(*base.export_blob(ExportMode{ExportMode::Snapshot{}})));
    auto r = doc.import(blob);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    expect_same(doc, twin);
  }
}

// A batch whose last blob the state refuses undoes the blobs before it too.
TEST(BadInput, AFailedBatchLeavesNothingOfItsEarlierBlobs) {
  SevoDoc base = base_doc();
  SevoDoc remote = remote_doc();
  const support::Bytes good = *remote.export_blob(ExportMode{ExportMode::Updates{base.oplog_vv()}});
  const support::Bytes bad =
      crafted_update(base, ContainerID::root("t", ContainerType::Text),
                     RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str("zz"), 1000}}});
  for (bool into_empty : {false, true}) {
    SCOPED_TRACE(into_empty ? "into an empty document" : "into the base");
    SevoDoc doc = into_empty ? *SevoDoc::with_peer(3) : base_doc();
    SevoDoc twin = into_empty ? *SevoDoc::with_peer(3) : base_doc();
    std::vector<support::Bytes> batch{*base.export_blob(ExportMode{ExportMode::Snapshot{}}), good, bad};
    ASSERT_FALSE(doc.import_batch(batch));
    expect_same(doc, twin);
    // The document still takes the good part afterwards.
    batch.pop_back();
    ASSERT_TRUE(doc.import_batch(batch));
    EXPECT_EQ(doc.get_deep_value(), remote.get_deep_value());
  }
}

}  // namespace
}  // namespace sevo
