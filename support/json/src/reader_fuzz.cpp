// Fuzz target for the text reader: any input must end in a value or an
// error, never a crash, a hang or unbounded memory. Exercises the document
// reader, a record with a tagged enum (held values) and re-writing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/json/document.h"
#include "support/json/record.h"

namespace {

namespace json = support::json;

struct Pair {
  std::string name;
  std::optional<uint32_t> count;
  std::vector<int64_t> values;
};
const json::Record<Pair>& json_descriptor(std::type_identity<Pair>) {
  static const json::Record<Pair> d(json::struct_name("Pair"), json::kLenient,
                                     {json::required<&Pair::name>("name"), json::optional<&Pair::count>("count"),
                                      json::defaulted<&Pair::values>("values")});
  return d;
}

struct Unit {};
using Tagged = std::variant<Pair, Unit>;
const json::TaggedEnum<Tagged>& json_descriptor(std::type_identity<Tagged>) {
  static const json::TaggedEnum<Tagged> d("Tagged", "type", {"pair", "unit"});
  return d;
}

using Loose = std::variant<Pair, std::vector<uint8_t>>;
const json::Untagged<Loose>& json_descriptor(std::type_identity<Loose>) {
  static const json::Untagged<Loose> d("Loose");
  return d;
}
using Named = std::variant<Unit, Pair, Tagged>;
const json::ExternalEnum<Named>& json_descriptor(std::type_identity<Named>) {
  static const json::ExternalEnum<Named> d("Named", {"unit", "pair", "tagged"});
  return d;
}
using Adjacent = std::variant<std::monostate, Pair, Loose>;
struct Holder {
  Adjacent adjacent;
  std::map<std::string, Named> named;
};
const json::Record<Holder>& json_descriptor(std::type_identity<Holder>) {
  static const json::Record<Holder> d(json::struct_name("Holder"), json::kStrict,
                                       {json::defaulted<&Holder::adjacent>("adjacent"),
                                        json::defaulted<&Holder::named>("named")});
  return d;
}

}  // namespace

template <>
struct support::json::DescriptorOf<Adjacent> {
  static const AdjacentEnum<Adjacent>& get() {
    static const AdjacentEnum<Adjacent> d("Adjacent", "k", "v", kLenient, {"none", "pair", "loose"});
    return d;
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto* dialect : {&json::kBodyProtocol, &json::kSyncRecords}) {
    auto doc = json::parse_document(text, *dialect);
    // Skipping checks a subset of what reading checks: whatever reads, skips.
    json::TextSource skipper(text, *dialect);
    const bool skipped = skipper.skip_value() && skipper.finish();
    if (doc && !skipped) __builtin_trap();
    if (doc) {
      // What was read writes back and reads again to the same tree.
      auto again = json::parse_document(json::to_text(*doc), *dialect);
      if (!again || *again != *doc) __builtin_trap();
      (void)json::read_document<Tagged>(*doc, *dialect);
      (void)json::read_document<Holder>(*doc, *dialect);
    }
    (void)json::read_text<Tagged>(text, *dialect);
    (void)json::read_text<std::vector<Pair>>(text, *dialect);
    (void)json::read_text<Holder>(text, *dialect);
  }
  return 0;
}
