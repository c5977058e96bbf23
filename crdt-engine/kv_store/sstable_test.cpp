#include "sevo/kv_store/sstable.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <string>

#include "sevo/kv_store/block_iter.h"

namespace sevo {
namespace {

using support::get_le;
using support::put_le;

SharedBytes sb(std::string_view s) { return SharedBytes::copy_of(s); }

SsTable build(const std::vector<std::pair<std::string, std::string>>& kvs, size_t block_size = kDefaultBlockSize,
              CompressionType c = CompressionType::kLz4, bool encode_none = false) {
  SsTableBuilder b(block_size, c, encode_none);
  for (const auto& [k, v] : kvs) b.add(support::as_bytes(k), support::as_bytes(v));
  return std::move(b).build();
}

enum class Check { kNone, kChecksums, kBlocks };
std::string decode_error(const Bytes& file, Check check = Check::kChecksums) {
  auto r = check == Check::kNone ? SsTable::import_all_unchecked(SharedBytes(file))
                                 : SsTable::import_all(SharedBytes(file), check == Check::kBlocks);
  return r ? "ok" : r.error().message();
}

uint32_t xxh(ByteView b) { return XXH32(b.data(), b.size(), 0x4F564553); }

// Three keys in one raw block: "abc" shares its whole first key "ab" and is
// therefore stored with prefix 0; "ac" shares one byte.
TEST(SsTableFormat, GoldenBytesOfASmallTable) {
  SsTable t = build({{"ab", "1"}, {"abc", "2"}, {"ac", "3"}});
  Bytes body = {0x31,                                      // entry 0: value only
                0x00, 0x03, 0x00, 'a', 'b', 'c', 0x32,     // p=0, s=3, "abc", "2"
                0x01, 0x01, 0x00, 'c', 0x33,               // p=1, s=1, "c", "3"
                0x00, 0x00, 0x01, 0x00, 0x08, 0x00,        // offsets 0, 1, 8
                0x03, 0x00};                               // 3 entries
  Bytes want = {'S', 'E', 'V', 'O', 0x00};
  want.insert(want.end(), body.begin(), body.end());  // LZ4 would be longer: stored raw
  put_le<uint32_t>(want, xxh(body));
  uint32_t meta_offset = static_cast<uint32_t>(want.size());
  put_le<uint32_t>(want, 1);
  Bytes meta = {0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 'a', 'b', 0x00, 0x02, 0x00, 'a', 'c'};
  want.insert(want.end(), meta.begin(), meta.end());
  put_le<uint32_t>(want, xxh(meta));
  put_le<uint32_t>(want, meta_offset);
  EXPECT_EQ(t.export_all().to_vec(), want);

  auto back = SsTable::import_all(SharedBytes(want), true);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->get(support::as_bytes("abc"))->chars(), "2");
  EXPECT_EQ(back->get(support::as_bytes("ac"))->chars(), "3");
  EXPECT_FALSE(back->get(support::as_bytes("abd")));
}

TEST(SsTableFormat, PrefixIsCappedAt255) {
  std::string base(300, 'x');
  BlockBuilder b(1 << 20);
  ASSERT_TRUE(b.add(support::as_bytes(base + "a"), support::as_bytes("v")));
  ASSERT_TRUE(b.add(support::as_bytes(base + "b"), support::as_bytes("w")));
  Block block = std::move(b).build();
  EXPECT_EQ(block.data()[block.offsets()[1]], 255);
  Bytes key;
  size_t vb, ve;
  block.read_entry(1, key, vb, ve);
  EXPECT_EQ(support::as_chars(key), base + "b");
}

TEST(SsTableFormat, LargeValuesGetTheirOwnBlock) {
  struct Case {
    size_t block_size, value_len;
    bool large;
  } cases[] = {{4096, 4096, false}, {4096, 4097, true}, {1 << 20, 65535, false}, {1 << 20, 65536, true}};
  for (const auto& c : cases) {
    SsTable t = build({{"k", std::string(c.value_len, 'v')}}, c.block_size, CompressionType::kNone);
    ASSERT_EQ(t.block_count(), 1u);
    EXPECT_EQ(t.meta()[0].is_large, c.large) << c.value_len;
    EXPECT_EQ(t.meta()[0].last_key.has_value(), !c.large);
    auto back = SsTable::import_all(t.export_all(), true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(support::as_bytes("k"))->size(), c.value_len);
  }
}

TEST(SsTableFormat, Lz4FramesUseTheBlockSizeOfTheBodyLength) {
  struct Case {
    size_t len;
    uint8_t bd;
  } cases[] = {{1000, 0x40}, {65536, 0x40}, {65537, 0x50}, {262144, 0x50}, {262145, 0x70}, {700000, 0x70}};
  for (const auto& c : cases) {
    SsTable t = build({{"k", std::string(c.len, 'z')}}, kDefaultBlockSize, CompressionType::kLz4);
    ASSERT_EQ(t.meta()[0].compression_type, CompressionType::kLz4);
    const uint8_t* frame = t.export_all().data() + t.meta()[0].offset;
    EXPECT_EQ(Bytes(frame, frame + 6), (Bytes{0x04, 0x22, 0x4D, 0x18, 0x60, c.bd})) << c.len;
  }
}

TEST(SsTableFormat, IncompressibleBodiesAreStoredRaw) {
  std::mt19937 rng(1);
  std::string noise(3000, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  SsTable t = build({{"a", noise}, {"b", std::string(3000, 'r')}}, 4096);
  ASSERT_EQ(t.block_count(), 2u);
  EXPECT_EQ(t.meta()[0].compression_type, CompressionType::kNone);
  EXPECT_EQ(t.meta()[1].compression_type, CompressionType::kLz4);
}

TEST(SsTableFormat, KeysTooLongForTheFormatAreLeftOut) {
  std::string huge(kMaxKeyLen + 1, 'k');
  SsTable t = build({{"a", "1"}, {huge, "2"}, {"b", "3"}});
  auto back = SsTable::import_all(t.export_all(), true);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->get(support::as_bytes(huge)));
  EXPECT_EQ(back->get(support::as_bytes("b"))->chars(), "3");
  std::string longest(kMaxKeyLen, 'k');
  EXPECT_EQ(SsTable::import_all(build({{longest, "v"}}).export_all(), true)->get(support::as_bytes(longest))->chars(), "v");
}

TEST(SsTableFormat, EmptyKeysAndEmptyValuesAreDropped) {
  SsTable dropped = build({{"", "x"}, {"a", ""}, {"b", "1"}});
  EXPECT_EQ(dropped.first_key().chars(), "b");
  SsTable kept = build({{"", "x"}, {"a", ""}, {"b", "1"}}, kDefaultBlockSize, CompressionType::kLz4, true);
  EXPECT_EQ(kept.first_key().chars(), "a");
  EXPECT_TRUE(kept.contains_key(support::as_bytes("a")));
  EXPECT_EQ(kept.get(support::as_bytes("a"))->size(), 0u);
}

// The reader's checks, in the order they run: each case breaks the file at
// one point and expects exactly that check's message.
TEST(SsTableReader, RefusesDamagedFilesInCheckOrder) {
  Bytes good = build({{"ab", "1"}, {"abc", "2"}, {"ac", "3"}}).export_all().to_vec();
  const size_t meta_offset = get_le<uint32_t>(good.data() + good.size() - 4);
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  const std::string invalid = "Decode error: (Invalid bytes)";
  const std::string mismatch = "Decode error: Checksum mismatch. The data is corrupted.";
  struct Case {
    const char* name;
    Bytes file;
    std::string want;
  } cases[] = {
      {"8 bytes", Bytes(good.begin(), good.begin() + 8), "Decode error: (Invalid sstable bytes)"},
      {"9 bytes", {'S', 'E', 'V', 'O', 0, 0, 0, 0, 0}, invalid},
      {"magic", with([](Bytes& b) { b[0] = 'L'; }), "Decode error: (Invalid magic number)"},
      {"version", with([](Bytes& b) { b[4] = 1; }),
       "Decode error: (Invalid schema version 1!, current support max version is 0)"},
      {"meta offset past end", with([](Bytes& b) { b[b.size() - 4] = 0xff; }), invalid},
      {"block count too big", with([&](Bytes& b) { b[meta_offset] = 9; }), invalid},
      {"flags 0x02", with([&](Bytes& b) { b[meta_offset + 4 + 8] = 0x02; }),
       "Decode error: (Invalid compression type: 2)"},
      {"flags 0x82", with([&](Bytes& b) { b[meta_offset + 4 + 8] = 0x82; }),
       "Decode error: (Invalid compression type: 2)"},
      {"meta key byte", with([&](Bytes& b) { b[meta_offset + 4 + 6] ^= 1; }), mismatch},
      {"block byte", with([](Bytes& b) { b[6] ^= 0x40; }), mismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.file), c.want) << c.name;
}

// A file with every meta checksum recomputed, so that only the later checks can object.
Bytes rechecksum_metas(Bytes b) {
  size_t meta_offset = get_le<uint32_t>(b.data() + b.size() - 4);
  size_t sum_at = b.size() - 8;
  uint32_t sum = xxh(ByteView(b).subspan(meta_offset + 4, sum_at - meta_offset - 4));
  for (int i = 0; i < 4; ++i) b[sum_at + i] = static_cast<uint8_t>(sum >> (8 * i));
  return b;
}

TEST(SsTableReader, StructuralChecksAfterTheMetaChecksum) {
  // No entries: the checksum matches but a table needs a block.
  Bytes empty = SsTableBuilder(4096, CompressionType::kLz4, false).build().export_all().to_vec();
  EXPECT_EQ(decode_error(empty), "Decode error: (Invalid bytes)");

  Bytes good = build({{"ab", "1"}, {"abc", "2"}, {"ac", "3"}}).export_all().to_vec();
  size_t meta_offset = get_le<uint32_t>(good.data() + good.size() - 4);
  Bytes early = good;
  early[meta_offset + 4] = 4;  // block starts inside the header
  EXPECT_EQ(decode_error(rechecksum_metas(early)), "Decode error: (Invalid bytes)");

  // A block byte changed: framing is fine, only the block checksum notices.
  Bytes flipped = good;
  flipped[6] ^= 0x40;
  EXPECT_EQ(decode_error(flipped, Check::kNone), "ok");
  EXPECT_EQ(decode_error(flipped), "Decode error: Checksum mismatch. The data is corrupted.");

  // The meta's last key no longer matches the block: only block validation sees it.
  Bytes last = good;
  last[last.size() - 9] = 'd';  // "ac" -> "ad"
  last = rechecksum_metas(last);
  EXPECT_EQ(decode_error(last), "ok");
  EXPECT_EQ(decode_error(last, Check::kBlocks), "Decode error: (Invalid bytes)");
}

TEST(SsTableReader, ImportKeepsTheBufferAndExportsItUnchanged) {
  std::vector<std::pair<std::string, std::string>> kvs;
  for (int i = 0; i < 2000; ++i) kvs.push_back({"key" + std::to_string(100000 + i), std::string(i % 50 + 1, 'a' + i % 26)});
  SharedBytes file = build(kvs).export_all();
  auto t = SsTable::import_all(file, true);
  ASSERT_TRUE(t);
  EXPECT_GT(t->block_count(), 3u);
  EXPECT_EQ(t->export_all().data(), file.data());
  for (const auto& [k, v] : kvs) ASSERT_EQ(t->get(support::as_bytes(k))->chars(), v);
}

TEST(SsTableBuilder, WholeBlocksAreCopiedAsStored) {
  std::vector<std::pair<std::string, std::string>> kvs;
  for (int i = 0; i < 400; ++i) kvs.push_back({"k" + std::to_string(1000 + i), std::string(40, 'q')});
  auto src = SsTable::import_all(build(kvs).export_all(), true);
  ASSERT_TRUE(src);
  SsTableBuilder b(kDefaultBlockSize, CompressionType::kLz4, false);
  for (size_t i = 0; i < src->block_count(); ++i) b.add_block(*src->read_block(i));
  SsTable copy = std::move(b).build();
  ASSERT_EQ(copy.block_count(), src->block_count());
  for (size_t i = 0; i < src->block_count(); ++i) {
    SharedBytes a = src->export_all(), c = copy.export_all();
    size_t a_end = i + 1 < src->block_count() ? src->meta()[i + 1].offset : src->meta_offset();
    size_t c_end = i + 1 < copy.block_count() ? copy.meta()[i + 1].offset : copy.meta_offset();
    EXPECT_EQ(Bytes(a.data() + src->meta()[i].offset, a.data() + a_end),
              Bytes(c.data() + copy.meta()[i].offset, c.data() + c_end));
  }
}

// Hostile block bodies: every fault is "Invalid bytes", none reads out of bounds.
TEST(BlockDecode, RefusesMalformedBodies) {
  auto stored = [](Bytes body) {
    put_le<uint32_t>(body, 0);
    return SharedBytes(std::move(body));
  };
  struct Case {
    const char* name;
    Bytes body;
  } cases[] = {
      {"too short", {0x01}},
      {"no entries", {0x00, 0x00}},
      {"count beyond body", {0x05, 0x00}},
      {"first offset not 0", {'v', 0x01, 0x00, 0x01, 0x00}},
      {"offset past region", {'v', 0x00, 0x00, 0x09, 0x00, 0x02, 0x00}},
      {"entry shorter than header", {'v', 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"prefix longer than first key", {'v', 0x05, 0x01, 0x00, 'z', 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"suffix past entry", {'v', 0x00, 0x09, 0x00, 'z', 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"key not increasing", {'v', 0x00, 0x01, 0x00, 'a', 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"empty key", {'v', 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}},
  };
  for (const auto& c : cases) {
    auto r = Block::try_decode(stored(c.body), false, sb("k"), CompressionType::kNone);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "Decode error: (Invalid bytes)") << c.name;
  }
  EXPECT_FALSE(Block::try_decode(stored({'v', 0x00, 0x00, 0x01, 0x00}), false, SharedBytes(), CompressionType::kNone));
  auto ok = Block::try_decode(stored({'v', 0x00, 0x01, 0x00, 'z', 'w', 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}), false,
                              sb("k"), CompressionType::kNone);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->last_key().chars(), "z");
}

TEST(BlockDecode, BrokenLz4FramesAreErrors) {
  SsTable t = build({{"k", std::string(5000, 'z')}}, 8192, CompressionType::kLz4);
  SharedBytes file = t.export_all();
  size_t end = t.meta_offset();
  Bytes stored(file.data() + t.meta()[0].offset, file.data() + end);
  for (size_t cut : {size_t{3}, size_t{8}, stored.size() - 6}) {
    Bytes part(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(cut));
    put_le<uint32_t>(part, 0);
    auto r = Block::try_decode(SharedBytes(part), false, sb("k"), CompressionType::kLz4);
    ASSERT_FALSE(r) << cut;
    EXPECT_NE(r.error().message(), "Decode error: ()");
  }
}

// A small frame that inflates far beyond what its block can hold is refused
// before the memory is taken: a normal block's body is under 192 KiB, a large
// block's value at most what LZ4 can expand from its input.
TEST(BlockDecode, InflatingFramesAreRefusedAtTheBlockBound) {
  Bytes frame;
  compress(frame, Bytes(32u << 20, 0), CompressionType::kLz4);
  ASSERT_LT(frame.size(), 200'000u);
  Bytes body;
  auto capped = decompress(body, frame, CompressionType::kLz4, 196'607);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().message(), "Decode error: (LZ4 frame larger than its block can be)");
  EXPECT_LE(body.capacity(), 256u * 1024);

  Bytes stored_frame = frame;
  put_le<uint32_t>(stored_frame, 0);
  EXPECT_FALSE(Block::try_decode(SharedBytes(stored_frame), false, sb("k"), CompressionType::kLz4));
  // The same frame as a large block's value is within LZ4's own bound.
  auto large = Block::try_decode(SharedBytes(stored_frame), true, sb("k"), CompressionType::kLz4);
  ASSERT_TRUE(large);
  EXPECT_EQ((*large)->data().size(), 32u << 20);
}

}  // namespace
}  // namespace sevo
