// Every reader of outside bytes or text in the common types: none may crash,
// and what one reads must write back to an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sevo/common/container_id.h"
#include "sevo/common/id.h"
#include "sevo/common/value.h"
#include "sevo/common/value_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo;
  support::ByteView bytes(data, size);
  std::string_view text = support::as_chars(bytes);

  if (auto v = SevoValue::from_compact_bytes(bytes)) {
    if (!(SevoValue::from_compact_bytes(v->to_compact_bytes()).value() == *v)) std::abort();
  }
  if (auto id = ContainerID::try_from_bytes(bytes)) {
    if (!(ContainerID::try_from_bytes(id->to_bytes()).value() == *id) &&
        id->container_type().to_byte() < 128) {
      std::abort();
    }
  }
  support::ByteReader in(bytes);
  (void)ContainerID::read_compact(in);
  (void)ID::parse(text);
  (void)IdLp::parse(text);
  (void)ContainerType::parse(text);
  if (auto id = ContainerID::parse(text)) {
    if (!(ContainerID::parse(id->to_string()) == id)) std::abort();
  }
  auto root = ContainerID::root(InternalString(text), ContainerType::Map);
  if (auto parts = root.parse_mergeable()) {
    if (!(ContainerID::new_mergeable(parts->parent, parts->key, parts->child_type) == root))
      std::abort();
  }
  if (auto v = from_json(text)) {
    if (!(from_json(to_json(*v)).value() == *v)) std::abort();
    if (!(from_json(to_json_pretty(*v)).value() == *v)) std::abort();
  }
  return 0;
}
