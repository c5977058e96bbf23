#include "morva/note_catalog/snapshot.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/local_commit.h"
#include "morva/note_catalog/moves.h"
#include "testing/note_fixture.h"

namespace morva::row_store::note_catalog {
namespace {

using testing::actor_hex;
using testing::field_op;
using testing::full_note;

const std::string kSchema = "invalid row-store schema: ";

support::Bytes actor_bytes(uint8_t b = 0xbb) { return support::Bytes(32, b); }

NoteSnapshotRegister reg(std::string note, std::string field, std::optional<NoteValue> value, int64_t wall = 10,
                         support::Bytes actor = actor_bytes()) {
  NoteSnapshotRegister r;
  r.noteId = std::move(note);
  r.fieldId = std::move(field);
  if (value) {
    const std::string json = encode_value(*value);
    r.value = support::Bytes(json.begin(), json.end());
  }
  r.tombstone = !value;
  r.hlcWall = wall;
  r.actorId = std::move(actor);
  return r;
}

// The eight required registers of one note, in canonical (field) order.
std::vector<NoteSnapshotRegister> note_registers(const std::string& note, const std::string& title, int64_t wall) {
  return {reg(note, "archived", NoteValue::of_boolean(false), wall),
          reg(note, "body_state", NoteValue::of_text("ready"), wall),
          reg(note, "created_at", NoteValue::of_integer(wall), wall),
          reg(note, "kind", NoteValue::of_text("page"), wall),
          reg(note, "sort_key", NoteValue::of_text("a0"), wall),
          reg(note, "title", NoteValue::of_text(title), wall),
          reg(note, "trashed", NoteValue::of_boolean(false), wall),
          reg(note, "updated_at", NoteValue::of_integer(wall), wall)};
}

NoteSnapshot snapshot_of(std::vector<NoteSnapshotRegister> regs, std::string notebook = "nb1", int64_t upto = 7) {
  NoteSnapshot s;
  s.notebook_id = std::move(notebook);
  s.upto_seq = upto;
  s.register_count = regs.size();
  s.canonical_hash = snapshot_hash(s.notebook_id, s.upto_seq, regs);
  s.registers = std::move(regs);
  return s;
}

std::string error_text(const Result<void>& r) { return r ? "ok" : r.error().text(); }

TEST(NoteSnapshotValidation, RegisterRules) {
  struct Case {
    const char* name;
    std::function<void(NoteSnapshotRegister&)> edit;
    std::string expected;
  };
  const std::string invalid = kSchema + "note snapshot contains an invalid register";
  const std::string mismatch = kSchema + "note snapshot register value/tombstone mismatch";
  const std::vector<Case> cases = {
      {"valid", [](NoteSnapshotRegister&) {}, "ok"},
      {"blank note", [](NoteSnapshotRegister& r) { r.noteId = " \t"; }, kSchema + "note id is empty or exceeds its bound"},
      {"long note", [](NoteSnapshotRegister& r) { r.noteId = std::string(513, 'n'); },
       kSchema + "note id is empty or exceeds its bound"},
      {"derived field", [](NoteSnapshotRegister& r) { r.fieldId = "word_count"; }, invalid},
      {"negative wall", [](NoteSnapshotRegister& r) { r.hlcWall = -1; }, invalid},
      {"negative counter", [](NoteSnapshotRegister& r) { r.hlcCounter = -1; }, invalid},
      {"short actor", [](NoteSnapshotRegister& r) { r.actorId.resize(31); }, invalid},
      {"long actor", [](NoteSnapshotRegister& r) { r.actorId.resize(33); }, invalid},
      {"cleared title", [](NoteSnapshotRegister& r) { r.value.reset(); r.tombstone = true; }, invalid},
      {"largest value", [](NoteSnapshotRegister& r) { r.value = support::Bytes(1048576, 'x'); }, "ok"},
      {"value too large", [](NoteSnapshotRegister& r) { r.value = support::Bytes(1048577, 'x'); }, invalid},
      {"live without value", [](NoteSnapshotRegister& r) { r.value.reset(); }, mismatch},
  };
  for (const auto& c : cases) {
    auto r = reg("n1", "title", NoteValue::of_text("T"));
    c.edit(r);
    EXPECT_EQ(error_text(validate_snapshot_register(r)), c.expected) << c.name;
  }
  auto icon = reg("n1", "icon", std::nullopt);
  EXPECT_EQ(error_text(validate_snapshot_register(icon)), "ok");
  icon.value = support::Bytes{'1'};
  EXPECT_EQ(error_text(validate_snapshot_register(icon)), mismatch);
}

TEST(NoteSnapshotValidation, SnapshotRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(NoteSnapshot&)> edit;
    std::string expected;
  };
  auto rehash = [](NoteSnapshot& s) { s.canonical_hash = snapshot_hash(s.notebook_id, s.upto_seq, s.registers); };
  const std::vector<Case> cases = {
      {"valid", [](NoteSnapshot&) {}, "ok"},
      {"empty", [&](NoteSnapshot& s) { s.registers.clear(); s.register_count = 0; rehash(s); }, "ok"},
      {"version 2 before all", [](NoteSnapshot& s) { s.version = 2; s.notebook_id = ""; },
       kSchema + "unsupported note snapshot version or horizon"},
      {"negative horizon", [](NoteSnapshot& s) { s.upto_seq = -1; },
       kSchema + "unsupported note snapshot version or horizon"},
      {"blank notebook", [](NoteSnapshot& s) { s.notebook_id = " "; },
       kSchema + "notebook id is empty or exceeds its bound"},
      {"count", [](NoteSnapshot& s) { s.register_count = 99; }, kSchema + "note snapshot register count mismatch"},
      {"same key twice", [&](NoteSnapshot& s) { s.registers[1] = s.registers[0]; rehash(s); },
       kSchema + "note snapshot registers are not strictly ordered"},
      {"fields out of order", [&](NoteSnapshot& s) { std::swap(s.registers[0], s.registers[1]); rehash(s); },
       kSchema + "note snapshot registers are not strictly ordered"},
      {"upper-case hash", [](NoteSnapshot& s) {
         for (char& c : s.canonical_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }, kSchema + "note snapshot canonical hash mismatch"},
      {"other horizon", [](NoteSnapshot& s) { s.upto_seq = 8; }, kSchema + "note snapshot canonical hash mismatch"},
  };
  for (const auto& c : cases) {
    // "a" < "a0" < "b"; "body_revision" < "body_state".
    std::vector<NoteSnapshotRegister> regs = {reg("a", "body_revision", std::nullopt),
                                              reg("a", "body_state", NoteValue::of_text("ready")),
                                              reg("a0", "created_at", NoteValue::of_integer(1)),
                                              reg("a0", "icon", NoteValue::of_text("i")),
                                              reg("b", "title", NoteValue::of_text("t"))};
    auto s = snapshot_of(std::move(regs));
    c.edit(s);
    EXPECT_EQ(error_text(validate_snapshot(s)), c.expected) << c.name;
  }
}

TEST(NoteSnapshotStageName, OnlyPrefixAndThirtyTwoLowerHexDigits) {
  const std::string prefix = "__morva_note_snapshot_stage_";
  const std::string digits = "0190f1e2d3c4b5a697887766554433ff";
  const std::pair<std::string, bool> cases[] = {
      {prefix + digits, true},
      {prefix + "0190f1e2d3c4b5a697887766554433fA", false},
      {prefix + digits.substr(1), false},
      {prefix + digits + "0", false},
      {prefix + "0190f1e2-d3c4-b5a6-9788-7766554433ff", false},
      {"__morva_snapshot_stage_" + digits, false},
      {prefix + "0190f1e2d3c4b5a697887766554433f\"", false},
  };
  for (const auto& [name, valid] : cases) {
    EXPECT_EQ(is_snapshot_stage_name(name), valid) << name;
    auto q = snapshot_stage_table(name);
    if (valid) {
      EXPECT_EQ(*q, "\"" + name + "\"");
    } else {
      EXPECT_EQ(q ? "ok" : q.error().text(), kSchema + "note snapshot stage name is invalid");
    }
  }
  support::ManualClock clock{1'700'000'000'000};
  const std::string fresh = new_snapshot_stage_name(clock);
  EXPECT_TRUE(is_snapshot_stage_name(fresh)) << fresh;
  EXPECT_NE(fresh, new_snapshot_stage_name(clock));
}

class NoteSnapshotInstall : public testing::NoteStoreFixture {
 protected:
  support::ManualClock clock{5000};

  // Stages `s` in chunks of `chunk` registers and adopts it.
  Result<void> receive(const NoteSnapshot& s, size_t chunk = 3) {
    stage = new_snapshot_stage_name(clock);
    if (auto r = create_note_snapshot_stage(db(), stage); !r) return r;
    std::span<const NoteSnapshotRegister> all(s.registers);
    for (size_t at = 0; at < all.size(); at += chunk) {
      if (auto r = stage_note_snapshot_chunk(db(), stage, all.subspan(at, std::min(chunk, all.size() - at))); !r) {
        return r;
      }
    }
    return adopt_note_snapshot_stage(db(), stage, s.notebook_id, s.upto_seq, s.canonical_hash, s.register_count,
                                     clock);
  }
  int64_t stage_tables() {
    return scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '\\_\\_morva\\_note\\_snapshot\\_stage\\_%' "
                  "ESCAPE '\\'");
  }
  std::string title(const std::string& note) {
    return text_of("SELECT title FROM morva_note_catalog WHERE note_id='" + note + "'");
  }
  std::string binding(const std::string& note) {
    return text_of("SELECT notebook_id FROM _morva_note_bindings WHERE note_id='" + note + "'");
  }
  Result<NoteApplyResult> commit_local(const NoteOp& op) {
    const support::Bytes sealed{1, 2, 3};
    return commit_local_note_op(db(), op, sealed, clock);
  }
  std::string stage;
};

TEST_F(NoteSnapshotInstall, ReplacesTheCatalogAndReplaysPendingLocalOps) {
  ASSERT_TRUE(apply(full_note("n1", "nb1", 100, "Old")));
  ASSERT_TRUE(apply(full_note("gone", "nb1", 100)));
  ASSERT_TRUE(commit_local(full_note("local", "nb1", 120, "Mine")));
  // A pending edit of a snapshot note, stamped after the snapshot's write.
  ASSERT_TRUE(commit_local(field_op("n1", "title", NoteValue::of_text("Edited"), 300, actor_hex('a'))));
  ASSERT_TRUE(apply(full_note("other", "nb2", 100)));

  auto regs = note_registers("n1", "Snap", 200);
  auto n3 = note_registers("n3", "Three", 200);
  regs.insert(regs.end(), n3.begin(), n3.end());
  ASSERT_EQ(error_text(receive(snapshot_of(regs))), "ok");

  EXPECT_EQ(title("n1"), "Edited");
  EXPECT_EQ(title("n3"), "Three");
  EXPECT_EQ(title("local"), "Mine");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_catalog WHERE note_id='gone'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_registers WHERE note_id='gone'"), 0);
  EXPECT_EQ(binding("other"), "nb2");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox"), 2);  // still queued for the relay
  EXPECT_EQ(stage_tables(), 0);
}

TEST_F(NoteSnapshotInstall, AMismatchChangesNothingAndDropsTheStage) {
  ASSERT_TRUE(apply(full_note("n1", "nb1", 100, "Old")));
  auto s = snapshot_of(note_registers("n2", "New", 200));
  const NoteSnapshot wrong_hash = [&] { auto c = s; c.canonical_hash = std::string(64, '0'); return c; }();
  const NoteSnapshot wrong_count = [&] { auto c = s; c.register_count = 9; return c; }();
  for (const auto& bad : {wrong_hash, wrong_count}) {
    EXPECT_EQ(error_text(receive(bad)), kSchema + "note snapshot staged count or canonical hash mismatch");
    EXPECT_EQ(title("n1"), "Old");
    EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_catalog"), 1);
    EXPECT_EQ(stage_tables(), 0);
  }
  EXPECT_EQ(error_text(adopt_note_snapshot_stage(db(), new_snapshot_stage_name(clock), "nb1", -1, s.canonical_hash,
                                                 0, clock)),
            kSchema + "note snapshot stage header is invalid");
  EXPECT_EQ(error_text(adopt_note_snapshot_stage(db(), new_snapshot_stage_name(clock), "nb1", 1, "abc", 0, clock)),
            kSchema + "note snapshot stage header is invalid");
}

TEST_F(NoteSnapshotInstall, AnEmptySnapshotClearsTheNotebook) {
  ASSERT_TRUE(apply(full_note("n1", "nb1", 100)));
  ASSERT_TRUE(db().exec("INSERT INTO _morva_note_derived(note_id,notebook_id,word_count,excerpt,updated_at) "
                        "VALUES('n1','nb1',0,'',1)"));
  ASSERT_EQ(error_text(receive(snapshot_of({}))), "ok");
  for (const char* table : {"morva_note_catalog", "morva_note_registers", "_morva_note_bindings", "_morva_note_derived"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
}

TEST_F(NoteSnapshotInstall, RebuildsCatalogRowsAcrossPages) {
  std::vector<NoteSnapshotRegister> regs;
  for (int i = 0; i < 257; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "n%03d", i);
    auto more = note_registers(id, id, 50);
    regs.insert(regs.end(), more.begin(), more.end());
  }
  ASSERT_EQ(error_text(receive(snapshot_of(std::move(regs)), 500)), "ok");
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_catalog WHERE notebook_id='nb1'"), 257);
  EXPECT_EQ(title("n256"), "n256");
}

TEST_F(NoteSnapshotInstall, StagingRefusesRegistersOutOfOrderAcrossChunks) {
  const std::string name = new_snapshot_stage_name(clock);
  ASSERT_TRUE(create_note_snapshot_stage(db(), name));
  auto regs = note_registers("n5", "T", 1);
  ASSERT_TRUE(stage_note_snapshot_chunk(db(), name, std::span(regs).subspan(4)));
  // The first register of the next chunk sorts before the last one staged.
  EXPECT_EQ(error_text(stage_note_snapshot_chunk(db(), name, std::span(regs).subspan(0, 2))),
            kSchema + "note snapshot registers are not strictly ordered");
  const std::vector<NoteSnapshotRegister> bad = {reg("n6", "title", NoteValue::of_text("x")),
                                                 reg("n6", "word_count", NoteValue::of_integer(1))};
  EXPECT_EQ(error_text(stage_note_snapshot_chunk(db(), name, bad)),
            kSchema + "note snapshot contains an invalid register");
  // Neither failed chunk left a row.
  EXPECT_EQ(scalar("SELECT count(*) FROM \"" + name + "\""), 4);
  EXPECT_TRUE(drop_note_snapshot_stage(db(), name));
  EXPECT_EQ(stage_tables(), 0);
  EXPECT_EQ(error_text(create_note_snapshot_stage(db(), "morva_note_catalog")),
            kSchema + "note snapshot stage name is invalid");
}

// A note the snapshot still lists but that this device already holds in
// another notebook used to fail every install of the notebook for good.
TEST_F(NoteSnapshotInstall, ANoteBoundElsewhereStaysWhereItIs) {
  ASSERT_TRUE(apply(full_note("moved", "nb2", 100, "There")));
  auto regs = note_registers("kept", "Here", 200);
  auto moved = note_registers("moved", "Stale", 200);
  regs.insert(regs.end(), moved.begin(), moved.end());
  ASSERT_EQ(error_text(receive(snapshot_of(regs))), "ok");
  EXPECT_EQ(binding("moved"), "nb2");
  EXPECT_EQ(title("moved"), "There");
  EXPECT_EQ(text_of("SELECT notebook_id FROM morva_note_catalog WHERE note_id='moved'"), "nb2");
  EXPECT_EQ(title("kept"), "Here");
}

// An outbox entry written before replay copies existed (no local_op) used
// to block every install of its notebook until it was delivered.
TEST_F(NoteSnapshotInstall, AnOldOutboxEntryWithoutReplayCopyKeepsItsLocalChange) {
  ASSERT_TRUE(apply(full_note("n1", "nb1", 100, "Old")));
  ASSERT_TRUE(apply(field_op("n1", "title", NoteValue::of_text("Unsent"), 300, actor_hex('a'))));
  ASSERT_TRUE(apply(full_note("n2", "nb1", 100, "Old2")));
  ASSERT_TRUE(apply(field_op("n2", "title", NoteValue::of_text("Unsent2"), 150, actor_hex('a'))));
  ASSERT_TRUE(db().exec(
      "INSERT INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) VALUES"
      "('legacy-1','nb1','n1',x'01',NULL,1),('legacy-2','nb1','n2',x'01',NULL,2)"));
  auto regs = note_registers("n1", "Snap", 200);
  auto n2 = note_registers("n2", "Snap2", 200);
  regs.insert(regs.end(), n2.begin(), n2.end());
  ASSERT_EQ(error_text(receive(snapshot_of(regs))), "ok");
  EXPECT_EQ(title("n1"), "Unsent");  // the local write is newer than the snapshot's
  EXPECT_EQ(title("n2"), "Snap2");   // the snapshot's write is newer
  EXPECT_EQ(scalar("SELECT count(*) FROM morva_note_outbox WHERE local_op IS NULL"), 2);
}

TEST_F(NoteSnapshotInstall, PendingEntriesThatDisagreeWithTheirRowFailTheInstall) {
  auto op = full_note("n1", "nb2", 100);
  NoteMove move;
  move.version = 1;
  move.moveId = "m1";
  move.noteId = "n1";
  move.sourceNotebookId = "nb2";
  move.targetNotebookId = "nb1";
  move.targetSortKey = "a0";
  move.actorPub = actor_hex('c');
  move.hlcWall = 10;
  struct Case {
    const char* name;
    std::string op_id;
    std::string local_op;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"op of another notebook", op.opId, codecs::to_json(op),
       kSchema + "pending note replay payload disagrees with its outbox row"},
      {"move copy of the wrong side", "move:m1:source", codecs::to_json(move),
       kSchema + "pending note move replay payload disagrees with its outbox row"},
      {"neither form", "x", R"({"version":1})", "row-store serialization error: "},
  };
  ASSERT_TRUE(apply(full_note("keep", "nb1", 100, "Keep")));
  for (const auto& c : cases) {
    auto st = db().prepare(
        "INSERT INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
        "VALUES(?1,'nb1','n1',x'01',?2,1)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_text(1, c.op_id));
    ASSERT_TRUE(st->bind(2, SqlValue(support::Bytes(c.local_op.begin(), c.local_op.end()))));
    ASSERT_TRUE(st->run());
    auto r = receive(snapshot_of(note_registers("n9", "Nine", 200)));
    EXPECT_TRUE(error_text(r).starts_with(c.expected)) << c.name << ": " << error_text(r);
    EXPECT_EQ(title("keep"), "Keep") << c.name;
    EXPECT_EQ(stage_tables(), 0) << c.name;
    ASSERT_TRUE(db().exec("DELETE FROM morva_note_outbox"));
  }
}

TEST_F(NoteSnapshotInstall, ReplayBoundsCountEveryPendingEntry) {
  ASSERT_TRUE(db().exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<100001) "
      "INSERT INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
      "SELECT 'o'||i,'nb1','n1',x'01',NULL,i FROM k"));
  auto tx = ImmediateTx::begin(db());
  ASSERT_TRUE(tx);
  EXPECT_EQ(error_text(replay_pending_note_ops(db(), "nb1", clock)),
            kSchema + "note snapshot replay exceeds pending operation bound");
  ASSERT_TRUE(db().exec("DELETE FROM morva_note_outbox WHERE op_id='o100001'"));
  EXPECT_EQ(error_text(replay_pending_note_ops(db(), "nb1", clock)), "ok");
}

}  // namespace
}  // namespace morva::row_store::note_catalog
