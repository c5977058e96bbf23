#pragma once
// Helpers shared by the tests of this folder.
#include <memory>
#include <string>

#include "sevo/containers/container_state.h"

namespace sevo::testing {

class FakeHandler : public ChildHandler {
 public:
  explicit FakeHandler(ContainerID id) : id_(std::move(id)) {}
  const ContainerID& id() const override { return id_; }

 private:
  ContainerID id_;
};

// A document stand-in: an arena, handlers that only name their container,
// and deep values that are the container's plain id.
class FakeDoc : public DocContext {
 public:
  const SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID& id) override {
    arena_.register_container(id);
    return std::make_shared<FakeHandler>(id);
  }
  SevoValue container_deep_value(ContainerIdx idx) override {
    return SevoValue("deep:" + arena_.get_container_id(idx)->to_string());
  }

 private:
  SharedArena arena_;
};

inline ApplyContext context(const std::shared_ptr<FakeDoc>& doc, DiffApplyMode mode) {
  return ApplyContext{doc, mode};
}

inline std::string hex(support::ByteView b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s.push_back(d[x >> 4]);
    s.push_back(d[x & 15]);
  }
  return s;
}

inline support::Bytes unhex(std::string_view h) {
  support::Bytes b;
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(v(h[i]) * 16 + v(h[i + 1])));
  return b;
}

}  // namespace sevo::testing
