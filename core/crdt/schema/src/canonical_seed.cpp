#include "morva/crdt/canonical_seed.h"

#include <charconv>

#include "morva/crdt/sevo_textkit_schema.h"
#include "support/json/json.h"

namespace morva::crdt::canonical_seed {

namespace json = support::json;
using Json = json::Document;
using support::fail;

namespace {

// Deep enough for a 256-level subtree inside the fixture wrapper (two JSON
// levels per node, a few around it, marks and attribute values below the
// deepest text), and still a fixed bound on what the reader will nest.
constexpr json::Dialect kCanonicalDialect{600, true, true, true};

error::Error seed_error(std::string detail) { return canonical_seed_error(detail); }

const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// JSON equality in which an integer never equals a fractional number.
bool same_value(const Json& a, const Json& b) {
  if (a.is_number_float() != b.is_number_float()) return false;
  if (a.type() != b.type() && !(a.is_number_integer() && b.is_number_integer())) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same_value(*ia, *ib)) return false;
    }
    return true;
  }
  return a == b;
}

bool same_marks(const std::vector<BodyProjectionV2Mark>& a, const std::vector<BodyProjectionV2Mark>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].attributes.size() != b[i].attributes.size()) return false;
    for (size_t k = 0; k < a[i].attributes.size(); ++k) {
      if (a[i].attributes[k].name != b[i].attributes[k].name ||
          !same_value(a[i].attributes[k].value, b[i].attributes[k].value)) {
        return false;
      }
    }
  }
  return true;
}

// An optional sign, digits, in range, and written back byte for byte.
std::optional<int64_t> canonical_integer(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t v = 0;
  std::string_view parse = s.front() == '+' ? s.substr(1) : s;
  auto [end, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), v);
  if (ec != std::errc() || end != parse.data() + parse.size()) return std::nullopt;
  if (std::to_string(v) != s) return std::nullopt;
  return v;
}

Json typed_attribute(std::string_view kind, const std::string& name, const Json& value) {
  if (!value.is_string()) return value;
  auto schema = sevo_textkit_schema::node_schema(kind);
  if (!schema) return value;
  auto attr = schema->get().attributes.find(name);
  if (attr == schema->get().attributes.end()) return value;
  const Json& def = attr->second.default_value;
  const std::string& text = value.get_ref<const std::string&>();
  if (def.is_boolean()) {
    if (text == "true") return true;
    if (text == "false") return false;
  } else if (def.is_number()) {
    if (auto v = canonical_integer(text)) return *v;
  }
  return value;
}

}  // namespace

error::Error canonical_seed_error(std::string_view detail) {
  // A malformed dump is a reading failure, so it is reported as one and not
  // as an encryption error, which would send the user looking for a key
  // problem. Both cases reach the application as the same Other error.
  return error::Error::serialization("canonical seed: " + std::string(detail));
}

SeedResult<std::vector<BodyStructuralTextRun>> canonical_text_runs(const Json& node) {
  std::vector<BodyStructuralTextRun> runs;
  const Json* deltas = member(node, "textDeltas");
  if (deltas == nullptr) return runs;
  if (!deltas->is_array()) return fail(seed_error("canonical textDeltas is not an array"));
  for (size_t i = 0; i < deltas->size(); ++i) {
    const Json& delta = (*deltas)[i];
    const Json* insert = member(delta, "insert");
    if (insert == nullptr || !insert->is_string()) {
      return fail(seed_error("structural text contains an unsupported inline embed"));
    }
    const std::string& text = insert->get_ref<const std::string&>();
    if (text.empty()) continue;
    std::vector<BodyProjectionV2Mark> marks;
    if (const Json* m = member(delta, "marks")) {
      if (!m->is_object()) {
        return fail(seed_error("structural text run " + std::to_string(i) + " marks is not an object"));
      }
      for (auto it = m->begin(); it != m->end(); ++it) {
        if (!it->is_object()) {
          return fail(seed_error("structural text run " + std::to_string(i) + " mark " + it.key() +
                                 " is not a canonical attribute map"));
        }
        BodyProjectionV2Mark mark{it.key(), {}};
        for (auto a = it->begin(); a != it->end(); ++a) mark.attributes.push_back({a.key(), *a});
        marks.push_back(std::move(mark));
      }
    }
    if (!runs.empty() && same_marks(runs.back().marks, marks)) {
      runs.back().text += text;
    } else {
      runs.push_back({text, std::move(marks)});
    }
  }
  return runs;
}

SeedResult<BodyStructuralNodeSnapshot> canonical_node_to_structural(const Json& node, uint32_t depth,
                                                                    uint32_t& counter) {
  if (depth > kMaxStructuralDepth) {
    return fail(seed_error("structural subtree exceeds depth " + std::to_string(kMaxStructuralDepth)));
  }
  if (counter == UINT32_MAX) return fail(seed_error("structural subtree node count overflow"));
  if (counter++ >= kMaxStructuralNodes) {
    return fail(seed_error("structural subtree exceeds " + std::to_string(kMaxStructuralNodes) + " nodes"));
  }
  const Json* name = member(node, "name");
  if (name == nullptr || !name->is_string()) return fail(seed_error("canonical node has no name"));
  const std::string& kind = name->get_ref<const std::string&>();

  std::vector<BodyProjectionV2Attribute> attributes;
  if (const Json* attrs = member(node, "attrs")) {
    if (!attrs->is_object()) return fail(seed_error("canonical node attrs is not an object"));
    for (auto it = attrs->begin(); it != attrs->end(); ++it) {
      if (it->is_object() && it->contains("$yjsShared")) {
        return fail(seed_error("cannot snapshot shared XML attribute " + it.key() + " exactly"));
      }
      attributes.push_back({it.key(), *it});
    }
  }

  if (kind == "#text") {
    const Json* children = member(node, "children");
    if (children != nullptr && children->is_array() && !children->empty()) {
      return fail(seed_error("canonical text node must not carry children"));
    }
    auto runs = canonical_text_runs(node);
    if (!runs) return fail(runs.error());
    return BodyStructuralNodeSnapshot{node_snapshot::Text{std::move(attributes), std::move(*runs)}};
  }

  const Json* deltas = member(node, "textDeltas");
  if (deltas != nullptr && deltas->is_array() && !deltas->empty()) {
    return fail(seed_error("canonical element `" + kind + "` must not carry text deltas"));
  }
  for (auto& a : attributes) a.value = typed_attribute(kind, a.name, a.value);
  node_snapshot::Element out{kind, std::move(attributes), {}};
  if (const Json* children = member(node, "children")) {
    if (!children->is_array()) return fail(seed_error("canonical node `" + kind + "` children is not an array"));
    for (const Json& child : *children) {
      auto converted = canonical_node_to_structural(child, depth + 1, counter);
      if (!converted) return fail(converted.error());
      out.children.push_back(std::move(*converted));
    }
  }
  return BodyStructuralNodeSnapshot{std::move(out)};
}

SeedResult<std::vector<BodyStructuralSubtreeSnapshot>> root_subtrees_from_canonical_json(std::string_view text) {
  auto parsed = json::parse_document(text, kCanonicalDialect);
  if (!parsed) return fail(seed_error("input is not JSON: " + parsed.error().text()));
  const Json* dump = &*parsed;
  if (const Json* inner = member(*parsed, "canonical")) dump = inner;

  const Json* version = member(*dump, "formatVersion");
  if (version == nullptr || !version->is_number_unsigned()) {
    return fail(seed_error("canonical dump has no formatVersion"));
  }
  if (version->get<uint64_t>() != 1) {
    return fail(seed_error("canonical dump format version " + std::to_string(version->get<uint64_t>()) +
                           " is not 1"));
  }
  const Json* fragment = member(*dump, "fragment");
  if (fragment == nullptr) return fail(seed_error("canonical dump has no fragment"));
  const Json* fname = member(*fragment, "name");
  std::string shown = fname != nullptr && fname->is_string() ? fname->get<std::string>() : std::string();
  if (fname == nullptr || !fname->is_string() || shown != "default") {
    return fail(seed_error("canonical fragment is `" + shown + "`, expected `default`"));
  }
  std::vector<BodyStructuralSubtreeSnapshot> out;
  const Json* children = member(*fragment, "children");
  if (children == nullptr) return out;
  if (!children->is_array()) return fail(seed_error("canonical fragment children is not an array"));
  for (const Json& child : *children) {
    uint32_t counter = 0;
    auto root = canonical_node_to_structural(child, 1, counter);
    if (!root) return fail(root.error());
    out.push_back({1, 1, std::string(sevo_textkit_schema::kSchemaDigest), std::move(*root)});
  }
  return out;
}

SeedResult<std::string> stress_canonical_json(uint32_t blocks, uint32_t length) {
  if (blocks == 0 || blocks > kMaxStressBlocks) {
    return fail(seed_error("stress block count must be between 1 and " + std::to_string(kMaxStressBlocks)));
  }
  if (length == 0 || length > kMaxStressBlockLength) {
    return fail(seed_error("stress block length must be between 1 and " + std::to_string(kMaxStressBlockLength)));
  }
  // Written straight in its one compact, key-sorted form: at the bounds the
  // text is about 400 MB, so no value tree is built beside it.
  json::Writer w;
  w.begin_object();
  w.key("formatVersion");
  w.u64(1);
  w.key("fragment");
  w.begin_object();
  w.key("children");
  w.begin_array();
  std::string text;
  for (uint32_t i = 0; i < blocks; ++i) {
    std::string number = std::to_string(i);
    std::string line = "Block " + std::string(5 - number.size(), '0') + number +
                       " - Morva performance fixture. The quick brown fox jumps over the lazy dog. ";
    text.clear();
    while (text.size() < length) text += line;
    text.resize(length);
    w.begin_object();
    w.key("children");
    w.begin_array();
    w.begin_object();
    w.key("name");
    w.string("#text");
    w.key("textDeltas");
    w.begin_array();
    w.begin_object();
    w.key("insert");
    w.string(text);
    w.end_object();
    w.end_array();
    w.end_object();
    w.end_array();
    w.key("name");
    w.string("paragraph");
    w.end_object();
  }
  w.end_array();
  w.key("name");
  w.string("default");
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace morva::crdt::canonical_seed
