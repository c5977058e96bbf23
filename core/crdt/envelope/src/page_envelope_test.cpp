#include "morva/crdt/page_envelope.h"

#include <gtest/gtest.h>

#include "sevo/document/doc.h"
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
  EXPECT_EQ(e.checksum, "sha256:c40bc52c8c21dfb09003aacff44e51bd26c4f9bfb619bc7c0fd2d5d9cca8d565");
  SevoPageEnvelope bare{std::string(kEnvelopeFormat), 1, "sevo", "1.13.9", "p", "", {}, ""};
  EXPECT_EQ(bare.computed_checksum(),
            "sha256:bb8fbdfdeb861ec63477031bb87dbddb52ea5927719cc5ff8ba7c615d40a9a5d");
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

// A writer that types into one text and hands out each edit as a delta.
struct Writer {
  sevo::SevoDoc doc;
  sevo::VersionVector last;

  support::Bytes type(std::string_view text) {
    auto t = doc.get_text("body");
    EXPECT_TRUE(t->insert_utf8(t->to_string().size(), text));
    doc.commit();
    auto blob = doc.export_blob(sevo::ExportMode{sevo::ExportMode::Updates{last}});
    last = doc.oplog_vv();
    return std::move(*blob);
  }
  SevoPageEnvelope envelope(std::string page_id = "page-1") {
    type("a");
    return *SevoPageEnvelope::from_doc(std::move(page_id), doc);
  }
};

std::string body_of(const sevo::SevoDoc& doc) { return doc.get_text("body")->to_string(); }

TEST(PageEnvelope, FromDocKeepsThePageIdAndReopens) {
  Writer w;
  SevoPageEnvelope e = w.envelope(" page-1 ");
  EXPECT_EQ(e.page_id, " page-1 ");
  EXPECT_EQ(e.format_version, 1u);
  EXPECT_TRUE(e.delta_log.empty());
  EXPECT_TRUE(e.validate());
  EXPECT_EQ(body_of(*e.reopen()), "a");

  for (const char* blank : {"", " \t", "\xe2\x80\x83\n"}) {
    auto r = SevoPageEnvelope::from_doc(blank, w.doc);
    ASSERT_FALSE(r) << blank;
    EXPECT_EQ(r.error().text(), "invalid Sevo page envelope: page id must not be empty");
  }
}

TEST(PageEnvelope, UnboundedAppendGrowsTheLogAndReopensToTheDocument) {
  Writer w;
  SevoPageEnvelope e = w.envelope();
  for (std::string_view part : {"b", "c", "d"}) {
    sevo::VersionVector since = w.last;
    w.type(part);
    ASSERT_TRUE(e.append_delta_from(w.doc, since));
  }
  EXPECT_EQ(e.delta_log.size(), 3u);
  EXPECT_TRUE(e.validate());
  EXPECT_EQ(body_of(*e.reopen()), "abcd");

  SevoPageEnvelope before = e;
  ASSERT_TRUE(e.compact());
  EXPECT_TRUE(e.delta_log.empty());
  EXPECT_NE(e.snapshot, before.snapshot);
  EXPECT_EQ(body_of(*e.reopen()), "abcd");
}

// Runs `count` non-compacting appends and returns the deltas' total size.
size_t fill(Writer& w, SevoPageEnvelope& e, size_t count, const SevoPageEnvelopePolicy& policy) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    auto delta = w.type("x");
    total += delta.size();
    auto out = e.append_delta_with_policy(delta, policy);
    EXPECT_TRUE(out && !out->compacted) << i;
  }
  return total;
}

TEST(PageEnvelope, BoundedAppendCompactsOnlyWhenABoundWouldBeCrossed) {
  // Entry bound: the 64th entry is kept, the 65th compacts.
  {
    Writer w;
    SevoPageEnvelope e = w.envelope();
    size_t total = fill(w, e, 63, kDefaultEnvelopePolicy);
    auto delta = w.type("y");
    auto out = e.append_delta_with_policy(delta, kDefaultEnvelopePolicy);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (SevoDeltaAppendOutcome{delta.size(), 64, total + delta.size(), false}));
    EXPECT_EQ(*e.delta_log_bytes(), total + delta.size());
    const std::string expected = body_of(*e.reopen()) + "z";
    auto last = w.type("z");
    out = e.append_delta_with_policy(last, kDefaultEnvelopePolicy);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (SevoDeltaAppendOutcome{last.size(), 0, 0, true}));
    EXPECT_TRUE(e.delta_log.empty());
    EXPECT_TRUE(e.validate());
    // The snapshot alone now holds what snapshot, log and delta held together.
    EXPECT_EQ(body_of(*e.reopen()), expected);
  }
  // Byte bound: landing exactly on the limit keeps the delta, one byte more compacts.
  struct Case {
    const char* name;
    int slack;  // limit minus the total after the append
    bool compacted;
  };
  for (const Case c : {Case{"exactly at the limit", 0, false}, Case{"one byte over", -1, true},
                       Case{"under the limit", 5, false}}) {
    Writer w;
    SevoPageEnvelope e = w.envelope();
    auto first = w.type("b");
    auto second = w.type("c");
    const size_t total = first.size() + second.size();
    SevoPageEnvelopePolicy policy{64, static_cast<size_t>(static_cast<long>(total) + c.slack)};
    ASSERT_TRUE(e.append_delta_with_policy(first, policy)) << c.name;
    auto out = e.append_delta_with_policy(second, policy);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->compacted, c.compacted) << c.name;
    EXPECT_EQ(out->delta_entries, c.compacted ? 0u : 2u) << c.name;
    EXPECT_EQ(out->delta_bytes, c.compacted ? 0u : total) << c.name;
    EXPECT_EQ(body_of(*e.reopen()), "abc") << c.name;
  }
  // A single delta larger than the whole byte limit goes straight into the snapshot.
  {
    Writer w;
    SevoPageEnvelope e = w.envelope();
    auto big = w.type(std::string(100, 'q'));
    auto out = e.append_delta_with_policy(big, SevoPageEnvelopePolicy{64, 10});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (SevoDeltaAppendOutcome{big.size(), 0, 0, true}));
    EXPECT_EQ(body_of(*e.reopen()), "a" + std::string(100, 'q'));
  }
  // From a document: the exported updates are what gets appended.
  {
    Writer w;
    SevoPageEnvelope e = w.envelope();
    sevo::VersionVector since = w.last;
    auto delta = w.type("b");
    auto out = e.append_delta_from_with_policy(w.doc, since, kDefaultEnvelopePolicy);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (SevoDeltaAppendOutcome{delta.size(), 1, delta.size(), false}));
    EXPECT_EQ(body_of(*e.reopen()), "ab");
  }
}

TEST(PageEnvelope, RefusedAppendsLeaveTheEnvelopeUnchanged) {
  Writer w;
  SevoPageEnvelope base = w.envelope();
  auto kept = w.type("b");
  ASSERT_TRUE(base.append_delta_with_policy(kept, kDefaultEnvelopePolicy));
  w.type("c");
  // Skips "c": a delta built on operations the envelope does not hold.
  auto orphan = w.type("d");

  SevoPageEnvelope broken = base;
  broken.checksum = "sha256:00";
  const support::Bytes garbage = {0xff, 0x00, 0x13};
  struct Case {
    const char* name;
    const SevoPageEnvelope* envelope;
    support::Bytes delta;
    SevoPageEnvelopePolicy policy;
    const char* text;
  };
  const Case cases[] = {
      {"no entries, damaged envelope", &broken, orphan, {0, 10},
       "invalid Sevo page envelope: Sevo delta-log policy requires at least one entry"},
      {"both limits zero", &base, orphan, {0, 0},
       "invalid Sevo page envelope: Sevo delta-log policy requires at least one entry"},
      {"no bytes", &base, orphan, {1, 0},
       "invalid Sevo page envelope: Sevo delta-log policy requires a positive byte limit"},
      {"damaged envelope", &broken, orphan, kDefaultEnvelopePolicy,
       "Sevo page envelope checksum mismatch"},
      {"empty delta", &base, {}, kDefaultEnvelopePolicy,
       "invalid Sevo page envelope: a delta blob must not be empty"},
      {"missing dependencies", &base, orphan, kDefaultEnvelopePolicy,
       "Sevo page delta log has unresolved operation dependencies"},
      {"missing dependencies, compacting", &base, orphan, {1, 1},
       "Sevo page delta log has unresolved operation dependencies"},
  };
  for (const auto& c : cases) {
    SevoPageEnvelope e = *c.envelope;
    auto r = e.append_delta_with_policy(c.delta, c.policy);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_EQ(e, *c.envelope) << c.name;
  }

  SevoPageEnvelope e = base;
  auto r = e.append_delta_with_policy(garbage, kDefaultEnvelopePolicy);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SevoPersistenceError::Kind::Payload);
  EXPECT_EQ(r.error().text().rfind("invalid Sevo persistence payload: ", 0), 0u);
  EXPECT_EQ(e, base);
  EXPECT_FALSE(e.checked_appended_candidate({}));
  EXPECT_EQ(e, base);
}

TEST(PageEnvelope, ReopenRefusesDamagedStoredBytes) {
  Writer w;
  SevoPageEnvelope good = w.envelope();
  struct Case {
    const char* name;
    void (*edit)(SevoPageEnvelope&);
    SevoPersistenceError::Kind kind;
  };
  const Case cases[] = {
      {"non-canonical delta", [](SevoPageEnvelope& e) { e.delta_log.push_back("AR=="); },
       SevoPersistenceError::Kind::Base64},
      {"unpadded snapshot", [](SevoPageEnvelope& e) { e.snapshot.pop_back(); },
       SevoPersistenceError::Kind::Base64},
      {"snapshot not an export",
       [](SevoPageEnvelope& e) { e.snapshot = support::base64_encode(support::as_bytes("hello")); },
       SevoPersistenceError::Kind::Payload},
      {"delta not an export", [](SevoPageEnvelope& e) { e.delta_log.push_back("AQID"); },
       SevoPersistenceError::Kind::Payload},
  };
  for (const auto& c : cases) {
    SevoPageEnvelope e = good;
    c.edit(e);
    e.refresh_checksum();
    auto r = e.reopen();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name << ": " << r.error().text();
    const SevoPageEnvelope before = e;
    EXPECT_FALSE(e.compact()) << c.name;
    EXPECT_EQ(e, before) << c.name;
  }
}

}  // namespace
}  // namespace morva::sevo_persistence
