#include "morva/relay/client/statements.h"

#include <gtest/gtest.h>

namespace morva::relay {
namespace {

const std::string kPub(64, 'a');
const std::string kPeer(64, 'b');
const std::string kSig(128, 'c');

TEST(Statements, RoomRegisterIsExactlyTheSignedBytes) {
  std::string s = room_register_message("nb:alpha", kPub, 1700000000123);
  EXPECT_EQ(s, "{\"typ\":\"room.register\",\"roomId\":\"nb:alpha\",\"callerPub\":\"" + kPub + "\",\"iat\":1700000000123}");
  EXPECT_EQ(s.size(), 142u);
}

TEST(Statements, TextIsEscapedOnlyWhereJsonRequires) {
  struct Case {
    std::string room;
    std::string written;
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"a\nb", "a\\nb"},
      {"a\\b", "a\\\\b"},
      {"a/b", "a/b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\x7F", "\x7F"},
      {std::string("\x01", 1), "\\u0001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(room_register_message(c.room, kPub, 1),
              "{\"typ\":\"room.register\",\"roomId\":\"" + c.written + "\",\"callerPub\":\"" + kPub + "\",\"iat\":1}")
        << c.written;
  }
}

TEST(Statements, EachKindKeepsItsMemberOrder) {
  codecs::MigrationBackfillCheckpoint row{std::nullopt, 3, "h", 2, std::nullopt, true};
  codecs::NoteMigrationRelayCheckpoint note{5, "c", "p", "o", "t", -1, false};
  const std::string note_json =
      "{\"count\":5,\"canonicalHash\":\"c\",\"parentGraphHash\":\"p\",\"orderHash\":\"o\",\"tombstoneHash\":\"t\","
      "\"snapshotUptoSeq\":-1,\"lateJoinVerified\":false}";
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {room_compact_message(kPub, "r", "snap-1", -3, 9),
       "{\"typ\":\"room.compact\",\"callerPub\":\"" + kPub + "\",\"roomId\":\"r\",\"snapshotBlobId\":\"snap-1\","
       "\"uptoSeq\":-3,\"iat\":9}"},
      {database_room_register_message("db:d", "nb:n", kPub, 9),
       "{\"typ\":\"room.database.register\",\"roomId\":\"db:d\",\"parentRoomId\":\"nb:n\",\"callerPub\":\"" + kPub +
           "\",\"iat\":9}"},
      {note_catalog_room_register_message("notes:n", "nb:n", kPub, 9),
       "{\"typ\":\"room.note.register\",\"roomId\":\"notes:n\",\"parentRoomId\":\"nb:n\",\"callerPub\":\"" + kPub +
           "\",\"iat\":9}"},
      {schema_gate_message("db:d", kPub, 4, 9),
       "{\"typ\":\"schema.gate\",\"roomId\":\"db:d\",\"callerPub\":\"" + kPub + "\",\"minimumSchemaVersion\":4,\"iat\":9}"},
      {task_schema_gate_message("nb:n", kPub, 2, 9),
       "{\"typ\":\"task-schema.gate\",\"roomId\":\"nb:n\",\"callerPub\":\"" + kPub +
           "\",\"minimumSchemaVersion\":2,\"iat\":9}"},
      {page_key_epoch_move_message("p", "nb:a", "nb:b", -1, "snap-x", "m1", kPub, 9),
       "{\"typ\":\"page.key-epoch-move\",\"roomId\":\"p\",\"sourceNotebookRoomId\":\"nb:a\","
       "\"targetNotebookRoomId\":\"nb:b\",\"expectedEpoch\":-1,\"snapshotBlobId\":\"snap-x\",\"moveId\":\"m1\","
       "\"callerPub\":\"" + kPub + "\",\"iat\":9}"},
      {row_migration_attestation_message("db:d", kPub, row, 9),
       "{\"typ\":\"row.migration.attest.v1\",\"roomId\":\"db:d\",\"callerPub\":\"" + kPub +
           "\",\"checkpoint\":{\"lastRowId\":null,\"count\":3,\"canonicalHash\":\"h\",\"schemaRevision\":2,"
           "\"snapshotUptoSeq\":null,\"complete\":true},\"iat\":9}"},
      {row_migration_attestation_list_message("db:d", kPub, 0),
       "{\"typ\":\"row.migration.attest.list.v1\",\"roomId\":\"db:d\",\"callerPub\":\"" + kPub + "\",\"iat\":0}"},
      {note_migration_attestation_message("notes:n", kPub, note, 9),
       "{\"typ\":\"note.migration.attest.v1\",\"roomId\":\"notes:n\",\"callerPub\":\"" + kPub +
           "\",\"checkpoint\":" + note_json + ",\"iat\":9}"},
      {note_migration_attestation_list_message("notes:n", kPub, 9),
       "{\"typ\":\"note.migration.attest.list.v1\",\"roomId\":\"notes:n\",\"callerPub\":\"" + kPub + "\",\"iat\":9}"},
      {note_migration_native_cutover_message("notes:n", NativeCutoverTerms{kPub, kPeer, note, 7, kSig, 8, kSig, 42}, 9),
       "{\"typ\":\"note.migration.native-cutover.v1\",\"roomId\":\"notes:n\",\"ownerPub\":\"" + kPub +
           "\",\"peerPub\":\"" + kPeer + "\",\"checkpoint\":" + note_json + ",\"ownerAttestationIat\":7,"
           "\"ownerAttestationSig\":\"" + kSig + "\",\"peerAttestationIat\":8,\"peerAttestationSig\":\"" + kSig +
           "\",\"markerUptoSeq\":42,\"iat\":9}"},
      {note_migration_native_cutover_get_message("notes:n", kPub, 9),
       "{\"typ\":\"note.migration.native-cutover.get.v1\",\"roomId\":\"notes:n\",\"callerPub\":\"" + kPub +
           "\",\"iat\":9}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Statements, PresentCheckpointValuesAreWrittenInPlace) {
  codecs::MigrationBackfillCheckpoint row{"r-9", 18446744073709551615ull, "h", 1, 17, false};
  EXPECT_EQ(write_row_checkpoint_json(row),
            "{\"lastRowId\":\"r-9\",\"count\":18446744073709551615,\"canonicalHash\":\"h\",\"schemaRevision\":1,"
            "\"snapshotUptoSeq\":17,\"complete\":false}");
}

TEST(Statements, RoomIdsAreCopiedVerbatim) {
  EXPECT_EQ(nb_room("a/b"), "nb:a/b");
  EXPECT_EQ(database_row_room_id(" d"), "db: d");
  EXPECT_EQ(note_catalog_room_id(""), "notes:");
}

}  // namespace
}  // namespace morva::relay
