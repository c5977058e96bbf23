#include "morva/crdt/page_envelope.h"

#include <gtest/gtest.h>

#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::sevo_persistence {
namespace {

SevoPageEnvelope sample() {
  SevoPageEnvelope e{std::string(kEnvelopeFormat), kEnvelopeFormatVersion,
                     std::string(kEnvelopeBackend), std::string(kEnvelopeBackendVersion),
                     " page-1 ", "AQID", {"BA==", "BQY="}, ""};
  e.refresh_checksum();
  return e;
}

TEST(PageEnvelope, ChecksumFollowsTheLayout) {
  SevoPageEnvelope e = sample();
  // Rebuilt by hand from the documented byte sequence.
  support::Bytes b = support::to_bytes("morva-sevo-page-envelope-checksum-v1");
  b.push_back(0);
  auto text = [&](std::string_view s) {
    support::put_be<uint64_t>(b, s.size());
    b.insert(b.end(), s.begin(), s.end());
  };
  text("morva.sevo-page-envelope");
  support::put_be<uint16_t>(b, 1);
  text("sevo");
  text("1.13.9");
  text(" page-1 ");
  text("AQID");
  support::put_be<uint64_t>(b, 2);
  text("BA==");
  text("BQY=");
  EXPECT_EQ(e.checksum, "sha256:" + support::to_hex(support::sha256(b)));
  EXPECT_EQ(e.checksum.size(), 71u);
  EXPECT_TRUE(e.validate());
  EXPECT_EQ(*e.delta_log_bytes(), 3u);
  SevoPageEnvelope swapped = e;
  std::swap(swapped.delta_log[0], swapped.delta_log[1]);
  EXPECT_NE(swapped.computed_checksum(), e.checksum);
}

TEST(PageEnvelope, ValidationReportsTheFirstFault) {
  struct Case {
    const char* name;
    void (*edit)(SevoPageEnvelope&);
    bool refresh;
    const char* text;
  };
  const Case cases[] = {
      {"format", [](SevoPageEnvelope& e) { e.format = "x"; }, true,
       "invalid Sevo page envelope: unsupported format \"x\""},
      {"version", [](SevoPageEnvelope& e) { e.format_version = 2; }, true,
       "invalid Sevo page envelope: unsupported format version 2"},
      {"backend", [](SevoPageEnvelope& e) { e.backend = "yjs"; }, true,
       "invalid Sevo page envelope: unsupported backend \"yjs\""},
      {"backend version", [](SevoPageEnvelope& e) { e.backend_version.clear(); }, true,
       "invalid Sevo page envelope: backend version is empty"},
      {"blank page", [](SevoPageEnvelope& e) { e.page_id = " \t\xe3\x80\x80"; }, true,
       "invalid Sevo page envelope: page id must not be empty"},
      {"snapshot", [](SevoPageEnvelope& e) { e.snapshot = "AQI"; }, true,
       "invalid Sevo page envelope base64: invalid or non-canonical Base64 text"},
      {"empty delta", [](SevoPageEnvelope& e) { e.delta_log.push_back(""); }, true,
       "invalid Sevo page envelope: a delta blob must not be empty"},
      {"tampered delta", [](SevoPageEnvelope& e) { e.delta_log[0] = "BB=="; }, false,
       "invalid Sevo page envelope base64: invalid or non-canonical Base64 text"},
      {"changed field", [](SevoPageEnvelope& e) { e.delta_log[0] = "Bw=="; }, false,
       "Sevo page envelope checksum mismatch"},
  };
  for (const auto& c : cases) {
    SevoPageEnvelope e = sample();
    c.edit(e);
    if (c.refresh) e.refresh_checksum();
    auto r = e.validate();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_FALSE(e.delta_log_bytes()) << c.name;
  }
}

}  // namespace
}  // namespace morva::sevo_persistence
