#include "sevo/encoding/export_blob.h"

#include <gtest/gtest.h>

#include <string>

#include "sevo/encoding/test_blobs.h"

namespace sevo {
namespace {

using support::Bytes;
using support::ByteView;

Bytes empty_update_blob() {
  auto blob = encode_blob(EncodeMode::FastUpdates, kBlobHeaderLen, [](Bytes&) {
    return support::Result<void, SevoEncodeError>{};
  });
  EXPECT_TRUE(blob);
  return *blob;
}

// Header of an outdated blob: "sevo", the MD5 of bytes 20.., the mode.
Bytes outdated_blob(uint8_t mode, const Bytes& md5, const Bytes& body) {
  Bytes b = support::to_bytes("sevo");
  b.insert(b.end(), md5.begin(), md5.end());
  b.push_back(0);
  b.push_back(mode);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(ExportBlob, EmptyUpdateBlobIsTheFixedTwentyTwoBytes) {
  // xxHash32 of 00 04 with seed "SEVO" (0x4F564553) is 0x4C1735BE.
  const Bytes golden = {'s', 'e', 'v', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,   0xBE, 0x35, 0x17, 0x4C, 0x00, 0x04};
  EXPECT_EQ(empty_update_blob(), golden);
  auto parsed = parse_blob_header(golden, true);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->mode, EncodeMode::FastUpdates);
  EXPECT_TRUE(parsed->body.empty());
  EXPECT_EQ(parsed->covered.size(), 2u);
}

TEST(ExportBlob, MalformedHeadersGiveTheirExactErrors) {
  const Bytes good = empty_update_blob();
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  auto with_mode = [&](uint8_t hi, uint8_t lo) {
    Bytes b = with(20, hi);
    b[21] = lo;
    return b;
  };
  const std::string future =
      " is incompatible. Sevo's encoding is backward compatible but not forward compatible. "
      "Please upgrade the version of Sevo to support this version of the exported data.";
  struct Case {
    std::string name;
    Bytes blob;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty", {}, "Decode error: (Invalid import data)"},
      {"21 bytes", Bytes(good.begin(), good.end() - 1), "Decode error: (Invalid import data)"},
      {"short with bad magic", Bytes(21, 'x'), "Decode error: (Invalid import data)"},
      {"bad magic", with(0, 'S'), "Decode error: (Invalid magic bytes)"},
      {"mode 255", with_mode(0x00, 0xFF), "Decode error: (Invalid import mode `Auto` in encoded blob)"},
      {"mode 0", with_mode(0x00, 0x00), "Decode error: Encoding version \"0\"" + future},
      {"mode 5", with_mode(0x00, 0x05), "Decode error: Encoding version \"5\"" + future},
      {"mode 256", with_mode(0x01, 0x00), "Decode error: Encoding version \"256\"" + future},
      {"hash byte", with(16, 0xBF), "Decode error: Checksum mismatch. The data is corrupted."},
  };
  for (const Case& c : cases) {
    auto parsed = parse_blob_header(c.blob, true);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().message(), c.message) << c.name;
  }
}

TEST(ExportBlob, ChecksumCoversModeAndBodyButNotTheUnusedBytes) {
  const Bytes blob = test::blob_of(EncodeMode::FastSnapshot, {1, 2, 3, 4, 5});
  for (size_t at = 4; at < blob.size(); ++at) {
    Bytes changed = blob;
    changed[at] ^= 0x01;
    auto parsed = parse_blob_header(changed, true);
    if (at < 16) {
      EXPECT_TRUE(parsed) << "byte " << at << " is never read";
    } else if (at == 20) {
      // 00 03 -> 01 03 names a mode of a later version.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), SevoError::incompatible_future_encoding_error(0x0103));
    } else if (at == 21) {
      // 00 03 -> 00 02 is an outdated mode, then checked by MD5.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().kind(), SevoError::Kind::DecodeChecksumMismatchError);
    } else {
      ASSERT_FALSE(parsed) << "byte " << at;
      EXPECT_EQ(parsed.error().kind(), SevoError::Kind::DecodeChecksumMismatchError) << at;
    }
    // Without the check the header alone is read.
    if (at != 20) {
      EXPECT_TRUE(parse_blob_header(changed, false)) << "byte " << at;
    }
  }
}

TEST(ExportBlob, OutdatedModesAreCheckedByMd5) {
  // MD5 of 00 01 "hello".
  const Bytes md5 = {0xfa, 0x04, 0x9b, 0xe1, 0x4f, 0xb3, 0x69, 0x2b,
                     0xe4, 0x82, 0x3e, 0xd0, 0xb5, 0x9a, 0x58, 0x89};
  const Bytes hello = support::to_bytes("hello");
  const Bytes blob = outdated_blob(1, md5, hello);
  auto parsed = parse_blob_header(blob, true);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->mode, EncodeMode::OutdatedRle);
  EXPECT_EQ(support::as_chars(parsed->body), "hello");

  Bytes wrong = md5;
  wrong[0] ^= 1;
  auto refused = parse_blob_header(outdated_blob(1, wrong, hello), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SevoError::decode_checksum_mismatch_error());
  // The same digest does not fit mode 2, whose covered bytes differ.
  EXPECT_FALSE(parse_blob_header(outdated_blob(2, md5, hello), true));
  EXPECT_TRUE(parse_blob_header(outdated_blob(2, wrong, hello), false));
}

TEST(ExportBlob, FailingBodyWriterProducesNoBlob) {
  auto blob = encode_blob(EncodeMode::FastSnapshot, 64, [](Bytes& out) {
    out.push_back(7);
    return support::Result<void, SevoEncodeError>(
        support::fail(SevoEncodeError::unknown_container()));
  });
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error(), SevoEncodeError::unknown_container());
}

TEST(SnapshotSections, WrittenLittleEndianWithTheNoStateMarker) {
  Bytes out;
  const Bytes oplog = {0xAA, 0xBB};
  ASSERT_TRUE(write_snapshot_sections(oplog, std::nullopt, {}, out));
  const Bytes golden = {2, 0, 0, 0, 0xAA, 0xBB, 1, 0, 0, 0, 'E', 0, 0, 0, 0};
  EXPECT_EQ(out, golden);

  auto sections = decode_snapshot_sections(out);
  ASSERT_TRUE(sections) << sections.error();
  EXPECT_EQ(Bytes(sections->oplog.begin(), sections->oplog.end()), oplog);
  EXPECT_EQ(support::as_chars(sections->state), "E");
  EXPECT_TRUE(sections->shallow_root_state.empty());
  EXPECT_TRUE(check_snapshot_section_lengths(out));
  auto section = snapshot_oplog_section(out);
  ASSERT_TRUE(section);
  EXPECT_EQ(Bytes(section->begin(), section->end()), oplog);
}

TEST(SnapshotSections, LengthsBeyondThirtyTwoBitsFailTheExport) {
  EXPECT_TRUE(check_snapshot_section_len(0xFFFFFFFFull));
  auto refused = check_snapshot_section_len(0x100000000ull);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SevoEncodeError::Kind::InternalError);
  EXPECT_EQ(refused.error().text().rfind("snapshot length overflow at ", 0), 0u)
      << refused.error().text();
}

TEST(SnapshotSections, MalformedBodiesGiveTheirExactErrors) {
  // A well-formed body: oplog "ab", state "E", shallow root "z".
  const Bytes good = {2, 0, 0, 0, 'a', 'b', 1, 0, 0, 0, 'E', 1, 0, 0, 0, 'z'};
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
  auto plus = [&](Bytes extra) {
    Bytes b = good;
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
  };
  auto set = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  const std::string end = "Decode error: (decode_snapshot: unexpected end of snapshot bytes)";
  struct Case {
    Bytes body;
    std::string snapshot, oplog;
    bool corrupt;
  };
  const std::string ok;
  const std::string missing = "Decode error: (decode_oplog: missing length prefix)";
  const std::string bad_oplog = "Decode error: (decode_oplog: invalid oplog length)";
  std::vector<Case> cases = {
      {cut(3), end, missing, true},
      {cut(5), "Decode error: (decode_snapshot: invalid oplog bytes length)", bad_oplog, true},
      {cut(6), end, ok, true},
      {cut(10), "Decode error: (decode_snapshot: invalid state bytes length)", ok, true},
      {cut(15), "Decode error: (decode_snapshot: invalid shallow root bytes length)", ok, true},
      {plus({0}), "Decode error: (decode_snapshot: trailing bytes after snapshot)", ok, true},
      {set(0, 0xFF), "Decode error: (decode_snapshot: invalid oplog bytes length)", bad_oplog, true},
      {set(3, 0x80), "Decode error: (decode_snapshot: invalid oplog bytes length)", bad_oplog, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto sections = decode_snapshot_sections(c.body);
    ASSERT_FALSE(sections) << i;
    EXPECT_EQ(sections.error().message(), c.snapshot) << i;
    auto oplog = snapshot_oplog_section(c.body);
    EXPECT_EQ(oplog ? ok : oplog.error().message(), c.oplog) << i;
    auto lengths = check_snapshot_section_lengths(c.body);
    ASSERT_FALSE(lengths) << i;
    EXPECT_EQ(lengths.error(), SevoError::decode_data_corruption_error()) << i;
  }
}

TEST(SnapshotSections, ShortReadLeavesNothingToRead) {
  const Bytes three = {1, 2, 3};
  support::ByteReader reader(three);
  auto len = read_section_len(reader);
  ASSERT_FALSE(len);
  EXPECT_TRUE(reader.at_end());
}

TEST(UpdateBody, BlocksFramedByTheirLengths) {
  Bytes body;
  const Bytes first = {1, 2, 3};
  const Bytes second(200, 9);  // a two-byte length
  write_update_entry(first, body);
  write_update_entry(second, body);
  EXPECT_EQ(body.size(), 1 + 3 + 2 + 200u);
  EXPECT_EQ(body[4], 0xC8);
  EXPECT_EQ(body[5], 0x01);
  auto blocks = split_update_blocks(body);
  ASSERT_TRUE(blocks) << blocks.error();
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_EQ(Bytes((*blocks)[0].begin(), (*blocks)[0].end()), first);
  EXPECT_EQ(Bytes((*blocks)[1].begin(), (*blocks)[1].end()), second);
  // Blocks view the body without copying.
  EXPECT_EQ((*blocks)[0].data(), body.data() + 1);

  auto none = split_update_blocks({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A zero length is an empty block for the block decoder to refuse.
  auto empty_block = split_update_blocks(Bytes{0});
  ASSERT_TRUE(empty_block);
  ASSERT_EQ(empty_block->size(), 1u);
  EXPECT_TRUE(empty_block->front().empty());
}

TEST(UpdateBody, MalformedFramingGivesItsExactError) {
  const std::string invalid = "Decode error: (decode_updates: invalid block length)";
  const std::string overflow = "Decode error: (decode_updates: block length overflow)";
  const std::string truncated = "Decode error: (decode_updates: truncated block payload)";
  Bytes ten_ending_2(9, 0xFF);
  ten_ending_2.push_back(0x02);
  Bytes ten_ending_1(9, 0xFF);
  ten_ending_1.push_back(0x01);
  Bytes eleven(10, 0xFF);
  eleven.push_back(0x00);
  struct Case {
    Bytes body;
    std::string message;
  };
  std::vector<Case> cases = {
      {{0x80}, invalid},                      // ends inside the length
      {{0x03, 1, 2, 3, 0x85}, invalid},       // second entry ends inside its length
      {ten_ending_2, invalid},
      {eleven, invalid},
      {ten_ending_1, overflow},               // 2^64 - 1 past ten bytes
      {{0x04, 1, 2, 3}, truncated},           // one byte more than the rest
      {{0x01, 7, 0x02, 1}, truncated},
  };
  // Just below the overflow: 2^64 - 11 plus ten length bytes is 2^64 - 1.
  uint64_t n = ~uint64_t{0} - 10;
  Bytes lead;
  support::write_uleb(lead, n);
  ASSERT_EQ(lead.size(), 10u);
  cases.push_back({lead, truncated});
  for (size_t i = 0; i < cases.size(); ++i) {
    auto blocks = split_update_blocks(cases[i].body);
    ASSERT_FALSE(blocks) << i;
    EXPECT_EQ(blocks.error().message(), cases[i].message) << i;
  }
  // A length of exactly the rest passes the framing.
  EXPECT_TRUE(split_update_blocks(Bytes{0x03, 1, 2, 3}));
}

}  // namespace
}  // namespace sevo
