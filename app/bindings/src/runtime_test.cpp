// The call path against a fake core whose futures the tests script: polling
// and waking (inline and from other threads), completion and error lifting,
// time limits and cancellation, and the rule that every future is freed and
// every buffer released exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "morva/app/bindings/observer.h"
#include "testing/await.h"
#include "testing/fake_core.h"

namespace morva::app::bindings {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::be32;
using testing::cat;
using testing::fake;
using testing::FutureScript;
using testing::PollStep;
using testing::text_field;

class Harness {
 public:
  explicit Harness(std::chrono::milliseconds limit = 10s) {
    fake().reset();
    lib_ = testing::fake_library();
    auto made = MorvaCore::create(lib_, CallContext{bg, app, limit}, "/vault/vault.sqlite3", "");
    if (!made) ADD_FAILURE() << describe(made.error());
    core = *made;
  }
  ~Harness() {
    core.reset();
    fake().reset();
  }

  template <class T>
  CallResult<T> run(CoreCall<T> call) {
    std::optional<CallResult<T>> out;
    testing::await_into(std::move(call), &out);
    EXPECT_TRUE(testing::drive(*bg, *app, [&] { return out.has_value(); })) << "the call never finished";
    if (!out) return support::fail(CallError(binding_error(BindingErrorKind::kCorePanic, "never finished")));
    return std::move(*out);
  }

  std::shared_ptr<ManualExecutor> bg = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> app = std::make_shared<ManualExecutor>();
  std::shared_ptr<MorvaCore> core;

 private:
  std::shared_ptr<CoreLibrary> lib_;
};

std::string show_error(const CallError& e) {
  if (const auto* m = std::get_if<MorvaError>(&e)) return "error:" + m->description();
  const auto& b = std::get<BindingError>(e);
  return "error:" + std::string(b.case_name()) + (b.message.empty() ? "" : ":" + b.message);
}

template <class T>
std::string show(const CallResult<T>& r, std::function<std::string(const T&)> text) {
  if (!r) return show_error(r.error());
  return "ok:" + text(*r);
}
std::string show(const CallResult<void>& r) { return r ? "ok:" : show_error(r.error()); }

// Everything handed out by the fake came back once; nothing is parked.
void expect_all_released() {
  EXPECT_TRUE(fake().live_buffers.empty()) << fake().live_buffers.size() << " buffers not released";
  EXPECT_EQ(fake().double_frees, 0);
  EXPECT_EQ(fake().core_refs, 1) << "only the object's own reference stays";
  EXPECT_EQ(detail::parked_continuations(), 0u);
  for (const auto& [handle, fut] : fake().futures) {
    EXPECT_EQ(fut.frees, 1) << "future " << handle;
    EXPECT_EQ(fut.completes, 1) << "future " << handle;
  }
}

Bytes attachment_meta() {
  return cat({text_field("a1"), Bytes{0}, text_field("a.txt"), text_field("text/plain"), Bytes{0, 0, 0, 0, 0, 0, 0, 2},
              text_field("2026-01-01"), Bytes{0}});
}

struct CallCase {
  const char* name;
  FutureScript script;
  std::function<std::string(Harness&)> call;
  std::string expected;
  size_t polls;
};

std::string call_vault_status(Harness& h) {
  return show<std::string>(h.run(h.core->vault_status()), [](const std::string& s) { return s; });
}

TEST(CoreCallPath, DrivesEachFutureToOneResultAndReleasesEverything) {
  const std::string max_u64 = std::to_string(std::numeric_limits<uint64_t>::max());
  const CallCase cases[] = {
      {"ready at the first poll", FutureScript{{PollStep::kReadyNow}, 0, {}, false, Bytes{'o', 'k'}, 0},
       call_vault_status, "ok:ok", 1},
      {"woken twice inline, then ready",
       FutureScript{{PollStep::kWakeAgainNow, PollStep::kWakeAgainNow, PollStep::kReadyNow}, 0, {}, false,
                    Bytes{'o', 'k'}, 0},
       call_vault_status, "ok:ok", 3},
      {"woken and made ready from other threads",
       FutureScript{{PollStep::kWakeFromThread, PollStep::kReadyFromThread}, 0, {}, false, Bytes{'o', 'k'}, 0},
       call_vault_status, "ok:ok", 2},
      {"an empty text result", FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, 0}, call_vault_status, "ok:", 1},
      {"the core's NotFound", FutureScript{{PollStep::kReadyNow}, 1, be32(5), false, {}, 0}, call_vault_status,
       "error:morva::app::bindings::MorvaError.NotFound", 1},
      {"the core's Other with its message",
       FutureScript{{PollStep::kReadyNow}, 1, cat({be32(6), text_field("database error: disk")}), false, {}, 0},
       call_vault_status, "error:morva::app::bindings::MorvaError.Other(message: \"database error: disk\")", 1},
      {"an error case the application does not know", FutureScript{{PollStep::kReadyNow}, 1, be32(7), false, {}, 0},
       call_vault_status, "error:unexpectedEnumCase", 1},
      {"an error with a spare byte", FutureScript{{PollStep::kReadyNow}, 1, cat({be32(4), Bytes{0}}), false, {}, 0},
       call_vault_status, "error:incompleteData", 1},
      {"a failure inside the core", FutureScript{{PollStep::kReadyNow}, 2, Bytes{'b', 'o', 'o', 'm'}, false, {}, 0},
       call_vault_status, "error:corePanic:boom", 1},
      {"a failure inside the core without a message", FutureScript{{PollStep::kReadyNow}, 2, {}, true, {}, 0},
       call_vault_status, "error:corePanic:" + std::string(kDefaultPanicMessage), 1},
      {"an unknown status code, its error buffer still released",
       FutureScript{{PollStep::kReadyNow}, 7, Bytes{1, 2, 3}, false, {}, 0}, call_vault_status,
       "error:unexpectedCallStatusCode:code 7", 1},
      {"a text result that is not UTF-8", FutureScript{{PollStep::kReadyNow}, 0, {}, false, Bytes{0xC3}, 0},
       call_vault_status, "error:malformedValue", 1},
      {"a boolean byte 2 is true", FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, 2},
       [](Harness& h) { return show<bool>(h.run(h.core->sync_enabled()), [](bool b) { return b ? "true" : "false"; }); },
       "ok:true", 1},
      {"a u32 result", FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, 5},
       [](Harness& h) {
         return show<uint32_t>(h.run(h.core->version_gc("p", {"v1"})), [](uint32_t v) { return std::to_string(v); });
       },
       "ok:5", 1},
      {"a u64 result above the largest i64",
       FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, std::numeric_limits<uint64_t>::max()},
       [](Harness& h) {
         return show<uint64_t>(h.run(h.core->row_store_page_count("db", std::nullopt)),
                               [](uint64_t v) { return std::to_string(v); });
       },
       "ok:" + max_u64, 1},
      {"a void result", FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, 0},
       [](Harness& h) { return show(h.run(h.core->vault_lock())); }, "ok:", 1},
      {"a record result", FutureScript{{PollStep::kReadyNow}, 0, {}, false, attachment_meta(), 0},
       [](Harness& h) {
         return show<AttachmentMeta>(h.run(h.core->get_attachment_meta("a1")),
                                     [](const AttachmentMeta& m) { return m.name + "/" + std::to_string(m.size); });
       },
       "ok:a.txt/2", 1},
      {"a record result with a spare byte",
       FutureScript{{PollStep::kReadyNow}, 0, {}, false, cat({attachment_meta(), Bytes{0}}), 0},
       [](Harness& h) {
         return show<AttachmentMeta>(h.run(h.core->get_attachment_meta("a1")),
                                     [](const AttachmentMeta& m) { return m.name; });
       },
       "error:incompleteData", 1},
      {"an absent optional", FutureScript{{PollStep::kReadyNow}, 0, {}, false, Bytes{0}, 0},
       [](Harness& h) {
         return show<std::optional<std::string>>(h.run(h.core->get_page_doc("p")),
                                                 [](const auto& v) { return v ? *v : "<none>"; });
       },
       "ok:<none>", 1},
      {"an optional tag of 2", FutureScript{{PollStep::kReadyNow}, 0, {}, false, Bytes{2}, 0},
       [](Harness& h) {
         return show<std::optional<std::string>>(h.run(h.core->get_page_doc("p")),
                                                 [](const auto& v) { return v ? *v : "<none>"; });
       },
       "error:unexpectedOptionalTag", 1},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    fake().next.push_back(c.script);
    EXPECT_EQ(c.call(h), c.expected);
    ASSERT_EQ(fake().futures.size(), 1u);
    EXPECT_EQ(fake().futures.begin()->second.polls, c.polls);
    expect_all_released();
  }
}

TEST(CoreCallPath, EveryPollParksItsContinuationUnderANewHandle) {
  Harness h;
  fake().next.push_back(FutureScript{{PollStep::kWakeAgainNow, PollStep::kReadyNow}, 0, {}, false, {}, 0});
  fake().next.push_back(FutureScript{{PollStep::kReadyNow}, 0, {}, false, {}, 0});
  const uint64_t first = detail::next_continuation_handle();
  ASSERT_TRUE(h.run(h.core->vault_lock()));
  ASSERT_TRUE(h.run(h.core->vault_lock()));
  EXPECT_EQ(fake().continuation_handles, (std::vector<uint64_t>{first, first + 1, first + 2}));
  expect_all_released();
}

TEST(CoreCallPath, ArgumentsCrossInTheirEncodingAndBelongToTheCore) {
  Harness h;
  fake().next.resize(3);
  ASSERT_TRUE(h.run(h.core->version_gc("page", {"v1", ""})));
  ASSERT_TRUE(h.run(h.core->row_store_page_count("", std::nullopt)));
  ASSERT_TRUE(h.run(h.core->vault_unlock(SecretText("pass phrase"))));
  EXPECT_EQ(fake().received["version_gc"],
            (std::vector<Bytes>{Bytes{'p', 'a', 'g', 'e'}, cat({be32(2), text_field("v1"), text_field("")})}));
  EXPECT_EQ(fake().received["row_store_page_count"], (std::vector<Bytes>{Bytes{}, Bytes{0}}));
  EXPECT_EQ(fake().received["vault_unlock"], (std::vector<Bytes>{testing::Bytes{'p', 'a', 's', 's', ' ', 'p', 'h', 'r',
                                                                               'a', 's', 'e'}}));
  expect_all_released();
}

TEST(CoreCallPath, ACallPastItsTimeLimitIsCancelledAndStillFreed) {
  Harness h(50ms);
  fake().next.push_back(FutureScript{{PollStep::kNever}, 0, {}, false, Bytes{'x'}, 0});
  std::optional<CallResult<std::string>> out;
  testing::await_into(h.core->vault_status(), &out);
  h.bg->run_pending();
  h.app->run_pending();
  EXPECT_FALSE(out.has_value());
  h.app->advance(49ms);
  EXPECT_FALSE(out.has_value());
  h.app->advance(1ms);
  ASSERT_TRUE(testing::drive(*h.bg, *h.app, [&] { return out.has_value(); }));
  EXPECT_EQ(show<std::string>(*out, [](const std::string& s) { return s; }), "error:timedOut");
  EXPECT_EQ(fake().cancels, 1);
  expect_all_released();
}

TEST(CoreCallPath, APerCallLimitOverridesTheDefaultAndFinishedCallsLeaveNoTimer) {
  Harness h(1h);
  fake().next.push_back(FutureScript{{PollStep::kNever}, 0, {}, false, {}, 0});
  std::optional<CallResult<void>> out;
  testing::await_into(h.core->vault_lock().with_timeout(10ms), &out);
  h.bg->run_pending();
  h.app->advance(10ms);
  ASSERT_TRUE(testing::drive(*h.bg, *h.app, [&] { return out.has_value(); }));
  EXPECT_EQ(show(*out), "error:timedOut");
  EXPECT_EQ(h.app->pending_timers(), 0u);

  fake().next.push_back(FutureScript{});
  ASSERT_TRUE(h.run(h.core->vault_lock()));
  EXPECT_EQ(h.app->pending_timers(), 0u) << "a finished call drops its timer";
}

TEST(CoreCallPath, CancellingStopsAWaitingCallOrOneNotYetStarted) {
  Harness h;
  CancelSource source;
  fake().next.push_back(FutureScript{{PollStep::kNever}, 0, {}, false, {}, 0});
  std::optional<CallResult<void>> out;
  testing::await_into(h.core->vault_lock().with_cancel(source.token()), &out);
  h.bg->run_pending();
  EXPECT_FALSE(out.has_value());
  source.cancel();
  ASSERT_TRUE(testing::drive(*h.bg, *h.app, [&] { return out.has_value(); }));
  EXPECT_EQ(show(*out), "error:cancelled");
  expect_all_released();

  // Cancelled before it started: the core never sees the call.
  std::optional<CallResult<void>> early;
  testing::await_into(h.core->vault_lock().with_cancel(source.token()), &early);
  ASSERT_TRUE(testing::drive(*h.bg, *h.app, [&] { return early.has_value(); }));
  EXPECT_EQ(show(*early), "error:cancelled");
  EXPECT_EQ(fake().futures.size(), 1u);
  EXPECT_EQ(fake().clones, 1);
}

TEST(CoreCallPath, AMethodWithoutAnEntryPointFailsWithoutTouchingTheCore) {
  Harness h;
  EXPECT_EQ(show(h.run(h.core->structure_bootstrap())), "error:missingExport:structure_bootstrap");
  EXPECT_EQ(fake().clones, 0);
  EXPECT_TRUE(fake().futures.empty());
  expect_all_released();
}

TEST(CoreCallPath, RecordAndPatchJsonMustBeOneObject) {
  struct Case {
    const char* json;
    std::string expected;
    bool reaches_core;
  };
  const Case cases[] = {
      {"{\"id\":\"p1\"}", "ok:", true},
      {"  {}  ", "ok:", true},
      {"[1]", "error:morva::app::bindings::MorvaError.Other(message: \"serialization error: invalid type: sequence, "
              "expected a JSON object\")",
       false},
      {"null", "error:morva::app::bindings::MorvaError.Other(message: \"serialization error: invalid type: null, "
               "expected a JSON object\")",
       false},
      {"\"x\"", "error:morva::app::bindings::MorvaError.Other(message: \"serialization error: invalid type: string "
                "\"x\", expected a JSON object\")",
       false},
      // Not JSON at all: the core reports its parser's text.
      {"{oops", "ok:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Harness h;
    fake().next.push_back(FutureScript{});
    EXPECT_EQ(show(h.run(h.core->structure_upsert_page(c.json))), c.expected);
    EXPECT_EQ(fake().futures.size(), c.reaches_core ? 1u : 0u);
    expect_all_released();
  }
}

TEST(CoreCallPath, TheSynchronousMethodReturnsAtOnce) {
  Harness h;
  EXPECT_TRUE(h.core->row_store_cancel_query("q1"));
  fake().next.push_back(FutureScript{{}, 1, be32(1), false, {}, 0});
  auto failed = h.core->row_store_cancel_query("q2");
  ASSERT_FALSE(failed);
  EXPECT_EQ(show_error(failed.error()), "error:morva::app::bindings::MorvaError.VaultLocked");
  EXPECT_EQ(fake().received["row_store_cancel_query"], (std::vector<Bytes>{Bytes{'q', '1'}, Bytes{'q', '2'}}));
  EXPECT_EQ(h.bg->run_pending(), 0u) << "nothing was scheduled";
  expect_all_released();
}

TEST(CoreCallPath, ACallbackForAHandleNotWaitingResumesNothing) {
  Harness h;
  ::testing::internal::CaptureStdout();
  detail::CallBase::resume_future_poll(std::numeric_limits<uint64_t>::max() - 1, 0);
  std::string line = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(line.find("invalid handle"), std::string::npos) << line;
  EXPECT_EQ(h.bg->run_pending(), 0u);
  // Later calls still complete.
  fake().next.push_back(FutureScript{});
  EXPECT_TRUE(h.run(h.core->vault_lock()));
}

TEST(CoreCallPath, SecretResultsAreWipedBeforeTheirBuffersGoBack) {
  Harness h;
  const Bytes key = cat({text_field("wss://relay"), text_field("c2VjcmV0LWtleQ=="), text_field("p1"), Bytes{1},
                         Bytes(8, 0), Bytes{0}});
  FutureScript s;
  s.buffer = key;
  fake().next.push_back(s);
  auto result = h.run(h.core->relay_page_key("p1"));
  ASSERT_TRUE(result) << describe(result.error());
  EXPECT_EQ(result->ck_b64.view(), "c2VjcmV0LWtleQ==");
  EXPECT_EQ(result->room_id, "p1");
  ASSERT_EQ(fake().released.size(), 1u);
  EXPECT_EQ(fake().released[0], Bytes(key.size(), 0)) << "the result was wiped in place";

  // Results without secrets go back as they are.
  FutureScript plain;
  plain.buffer = attachment_meta();
  fake().next.push_back(plain);
  ASSERT_TRUE(h.run(h.core->get_attachment_meta("a1")));
  EXPECT_EQ(fake().released.back(), attachment_meta());
  expect_all_released();
}

TEST(CoreObject, ClonesOncePerCallAndReleasesItsOwnReferenceOnce) {
  Harness h;
  for (int i = 0; i < 3; ++i) {
    fake().next.push_back(FutureScript{});
    ASSERT_TRUE(h.run(h.core->vault_lock()));
  }
  EXPECT_EQ(fake().clones, 3);
  EXPECT_EQ(fake().core_refs, 1);
  EXPECT_EQ(fake().received["new"], (std::vector<Bytes>{testing::Bytes{'/', 'v', 'a', 'u', 'l', 't', '/', 'v', 'a',
                                                                       'u', 'l', 't', '.', 's', 'q', 'l', 'i', 't',
                                                                       'e', '3'},
                                                        Bytes{}}));
  h.core.reset();
  EXPECT_EQ(fake().core_refs, 0);
}

TEST(CoreObject, TheProtocolAndClientInterfacesReachTheSameMethods) {
  Harness h;
  FutureScript doc;
  doc.buffer = cat({Bytes{1}, text_field("{}")});
  fake().next.push_back(doc);
  fake().next.push_back(doc);
  TaskMigrationCoreTransport& transport = *h.core;
  MorvaCoreProtocol& protocol = *h.core;
  auto via_transport = h.run(transport.get_page_doc("p"));
  auto via_protocol = h.run(protocol.get_page_doc("p"));
  ASSERT_TRUE(via_transport);
  EXPECT_EQ(*via_transport, std::optional<std::string>("{}"));
  EXPECT_EQ(via_protocol, via_transport);
  NoteCatalogFFIClient& catalog = *h.core;
  EXPECT_EQ(show<std::string>(h.run(catalog.note_catalog_window_json("{}")), [](const std::string& s) { return s; }),
            "error:missingExport:note_catalog_window_json");
  expect_all_released();
}

TEST(CoreObject, AHandleInABufferIsAFreshCloneAndAdoptedWhenRead) {
  Harness h;
  BufferWriter w;
  h.core->write(w);
  ASSERT_EQ(w.bytes().size(), 8u);
  EXPECT_EQ(fake().core_refs, 2) << "the written handle is a clone";
  BufferReader r(w.bytes());
  auto adopted = MorvaCore::read(r, h.core->library(), h.core->context());
  ASSERT_TRUE(adopted);
  adopted->reset();
  EXPECT_EQ(fake().core_refs, 1) << "the adopted handle was released once";

  const Bytes zero(8, 0);
  BufferReader z(zero);
  auto none = MorvaCore::read(z, h.core->library(), h.core->context());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, BindingErrorKind::kUnexpectedNullPointer);
}

TEST(CoreObject, AFailedConstructionReportsTheCoresErrorAndLeavesNothing) {
  fake().reset();
  auto lib = testing::fake_library();
  fake().construction.code = 1;
  fake().construction.error = cat({be32(6), text_field("database error: unable to open")});
  auto bg = std::make_shared<ManualExecutor>();
  auto made = MorvaCore::create(lib, CallContext{bg, bg, 1s}, "/nope/vault.sqlite3", "");
  ASSERT_FALSE(made);
  EXPECT_EQ(show_error(made.error()),
            "error:morva::app::bindings::MorvaError.Other(message: \"database error: unable to open\")");
  EXPECT_EQ(fake().core_refs, 0);
  EXPECT_TRUE(fake().live_buffers.empty());

  // A placeholder calls nothing, not even when it goes.
  auto none = MorvaCore::placeholder(lib, CallContext{bg, bg, 1s});
  none.reset();
  EXPECT_EQ(fake().clones, 0);
  fake().reset();
}

// ---- observer ----------------------------------------------------------------------

class RecordingObserver final : public RemoteUpdateObserver {
 public:
  void on_structure_changed() override { seen.push_back("structure"); }
  void on_notebook_changed(std::string notebook_id) override { seen.push_back("notebook " + notebook_id); }
  void on_body_changed(std::string page_id) override { seen.push_back("body " + page_id); }
  void on_database_rows_changed(std::string database_id, std::vector<std::string> row_ids,
                                uint64_t generation) override {
    seen.push_back("rows " + database_id + " " + std::to_string(row_ids.size()) + " " + std::to_string(generation));
  }
  void on_note_catalog_changed(std::string notebook_id, std::vector<std::string> note_ids,
                               uint64_t generation) override {
    seen.push_back("notes " + notebook_id + " " + std::to_string(note_ids.size()) + " " + std::to_string(generation));
  }
  void on_room_status(std::string room_id, std::string status) override {
    seen.push_back("room " + room_id + " " + status);
  }
  void on_page_awareness(std::string page_id, std::string payload_b64) override {
    seen.push_back("awareness " + page_id + " " + payload_b64);
  }
  std::vector<std::string> seen;
};

std::string status_text(CallStatus& st) {
  std::string out(reinterpret_cast<const char*>(st.error_buf.data), st.error_buf.length);
  if (st.error_buf.data != nullptr) observer_library()->buffer_free(st.error_buf);
  return std::to_string(st.code) + ":" + out;
}

TEST(Observer, TheCoreReachesTheObserverThroughItsHandleUntilItReleasesIt) {
  Harness h;
  auto observer = std::make_shared<RecordingObserver>();
  fake().next.push_back(FutureScript{});
  ASSERT_TRUE(h.run(h.core->sync_start(observer)));
  ASSERT_NE(fake().vtable, nullptr);
  const auto& table = *fake().vtable;
  const uint64_t handle = observer_handle_map().next_handle() - 1;

  CallStatus st = fresh_status();
  table.on_structure_changed(handle, nullptr, &st);
  table.on_room_status(handle, testing::fake_buffer({'n', 'b', ':', '1'}), testing::fake_buffer({'l', 'i', 'v', 'e'}),
                       nullptr, &st);
  table.on_notebook_changed(handle, CallBuffer{0, 0, nullptr}, nullptr, &st);
  table.on_database_rows_changed(handle, testing::fake_buffer({'d'}), testing::fake_buffer(be32(0)), 9, nullptr, &st);
  table.on_note_catalog_changed(handle, testing::fake_buffer({'n'}),
                                testing::fake_buffer(cat({be32(2), text_field("a"), text_field("b")})), 4, nullptr,
                                &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(observer->seen, (std::vector<std::string>{"structure", "room nb:1 live", "notebook ", "rows d 0 9",
                                                      "notes n 2 4"}));

  // A list with a spare byte: code 2 with the failure's name, nothing called.
  table.on_database_rows_changed(handle, testing::fake_buffer({'d'}), testing::fake_buffer(cat({be32(0), Bytes{0}})),
                                 1, nullptr, &st);
  EXPECT_EQ(status_text(st), "2:incompleteData");
  EXPECT_EQ(observer->seen.size(), 5u);

  table.free(handle);
  EXPECT_EQ(observer.use_count(), 1) << "the map let go of the observer";
  // A stale handle: code 2, the observer is not reached, and the argument
  // buffers are released all the same.
  st = fresh_status();
  table.on_page_awareness(handle, testing::fake_buffer({'p'}), testing::fake_buffer({'e', 'A', '=', '='}), nullptr,
                          &st);
  EXPECT_EQ(status_text(st), "2:unexpectedStaleHandle");
  EXPECT_EQ(observer->seen.size(), 5u);
  ::testing::internal::CaptureStdout();
  table.free(handle);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("missing"), std::string::npos);
  expect_all_released();
}

TEST(Observer, EachStartStoresTheObserverUnderItsOwnHandle) {
  Harness h;
  auto observer = std::make_shared<RecordingObserver>();
  fake().next.resize(2);
  const uint64_t first = observer_handle_map().next_handle();
  ASSERT_TRUE(h.run(h.core->sync_start(observer)));
  ASSERT_TRUE(h.run(h.core->sync_start(observer)));
  EXPECT_EQ(fake().received["sync_start"],
            (std::vector<Bytes>{be32(static_cast<int32_t>(first)), be32(static_cast<int32_t>(first + 1))}));
  EXPECT_EQ(observer.use_count(), 3);
  fake().vtable->free(first);
  EXPECT_EQ(observer.use_count(), 2);
  fake().vtable->free(first + 1);
  EXPECT_EQ(observer.use_count(), 1);
}

}  // namespace
}  // namespace morva::app::bindings
