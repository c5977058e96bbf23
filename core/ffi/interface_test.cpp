// The interface as a whole: contract version, checksums, observer proxy.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <string_view>
#include <vector>

#include "morva/ffi/call_buffer.h"
#include "core/ffi/interface_observer.h"
#include "core/ffi/morva_core.h"
#include "morva/ffi/phase_trace.h"
#include "morva/ffi/value_codec.h"

namespace morva::ffi {
namespace {

// The fold the checksums use: 64-bit FNV-1a, then the four 16-bit quarters XOR-ed.
uint16_t fnv1a_fold(std::string_view data) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return static_cast<uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

struct ChecksumItem {
  const char* name;
  uint16_t (*fn)();
  uint16_t value;
  std::string_view signature;
};

#define MORVA_CHECKSUM(name, value, signature) {#name, name, value, std::string_view(signature, sizeof(signature) - 1)},
const ChecksumItem kItems[] = {
#include "core/ffi/interface_checksums.inc"
};
#undef MORVA_CHECKSUM

TEST(Interface, ContractVersion) { EXPECT_EQ(ffi_morva_lib_contract_version(), 26u); }

TEST(Interface, ChecksumFoldGolden) {
  EXPECT_EQ(fnv1a_fold(""), 0xf011);  // hash cbf29ce484222325
  EXPECT_EQ(fnv1a_fold("a"), 0x19a2);  // hash af63dc4c8601ec8c
}

TEST(Interface, EveryChecksumIsTheFoldOfItsSignatureInCheckOrder) {
  ASSERT_EQ(std::size(kItems), 224u);
  EXPECT_STREQ(kItems[0].name, "morva_lib_checksum_method_morvacore_body_derived_references_json");
  EXPECT_STREQ(kItems[215].name, "morva_lib_checksum_method_morvacore_version_sync_all");
  EXPECT_STREQ(kItems[216].name, "morva_lib_checksum_constructor_morvacore_new");
  EXPECT_STREQ(kItems[223].name, "morva_lib_checksum_method_remoteupdateobserver_on_page_awareness");
  for (const ChecksumItem& item : kItems) {
    EXPECT_LE(item.signature.size(), 16384u);
    EXPECT_EQ(item.fn(), item.value) << item.name;
    EXPECT_EQ(item.fn(), item.value) << "same value on every call: " << item.name;
    EXPECT_EQ(fnv1a_fold(item.signature), item.value) << item.name;
  }
}

// ---- observer proxy ----

struct Seen {
  std::vector<std::string> calls;
  int8_t answer = 0;
};
Seen* g_seen = nullptr;

std::string take_text(CallBuffer b) {
  std::string s(support::as_chars(buffer_view(b)));
  release_buffer(b);
  return s;
}

void answer(CallStatus* st) {
  if (g_seen->answer != 0) {
    st->code = g_seen->answer;
    st->error_buf = buffer_from(std::string_view("observer broke"));
  }
}

void on_structure(uint64_t h, void*, CallStatus* st) {
  g_seen->calls.push_back("structure " + std::to_string(h));
  answer(st);
}
void on_notebook(uint64_t, CallBuffer id, void*, CallStatus*) { g_seen->calls.push_back("notebook " + take_text(id)); }
void on_body(uint64_t, CallBuffer id, void*, CallStatus*) { g_seen->calls.push_back("body " + take_text(id)); }
void on_rows(uint64_t, CallBuffer db, CallBuffer ids, uint64_t gen, void*, CallStatus*) {
  CallBuffer copy = ids;
  auto list = lift_buffer<std::vector<std::string>>(OwnedBuffer(copy));
  std::string joined;
  for (const auto& s : *list) joined += s + ";";
  g_seen->calls.push_back("rows " + take_text(db) + " [" + joined + "] " + std::to_string(gen) + " bytes=" +
                          std::to_string(ids.length));
}
void on_notes(uint64_t, CallBuffer nb, CallBuffer ids, uint64_t gen, void*, CallStatus*) {
  release_buffer(ids);
  g_seen->calls.push_back("notes " + take_text(nb) + " " + std::to_string(gen));
}
void on_room(uint64_t, CallBuffer room, CallBuffer status, void*, CallStatus*) {
  g_seen->calls.push_back("room " + take_text(room) + " " + take_text(status));
}
void on_awareness(uint64_t, CallBuffer page, CallBuffer payload, void*, CallStatus*) {
  g_seen->calls.push_back("awareness " + take_text(page) + " " + take_text(payload));
}
void on_free(uint64_t h) { g_seen->calls.push_back("free " + std::to_string(h)); }
void on_free_other(uint64_t h) { g_seen->calls.push_back("other free " + std::to_string(h)); }

const RemoteUpdateObserverVTable kTable{on_structure, on_notebook, on_body, on_rows, on_notes,
                                        on_room,      on_awareness, on_free};
const RemoteUpdateObserverVTable kOtherTable{on_structure, on_notebook, on_body, on_rows, on_notes,
                                             on_room,      on_awareness, on_free_other};

TEST(ObserverProxy, ForwardsEveryOperationThroughTheRegisteredTable) {
  Seen seen;
  g_seen = &seen;
  morva_lib_fn_init_callback_vtable_remoteupdateobserver(&kTable);
  {
    // The rooms hold it as their observer.
    std::shared_ptr<const sync::RemoteUpdateObserver> proxy = std::make_shared<RemoteUpdateObserverProxy>(77);
    proxy->on_structure_changed();
    proxy->on_notebook_changed("nb1");
    proxy->on_body_changed("p1");
    proxy->on_database_rows_changed("db", {}, 5);
    proxy->on_database_rows_changed("db", {"r1", "r2"}, 6);
    proxy->on_note_catalog_changed("nb", {"n"}, 9);
    proxy->on_room_status("room", "live");
    proxy->on_page_awareness("p", "AAE=");
    // Registering again replaces the table for later calls.
    morva_lib_fn_init_callback_vtable_remoteupdateobserver(&kOtherTable);
  }
  morva_lib_fn_init_callback_vtable_remoteupdateobserver(&kTable);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"structure 77", "notebook nb1", "body p1",
                                                  "rows db [] 5 bytes=4", "rows db [r1;r2;] 6 bytes=16",
                                                  "notes nb 9", "room room live", "awareness p AAE=",
                                                  "other free 77"}));
}

TEST(ObserverProxyDeathTest, AFailingObserverIsABrokenContract) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<int8_t, const char*> cases[] = {{2, "Callback interface failure: observer broke"},
                                                  {1, "Callback interface method returned unexpected error"}};
  for (const auto& [code, message] : cases) {
    EXPECT_DEATH(
        {
          Seen seen;
          seen.answer = code;
          g_seen = &seen;
          morva_lib_fn_init_callback_vtable_remoteupdateobserver(&kTable);
          RemoteUpdateObserverProxy(1).on_structure_changed();
        },
        message);
  }
}

TEST(PhaseTrace, OnlyExactlyOneSwitchesItOn) {
  EXPECT_TRUE(phase_trace_value_enables("1"));
  for (const char* v : {"true", "01", "1 ", "", "yes"}) EXPECT_FALSE(phase_trace_value_enables(v)) << v;
  EXPECT_FALSE(phase_trace_value_enables(nullptr));
}

// A clock that moves by a fixed step at every reading, counting readings.
int g_readings = 0;
PhaseTrace::Clock::time_point stepping_now() {
  ++g_readings;
  return PhaseTrace::Clock::time_point(std::chrono::microseconds(1234567 * g_readings));
}

TEST(PhaseTrace, WritesEachPhaseAsOneLineWithThreeDecimalMilliseconds) {
  g_readings = 0;
  PhaseTrace trace(true, stepping_now);
  trace.phase(phase::kRichEditParse, 17);
  trace.phase(phase::kRichEditLock);
  trace.phase(phase::kRichEditApply);
  trace.phase(phase::kRichEditEncode, 2048);
  trace.phase(phase::kProjV2BatchTotal, 3, 9);
  EXPECT_EQ(trace.text(),
            "EDIT_PHASE name=ffi.richEdit.parse ms=1234.567 bytes=17\n"
            "EDIT_PHASE name=ffi.richEdit.lock ms=1234.567\n"
            "EDIT_PHASE name=ffi.richEdit.apply ms=1234.567\n"
            "EDIT_PHASE name=ffi.richEdit.encode ms=1234.567 bytes=2048\n"
            "EDIT_PHASE name=ffi.projV2Batch.total ms=1234.567 pages=3 bytes=9\n");
  ::testing::internal::CaptureStderr();
  trace.emit();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), trace.text());
}

TEST(PhaseTrace, OffReadsNoClockAndWritesNothing) {
  g_readings = 0;
  PhaseTrace trace(false, stepping_now);
  trace.phase(phase::kProjV2Parse);
  trace.phase(phase::kProjV2Encode, 10);
  ::testing::internal::CaptureStderr();
  trace.emit();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_readings, 0);
  EXPECT_EQ(trace.text(), "");
}

}  // namespace
}  // namespace morva::ffi
