#pragma once
// The application's side of the call interface, reduced to what the library
// tests need: load the core library named by MORVA_TEST_LIBRARY with dlopen,
// make and release buffers, drive futures, hold a core handle. Only the
// exported C functions are used.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ffi/morva_core.h"

namespace morva_test {

using Bytes = std::vector<uint8_t>;

class Library {
 public:
  Library() {
    handle_ = dlopen(MORVA_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) ADD_FAILURE() << dlerror();
  }
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F* fn(const std::string& name) {
    void* p = dlsym(handle_, name.c_str());
    if (p == nullptr) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F*>(p);
  }
  bool has(const std::string& name) { return dlsym(handle_, name.c_str()) != nullptr; }

 private:
  void* handle_ = nullptr;
};

inline Library& lib() {
  static Library* l = new Library();
  return *l;
}

inline CallStatus fresh() { return CallStatus{0, CallBuffer{0, 0, nullptr}}; }

inline CallBuffer buffer(const Bytes& bytes) {
  CallStatus st = fresh();
  auto from = lib().fn<CallBuffer(ForeignByteSlice, CallStatus*)>("ffi_morva_lib_buffer_from_bytes");
  CallBuffer b = from(ForeignByteSlice{static_cast<int32_t>(bytes.size()), bytes.data()}, &st);
  EXPECT_EQ(st.code, 0);
  return b;
}
inline CallBuffer buffer(const std::string& s) { return buffer(Bytes(s.begin(), s.end())); }

inline Bytes take(CallBuffer b) {
  Bytes out(b.data, b.data + b.length);
  CallStatus st = fresh();
  lib().fn<void(CallBuffer, CallStatus*)>("ffi_morva_lib_buffer_free")(b, &st);
  EXPECT_EQ(st.code, 0);
  return out;
}
inline std::string take_text(CallBuffer b) {
  Bytes bytes = take(b);
  return std::string(bytes.begin(), bytes.end());
}

inline Bytes be32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}
inline Bytes nested(const std::string& s) {
  Bytes b = be32(static_cast<int32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Drives one future to the end with a blocking wait between polls.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  int8_t heard = -1;
  static void continuation(uint64_t data, int8_t poll) {
    auto* w = reinterpret_cast<Waiter*>(data);
    std::lock_guard<std::mutex> g(w->mu);
    w->heard = poll;
    w->cv.notify_one();
  }
};

inline void drive(const std::string& suffix, uint64_t future) {
  auto poll = lib().fn<void(uint64_t, FutureContinuation, uint64_t)>("ffi_morva_lib_future_poll_" + suffix);
  Waiter w;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(w.mu);
      w.heard = -1;
    }
    poll(future, Waiter::continuation, reinterpret_cast<uint64_t>(&w));
    std::unique_lock<std::mutex> g(w.mu);
    w.cv.wait(g, [&] { return w.heard != -1; });
    if (w.heard == 0) return;
  }
}

template <class T>
T finish(const std::string& suffix, uint64_t future, CallStatus* st) {
  drive(suffix, future);
  T value = lib().fn<T(uint64_t, CallStatus*)>("ffi_morva_lib_future_complete_" + suffix)(future, st);
  lib().fn<void(uint64_t)>("ffi_morva_lib_future_free_" + suffix)(future);
  return value;
}
inline void finish_void(uint64_t future, CallStatus* st) {
  drive("void", future);
  lib().fn<void(uint64_t, CallStatus*)>("ffi_morva_lib_future_complete_void")(future, st);
  lib().fn<void(uint64_t)>("ffi_morva_lib_future_free_void")(future);
}

// The application's side of the core object.
class Core {
 public:
  explicit Core(const std::string& db_path = "/tmp/vault.sqlite3", const std::string& relay_url = {}) {
    CallStatus st = fresh();
    handle_ = lib().fn<void*(CallBuffer, CallBuffer, CallStatus*)>("morva_lib_fn_constructor_morvacore_new")(
        buffer(db_path), buffer(relay_url), &st);
    EXPECT_EQ(st.code, 0);
    EXPECT_NE(handle_, nullptr);
  }
  ~Core() {
    CallStatus st = fresh();
    lib().fn<void(void*, CallStatus*)>("morva_lib_fn_free_morvacore")(handle_, &st);
    EXPECT_EQ(st.code, 0);
  }
  void* clone() const { return lib().fn<void*(void*)>("morva_lib_fn_clone_morvacore")(handle_); }
  void* raw() const { return handle_; }
  template <class F>
  F* method(const std::string& name) const {
    return lib().fn<F>("morva_lib_fn_method_morvacore_" + name);
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace morva_test
