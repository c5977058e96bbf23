#include "morva/note_catalog/bridge.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/codecs/sync/json_io.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::full_note;

const std::string kSchema = "invalid row-store schema: ";

NoteBridgeIntent intent_for(const NoteOp& op, std::string id = "bridge-1",
                            NoteBridgeDirection d = NoteBridgeDirection::kLegacyToCatalog) {
  const std::string json = codecs::to_json(op);
  support::Bytes payload(json.begin(), json.end());
  return {std::move(id), op.notebookId, op.noteId, d, payload, support::to_hex(support::sha256(payload)), false,
          false};
}

class BridgeJournal : public testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{10000};
  const support::Bytes sealed{'s'};
};

TEST(BridgeValidation, IdsPayloadAndHash) {
  struct Case {
    const char* name;
    std::function<void(NoteBridgeIntent&)> edit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "ok"},
      {"blank op id", [](auto& i) { i.opId = " \t"; }, kSchema + "bridge op id is empty or exceeds its bound"},
      {"long notebook", [](auto& i) { i.notebookId = std::string(513, 'n'); },
       kSchema + "bridge notebook id is empty or exceeds its bound"},
      {"empty note", [](auto& i) { i.noteId = ""; }, kSchema + "bridge note id is empty or exceeds its bound"},
      {"upper-case hash",
       [](auto& i) {
         for (auto& c : i.payloadHash) c = static_cast<char>(std::toupper(c));
       },
       kSchema + "bridge payload or hash is invalid"},
      {"empty payload",
       [](auto& i) {
         i.payload.clear();
         i.payloadHash = support::to_hex(support::sha256(i.payload));
       },
       kSchema + "bridge payload or hash is invalid"},
  };
  for (const auto& c : cases) {
    auto i = intent_for(full_note("n1"));
    c.edit(i);
    auto r = validate_bridge_intent(i);
    EXPECT_EQ(r ? std::string("ok") : r.error().text(), c.expected) << c.name;
  }
}

TEST_F(BridgeJournal, BothHalvesThenComplete) {
  const NoteOp op = full_note("n1");
  const auto intent = intent_for(op);
  auto missing = apply_bridge_catalog(db(), intent, op, true, sealed, clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kSchema + "bridge intent is missing");
  ASSERT_TRUE(upsert_bridge_intent(db(), intent, clock));
  ASSERT_TRUE(upsert_bridge_intent(db(), intent, clock)) << "the same intent again";
  auto other = intent_for(full_note("n2"));
  other.opId = intent.opId;
  auto rebound = upsert_bridge_intent(db(), other, clock);
  ASSERT_FALSE(rebound);
  EXPECT_EQ(rebound.error().text(), kSchema + "bridge op id is bound to different intent data");

  struct Refusal {
    const char* name;
    bool writer;
    std::function<void(NoteBridgeIntent&, NoteOp&)> edit;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {"viewer", false, [](auto&, auto&) {}, "native row write denied for read-only collaborator"},
      {"other note", true, [](auto&, NoteOp& o) { o.noteId = "n9"; },
       "native row write denied for read-only collaborator"},
      {"payload differs", true,
       [](NoteBridgeIntent& i, auto&) {
         i = intent_for(full_note("n1", "nb1", 999), i.opId);
       },
       kSchema + "bridge intent payload hash mismatch"},
      {"op differs", true, [](auto&, NoteOp& o) { o.hlcCounter = 5; },
       kSchema + "bridge catalog operation does not match intent payload"},
  };
  for (const auto& r : refusals) {
    auto i = intent;
    NoteOp o = op;
    r.edit(i, o);
    auto result = apply_bridge_catalog(db(), i, o, r.writer, sealed, clock);
    ASSERT_FALSE(result) << r.name;
    EXPECT_EQ(result.error().text(), r.expected) << r.name;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_registers"), 0);

  auto applied = apply_bridge_catalog(db(), intent, op, true, sealed, clock);
  ASSERT_TRUE(applied) << applied.error().text();
  EXPECT_FALSE(applied->duplicate);
  EXPECT_EQ(scalar("SELECT catalog_done FROM _morva_note_bridge_intents"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox"), 1);
  auto again = apply_bridge_catalog(db(), intent, op, true, sealed, clock);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate);
  EXPECT_FALSE(*complete_bridge_intent(db(), intent.opId)) << "the legacy half is still open";
  ASSERT_TRUE(mark_bridge_legacy_done(db(), intent.opId, clock));
  ASSERT_TRUE(mark_bridge_legacy_done(db(), "unknown", clock));
  EXPECT_TRUE(*complete_bridge_intent(db(), intent.opId));
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_note_bridge_intents"), 0);
}

TEST_F(BridgeJournal, ClaimsLeaseAndRotate) {
  for (int i = 0; i < 3; ++i) {
    auto intent = intent_for(full_note("n" + std::to_string(i)), "b" + std::to_string(i),
                             i == 2 ? NoteBridgeDirection::kCatalogToLegacy : NoteBridgeDirection::kLegacyToCatalog);
    intent.catalogDone = i == 2;
    ASSERT_TRUE(upsert_bridge_intent(db(), intent, clock));
    clock.advance(1);
  }
  auto finished = intent_for(full_note("done"), "b-done");
  finished.legacyDone = finished.catalogDone = true;
  ASSERT_TRUE(upsert_bridge_intent(db(), finished, clock));
  const auto ids = [](const std::vector<NoteBridgeIntent>& v) {
    std::vector<std::string> out;
    for (const auto& i : v) out.push_back(i.opId);
    return out;
  };
  auto first = claim_bridge_intents(db(), 2, clock);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"b0", "b1"}));
  auto second = claim_bridge_intents(db(), 0, clock);
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(*second), std::vector<std::string>{"b2"}) << "leased intents are skipped; 0 means 1";
  EXPECT_NE(codecs::to_json((*second)[0]).find(R"("direction":"catalog_to_legacy","payload":[123,)"),
            std::string::npos);
  EXPECT_TRUE(claim_bridge_intents(db(), 10, clock)->empty());
  ASSERT_TRUE(mark_bridge_legacy_done(db(), "b2", clock));
  clock.advance(kBridgeLeaseMs);
  auto expired = claim_bridge_intents(db(), 10, clock);
  ASSERT_TRUE(expired);
  EXPECT_EQ(ids(*expired), (std::vector<std::string>{"b0", "b1"})) << "b2 is finished, b-done never claimed";
}

}  // namespace
}  // namespace morva::row_store::note_catalog
