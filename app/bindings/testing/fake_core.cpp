#include "testing/fake_core.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace morva::app::bindings::testing {

FakeCore& fake() {
  static FakeCore* f = new FakeCore();
  return *f;
}

void FakeCore::reset() {
  std::vector<std::thread> old;
  {
    std::lock_guard<std::mutex> g(mu);
    old.swap(threads);
  }
  for (auto& t : old) t.join();
  std::lock_guard<std::mutex> g(mu);
  for (const uint8_t* p : live_buffers) std::free(const_cast<uint8_t*>(p));
  live_buffers.clear();
  double_frees = 0;
  core_refs = 0;
  clones = 0;
  contract_version = kContractVersion;
  for (size_t i = 0; i < kInterfaceItemCount; ++i) checksums[i] = kInterfaceItems[i].checksum;
  checksum_calls.fill(0);
  next.clear();
  futures.clear();
  continuation_handles.clear();
  cancels = 0;
  received.clear();
  released.clear();
  constructions = 0;
  construction = FutureScript{};
}

Bytes be32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

Bytes text_field(const std::string& s) {
  Bytes b = be32(static_cast<int32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

namespace {

CallBuffer alloc_locked(FakeCore& f, const uint8_t* data, size_t n) {
  // Every buffer has data, also an empty one, so that each release is seen.
  auto* p = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
  if (n != 0) std::memcpy(p, data, n);
  f.live_buffers.insert(p);
  return CallBuffer{n == 0 ? 1 : n, n, p};
}

void free_locked(FakeCore& f, CallBuffer b) {
  if (b.data == nullptr) return;
  auto it = f.live_buffers.find(b.data);
  if (it == f.live_buffers.end()) {
    ++f.double_frees;
    return;
  }
  f.live_buffers.erase(it);
  std::free(b.data);
}

Bytes consume(FakeCore& f, CallBuffer b) {
  Bytes out(b.data, b.data + b.length);
  free_locked(f, b);
  return out;
}

// ---- fixed exports -----------------------------------------------------------------

CallBuffer from_bytes(ForeignByteSlice bytes, CallStatus*) {
  std::lock_guard<std::mutex> g(fake().mu);
  return alloc_locked(fake(), bytes.data, static_cast<size_t>(bytes.length));
}

void buffer_free(CallBuffer b, CallStatus*) {
  std::lock_guard<std::mutex> g(fake().mu);
  if (b.data != nullptr) fake().released.emplace_back(b.data, b.data + b.length);
  free_locked(fake(), b);
}

uint32_t contract_version() { return fake().contract_version; }

void init_vtable(const RemoteUpdateObserverVTable* t) {
  fake().vtable = t;
  ++fake().vtable_registrations;
}

template <size_t I>
uint16_t checksum() {
  ++fake().checksum_calls[I];
  return fake().checksums[I];
}

template <size_t... I>
std::array<void*, sizeof...(I)> checksum_fns(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&checksum<I>)...};
}

void* construct(CallBuffer path, CallBuffer relay, CallStatus* st) {
  FakeCore& f = fake();
  std::lock_guard<std::mutex> g(f.mu);
  f.received["new"] = {consume(f, path), consume(f, relay)};
  ++f.constructions;
  if (f.construction.code != 0) {
    st->code = f.construction.code;
    st->error_buf = alloc_locked(f, f.construction.error.data(), f.construction.error.size());
    return nullptr;
  }
  ++f.core_refs;
  return &f;
}

void* clone_core(void* core) {
  std::lock_guard<std::mutex> g(fake().mu);
  ++fake().core_refs;
  ++fake().clones;
  return core;
}

void free_core(void*, CallStatus*) {
  std::lock_guard<std::mutex> g(fake().mu);
  --fake().core_refs;
}

// ---- futures -------------------------------------------------------------------------

void poll(uint64_t handle, FutureContinuation cont, uint64_t data) {
  FakeCore& f = fake();
  PollStep step;
  {
    std::lock_guard<std::mutex> g(f.mu);
    f.continuation_handles.push_back(data);
    FakeFuture& fut = f.futures.at(handle);
    if (fut.cancelled) {
      step = PollStep::kReadyNow;
    } else {
      size_t i = fut.polls < fut.script.polls.size() ? fut.polls : fut.script.polls.size() - 1;
      step = fut.script.polls[i];
    }
    ++fut.polls;
    if (step == PollStep::kNever) {
      fut.waiting = cont;
      fut.waiting_data = data;
      return;
    }
    if (step == PollStep::kReadyFromThread || step == PollStep::kWakeFromThread) {
      int8_t r = step == PollStep::kReadyFromThread ? 0 : 1;
      f.threads.emplace_back([cont, data, r] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cont(data, r);
      });
      return;
    }
  }
  cont(data, step == PollStep::kReadyNow ? 0 : 1);
}

void cancel(uint64_t handle) {
  FutureContinuation cont = nullptr;
  uint64_t data = 0;
  {
    std::lock_guard<std::mutex> g(fake().mu);
    ++fake().cancels;
    FakeFuture& fut = fake().futures.at(handle);
    fut.cancelled = true;
    std::swap(cont, fut.waiting);
    data = fut.waiting_data;
  }
  if (cont != nullptr) cont(data, 0);
}

void free_future(uint64_t handle) {
  std::lock_guard<std::mutex> g(fake().mu);
  ++fake().futures.at(handle).frees;
}

// The status of a completion; the result buffer when the status is success.
CallBuffer complete_common(uint64_t handle, CallStatus* st, uint64_t* scalar, bool is_void = false) {
  FakeCore& f = fake();
  std::lock_guard<std::mutex> g(f.mu);
  FakeFuture& fut = f.futures.at(handle);
  ++fut.completes;
  if (fut.cancelled && fut.script.polls.back() == PollStep::kNever) {
    st->code = 3;
    return CallBuffer{0, 0, nullptr};
  }
  if (fut.script.code != 0) {
    st->code = fut.script.code;
    st->error_buf = fut.script.error_without_data
                        ? CallBuffer{0, 0, nullptr}
                        : alloc_locked(f, fut.script.error.data(), fut.script.error.size());
    return CallBuffer{0, 0, nullptr};
  }
  if (scalar != nullptr) {
    *scalar = fut.script.scalar;
    return CallBuffer{0, 0, nullptr};
  }
  if (is_void) return CallBuffer{0, 0, nullptr};
  return alloc_locked(f, fut.script.buffer.data(), fut.script.buffer.size());
}

void complete_void(uint64_t h, CallStatus* st) { complete_common(h, st, nullptr, true); }
CallBuffer complete_buffer(uint64_t h, CallStatus* st) { return complete_common(h, st, nullptr); }
template <class T>
T complete_scalar(uint64_t h, CallStatus* st) {
  uint64_t v = 0;
  complete_common(h, st, &v);
  return static_cast<T>(v);
}

// ---- method entries ------------------------------------------------------------------

uint64_t start_future(const char* method, std::initializer_list<CallBuffer> args) {
  FakeCore& f = fake();
  std::lock_guard<std::mutex> g(f.mu);
  --f.core_refs;  // the entry consumes the clone
  std::vector<Bytes>& got = f.received[method];
  for (CallBuffer b : args) got.push_back(consume(f, b));
  FakeFuture fut;
  if (!f.next.empty()) {
    fut.script = std::move(f.next.front());
    f.next.pop_front();
  }
  uint64_t h = f.next_future++;
  f.futures.emplace(h, std::move(fut));
  return h;
}

uint64_t m_vault_status(void*) { return start_future("vault_status", {}); }
uint64_t m_vault_unlock(void*, CallBuffer p) { return start_future("vault_unlock", {p}); }
uint64_t m_vault_lock(void*) { return start_future("vault_lock", {}); }
uint64_t m_sync_enabled(void*) { return start_future("sync_enabled", {}); }
uint64_t m_version_gc(void*, CallBuffer page, CallBuffer ids) { return start_future("version_gc", {page, ids}); }
uint64_t m_page_count(void*, CallBuffer db, CallBuffer rev) { return start_future("row_store_page_count", {db, rev}); }
uint64_t m_get_meta(void*, CallBuffer id) { return start_future("get_attachment_meta", {id}); }
uint64_t m_get_page_doc(void*, CallBuffer id) { return start_future("get_page_doc", {id}); }
uint64_t m_set_rev(void*, CallBuffer room, int64_t rev) {
  uint64_t h = start_future("set_applied_body_rev", {room});
  std::lock_guard<std::mutex> g(fake().mu);
  fake().received["set_applied_body_rev"].push_back(be32(static_cast<int32_t>(rev)));
  return h;
}
uint64_t m_upsert_page(void*, CallBuffer json) { return start_future("structure_upsert_page", {json}); }
uint64_t m_relay_page_key(void*, CallBuffer id) { return start_future("relay_page_key", {id}); }
uint64_t m_sync_start(void*, uint64_t observer) {
  uint64_t h = start_future("sync_start", {});
  std::lock_guard<std::mutex> g(fake().mu);
  fake().received["sync_start"].push_back(be32(static_cast<int32_t>(observer)));
  return h;
}
void m_cancel_query(void*, CallBuffer id, CallStatus* st) {
  FakeCore& f = fake();
  std::lock_guard<std::mutex> g(f.mu);
  --f.core_refs;
  f.received["row_store_cancel_query"].push_back(consume(f, id));
  if (!f.next.empty()) {
    FutureScript s = std::move(f.next.front());
    f.next.pop_front();
    if (s.code != 0) {
      st->code = s.code;
      st->error_buf = alloc_locked(f, s.error.data(), s.error.size());
    }
  }
}

class FakeSymbols final : public SymbolSource {
 public:
  FakeSymbols() {
    s_["ffi_morva_lib_buffer_from_bytes"] = reinterpret_cast<void*>(&from_bytes);
    s_["ffi_morva_lib_buffer_free"] = reinterpret_cast<void*>(&buffer_free);
    s_["ffi_morva_lib_contract_version"] = reinterpret_cast<void*>(&contract_version);
    s_["morva_lib_fn_init_callback_vtable_remoteupdateobserver"] = reinterpret_cast<void*>(&init_vtable);
    auto sums = checksum_fns(std::make_index_sequence<kInterfaceItemCount>());
    for (size_t i = 0; i < kInterfaceItemCount; ++i) s_[kInterfaceItems[i].export_name] = sums[i];
    const std::pair<const char*, void*> kinds[] = {
        {"void", reinterpret_cast<void*>(&complete_void)},
        {"buffer", reinterpret_cast<void*>(&complete_buffer)},
        {"i8", reinterpret_cast<void*>(&complete_scalar<int8_t>)},
        {"u32", reinterpret_cast<void*>(&complete_scalar<uint32_t>)},
        {"u64", reinterpret_cast<void*>(&complete_scalar<uint64_t>)},
        {"i64", reinterpret_cast<void*>(&complete_scalar<int64_t>)},
    };
    for (const auto& [suffix, complete] : kinds) {
      const std::string sfx = suffix;
      s_["ffi_morva_lib_future_poll_" + sfx] = reinterpret_cast<void*>(&poll);
      s_["ffi_morva_lib_future_cancel_" + sfx] = reinterpret_cast<void*>(&cancel);
      s_["ffi_morva_lib_future_free_" + sfx] = reinterpret_cast<void*>(&free_future);
      s_["ffi_morva_lib_future_complete_" + sfx] = complete;
    }
    s_[kConstructorExport] = reinterpret_cast<void*>(&construct);
    s_["morva_lib_fn_clone_morvacore"] = reinterpret_cast<void*>(&clone_core);
    s_["morva_lib_fn_free_morvacore"] = reinterpret_cast<void*>(&free_core);
    method("vault_status", &m_vault_status);
    method("vault_unlock", &m_vault_unlock);
    method("vault_lock", &m_vault_lock);
    method("sync_enabled", &m_sync_enabled);
    method("version_gc", &m_version_gc);
    method("row_store_page_count", &m_page_count);
    method("get_attachment_meta", &m_get_meta);
    method("get_page_doc", &m_get_page_doc);
    method("set_applied_body_rev", &m_set_rev);
    method("structure_upsert_page", &m_upsert_page);
    method("relay_page_key", &m_relay_page_key);
    method("sync_start", &m_sync_start);
    method("row_store_cancel_query", &m_cancel_query);
  }
  void* find(const char* name) override {
    auto it = s_.find(name);
    return it == s_.end() ? nullptr : it->second;
  }

 private:
  template <class F>
  void method(const std::string& name, F* fn) {
    s_["morva_lib_fn_method_morvacore_" + name] = reinterpret_cast<void*>(fn);
  }
  std::map<std::string, void*> s_;
};

}  // namespace

CallBuffer fake_buffer(const Bytes& bytes) {
  std::lock_guard<std::mutex> g(fake().mu);
  return alloc_locked(fake(), bytes.data(), bytes.size());
}

std::unique_ptr<SymbolSource> fake_symbols() { return std::make_unique<FakeSymbols>(); }

std::shared_ptr<CoreLibrary> fake_library() {
  auto lib = CoreLibrary::load(fake_symbols());
  if (!lib) std::abort();
  return *lib;
}

}  // namespace morva::app::bindings::testing
