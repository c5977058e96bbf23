// The generated entry points end to end, through a library of stand-in
// bodies loaded with dlopen: one of each argument and result shape, lift
// failures, waiting and abandoned calls, the synchronous method, observers.
#include "testing/library_client.h"

namespace {

using namespace morva_test;  // NOLINT: the client is the test's vocabulary

int live_cores() { return lib().fn<int()>("morva_fixture_live_cores")(); }

TEST(CoreLibrary, ConstructionFailureAndHandleLifetime) {
  CallStatus st = fresh();
  void* none = lib().fn<void*(CallBuffer, CallBuffer, CallStatus*)>("morva_lib_fn_constructor_morvacore_new")(
      buffer(std::string()), buffer(std::string("https://relay")), &st);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("database error: no path")}));

  st = fresh();
  lib().fn<void(void*, CallStatus*)>("morva_lib_fn_free_morvacore")(nullptr, &st);
  EXPECT_EQ(st.code, 2);
  EXPECT_NE(take_text(st.error_buf).find("must not be null"), std::string::npos);

  int before = live_cores();
  {
    Core core;
    EXPECT_EQ(live_cores(), before + 1);
    void* extra = core.clone();
    EXPECT_EQ(extra, core.raw());
    st = fresh();
    lib().fn<void(void*, CallStatus*)>("morva_lib_fn_free_morvacore")(extra, &st);
    EXPECT_EQ(live_cores(), before + 1);
  }
  EXPECT_EQ(live_cores(), before);
}

TEST(CoreLibrary, VaultCallsThroughFutures) {
  Core core;
  auto status_fn = core.method<uint64_t(void*)>("vault_status");
  auto unlock = core.method<uint64_t(void*, CallBuffer)>("vault_unlock");
  CallStatus st = fresh();
  EXPECT_EQ(take_text(finish<CallBuffer>("buffer", status_fn(core.clone()), &st)), "locked");

  finish_void(unlock(core.clone(), buffer(std::string("nope"))), &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(4));

  st = fresh();
  finish_void(unlock(core.clone(), buffer(std::string("pw"))), &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(take_text(finish<CallBuffer>("buffer", status_fn(core.clone()), &st)), "unlocked");
}

TEST(CoreLibrary, AWaitingCallIsWokenAndAnAbandonedOneLetsGo) {
  auto hold = lib().fn<int(void*, int)>("morva_fixture_hold_vault_lock");
  auto poll = lib().fn<void(uint64_t, FutureContinuation, uint64_t)>("ffi_morva_lib_future_poll_void");
  auto free_void = lib().fn<void(uint64_t)>("ffi_morva_lib_future_free_void");
  Core core;
  auto unlock = core.method<uint64_t(void*, CallBuffer)>("vault_unlock");
  ASSERT_EQ(hold(core.raw(), 1), 1);

  // Abandoned while it waits for the lock: freeing it takes it out of the queue.
  uint64_t abandoned = unlock(core.clone(), buffer(std::string("pw")));
  Waiter w;
  poll(abandoned, Waiter::continuation, reinterpret_cast<uint64_t>(&w));
  EXPECT_EQ(w.heard, -1);
  free_void(abandoned);
  EXPECT_EQ(w.heard, 0);

  uint64_t waiting = unlock(core.clone(), buffer(std::string("pw")));
  Waiter w2;
  poll(waiting, Waiter::continuation, reinterpret_cast<uint64_t>(&w2));
  EXPECT_EQ(w2.heard, -1);
  std::thread([&] { hold(core.raw(), 0); }).join();
  EXPECT_EQ(w2.heard, 1);  // wake again
  CallStatus st = fresh();
  finish_void(waiting, &st);
  EXPECT_EQ(st.code, 0);
  // The lock is free again: the test can take it.
  EXPECT_EQ(hold(core.raw(), 1), 1);
  hold(core.raw(), 0);
}

TEST(CoreLibrary, ACallKeepsTheCoreAliveUntilItsFutureGoes) {
  int before = live_cores();
  uint64_t future;
  {
    Core core;
    future = core.method<uint64_t(void*)>("vault_status")(core.clone());
  }
  EXPECT_EQ(live_cores(), before + 1);
  CallStatus st = fresh();
  EXPECT_EQ(take_text(finish<CallBuffer>("buffer", future, &st)), "locked");
  EXPECT_EQ(live_cores(), before);
}

TEST(CoreLibrary, ArgumentsThatFailToLiftAreReportedByNameInOrder) {
  Core core;
  auto set_folder = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("set_attachment_folder");
  auto history = core.method<uint64_t(void*, CallBuffer, CallBuffer, int64_t)>("structure_apply_reminder_history");
  struct Case {
    uint64_t future;
    const char* message;
  };
  const Case cases[] = {
      {set_folder(core.clone(), buffer(std::string("a1")), buffer(Bytes{2})),
       "Failed to convert arg 'folder_id': unexpected tag byte for Option"},
      {set_folder(core.clone(), buffer(std::string("a1")), buffer(cat({Bytes{1}, nested("f"), Bytes{7, 7, 7}}))),
       "Failed to convert arg 'folder_id': junk data left in buffer after lifting (count: 3)"},
      {history(core.clone(), buffer(Bytes{9}), buffer(Bytes{9}), 1),
       "Failed to convert arg 'expected_json': unexpected tag byte for Option"},
      {history(core.clone(), buffer(Bytes{0}), buffer(Bytes{1, 0, 0}), 1),
       "Failed to convert arg 'restore_json': not enough bytes remaining in buffer (2 < 4)"},
  };
  for (const Case& c : cases) {
    CallStatus st = fresh();
    if (std::strstr(c.message, "folder_id")) {
      finish_void(c.future, &st);
    } else {
      finish<int8_t>("i8", c.future, &st);
    }
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(take_text(st.error_buf), c.message);
  }
  CallStatus st = fresh();
  EXPECT_EQ(finish<int8_t>("i8", history(core.clone(), buffer(cat({Bytes{1}, nested("{}")})), buffer(Bytes{0}), 5), &st), 1);
  EXPECT_EQ(st.code, 0);
}

TEST(CoreLibrary, ValuesOfEveryShapeComeBackInTheirForms) {
  Core core;
  CallStatus st = fresh();
  EXPECT_EQ(take(finish<CallBuffer>("buffer", core.method<uint64_t(void*)>("get_applied_body_revs")(core.clone()), &st)),
            cat({be32(1), nested("room"), Bytes{0, 0, 0, 0, 0, 0, 0, 3}}));
  auto data = core.method<uint64_t(void*, CallBuffer)>("get_attachment_data");
  EXPECT_EQ(take(finish<CallBuffer>("buffer", data(core.clone(), buffer(std::string("a"))), &st)),
            (Bytes{0, 0, 0, 3, 1, 2, 3}));
  finish<CallBuffer>("buffer", data(core.clone(), buffer(std::string("missing"))), &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), be32(5));

  st = fresh();
  auto count = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_page_count");
  Bytes some7 = {1, 0, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(finish<uint64_t>("u64", count(core.clone(), buffer(std::string("abcd")), buffer(some7)), &st), 11u);

  // A record and an enum in, a record out.
  Bytes batch = cat({Bytes{0, 1}, nested("op"), nested("db"), Bytes(8, 0), nested("pk"),
                     Bytes{0, 0, 0, 0, 0, 0, 0, 42}, be32(1), nested("r1"), be32(0), Bytes{0}});
  auto apply = core.method<uint64_t(void*, CallBuffer, CallBuffer)>("row_store_apply_local_batch");
  EXPECT_EQ(take(finish<CallBuffer>("buffer", apply(core.clone(), buffer(batch), buffer(be32(3))), &st)),
            cat({nested("db"), be32(1), nested("r1"), Bytes{0, 0, 0, 0, 0, 0, 0, 42}, Bytes{1}}));
  finish<CallBuffer>("buffer", apply(core.clone(), buffer(batch), buffer(be32(5))), &st);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(take_text(st.error_buf), "Failed to convert arg 'role': Invalid LocalRowWriteRole enum value: 5");

  st = fresh();
  auto tokens = core.method<uint64_t(void*, CallBuffer)>("relay_batch_tokens");
  EXPECT_EQ(take(finish<CallBuffer>("buffer", tokens(core.clone(), buffer(be32(0))), &st)), be32(0));
}

TEST(CoreLibrary, FailureInsideABodyIsContainedAndTheNextCallWorks) {
  Core core;
  auto setup = core.method<uint64_t(void*, CallBuffer)>("vault_setup");
  CallStatus st = fresh();
  finish_void(setup(core.clone(), buffer(std::string("explode"))), &st);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(take_text(st.error_buf), "setup exploded");
  st = fresh();
  finish_void(setup(core.clone(), buffer(std::string("fine"))), &st);
  EXPECT_EQ(st.code, 0);
}

TEST(CoreLibrary, TheSynchronousMethodReportsThroughItsStatus) {
  Core core;
  auto cancel = core.method<void(void*, CallBuffer, CallStatus*)>("row_store_cancel_query");
  CallStatus st = fresh();
  cancel(core.clone(), buffer(std::string("unknown-query")), &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.error_buf.data, nullptr);
  cancel(core.clone(), buffer(std::string("fail")), &st);
  EXPECT_EQ(st.code, 1);
  EXPECT_EQ(take(st.error_buf), cat({be32(6), nested("cancel failed")}));
  // A malformed buffer is a broken contract: code 2 naming the fault.
  uint8_t byte = 0;
  st = fresh();
  cancel(core.clone(), CallBuffer{1, 2, &byte}, &st);
  EXPECT_EQ(st.code, 2);
  EXPECT_EQ(take_text(st.error_buf), "buffer length exceeds its capacity");
}

std::vector<std::string>* g_observed = nullptr;
std::string observed_text(CallBuffer b) { return take_text(b); }
void obs_structure(uint64_t, void*, CallStatus*) {}
void obs_one(uint64_t, CallBuffer a, void*, CallStatus*) { take(a); }
void obs_list(uint64_t, CallBuffer a, CallBuffer b, uint64_t, void*, CallStatus*) {
  take(a);
  take(b);
}
void obs_room(uint64_t h, CallBuffer room, CallBuffer status, void*, CallStatus*) {
  g_observed->push_back(std::to_string(h) + " " + observed_text(room) + " " + observed_text(status));
}
void obs_two(uint64_t, CallBuffer a, CallBuffer b, void*, CallStatus*) {
  take(a);
  take(b);
}
void obs_free(uint64_t h) { g_observed->push_back("free " + std::to_string(h)); }
const RemoteUpdateObserverVTable kObserverTable{obs_structure, obs_one, obs_one, obs_list,
                                                obs_list,      obs_room, obs_two, obs_free};

TEST(CoreLibrary, ObserverHandedToTheCoreIsCalledAndReleased) {
  std::vector<std::string> observed;
  g_observed = &observed;
  lib().fn<void(const RemoteUpdateObserverVTable*)>("morva_lib_fn_init_callback_vtable_remoteupdateobserver")(
      &kObserverTable);
  Core core;
  CallStatus st = fresh();
  finish_void(core.method<uint64_t(void*, uint64_t)>("sync_start")(core.clone(), 5), &st);
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(observed, (std::vector<std::string>{"5 room-1 live", "free 5"}));
}

}  // namespace
