// The body model: errors, block ids, attribute checks, the field readers and
// validation with the block index it builds.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "body_internal.h"
#include "sevo/common/value_json.h"

namespace sevo_body {

namespace {
std::string bq(std::string_view s) { return "`" + std::string(s) + "`"; }
}  // namespace

SevoBodyError SevoBodyError::engine(const sevo::SevoError& e) { return {Kind::Engine, e.message()}; }
SevoBodyError SevoBodyError::encode(const sevo::SevoEncodeError& e) { return {Kind::Encode, e.message()}; }
SevoBodyError SevoBodyError::invalid_block_id(std::string_view text) {
  return {Kind::InvalidBlockId, "invalid block UUID " + bq(text)};
}
SevoBodyError SevoBodyError::block_not_found(std::string_view id) {
  return {Kind::BlockNotFound, "block " + bq(id) + " does not exist"};
}
SevoBodyError SevoBodyError::block_already_exists(std::string_view id) {
  return {Kind::BlockAlreadyExists, "block " + bq(id) + " already exists"};
}
SevoBodyError SevoBodyError::empty_deletion() {
  return {Kind::EmptyDeletion, "block deletion requires at least one target"};
}
SevoBodyError SevoBodyError::duplicate_deletion_target(std::string_view id) {
  // The missing closing backtick is the established text.
  return {Kind::DuplicateDeletionTarget, "block deletion contains duplicate target `" + std::string(id)};
}
SevoBodyError SevoBodyError::non_contiguous_deletion() {
  return {Kind::NonContiguousDeletion, "block deletion targets must be contiguous siblings in document order"};
}
SevoBodyError SevoBodyError::invalid_sibling_index(size_t index, size_t maximum) {
  return {Kind::InvalidSiblingIndex,
          "invalid sibling index " + std::to_string(index) + "; maximum is " + std::to_string(maximum)};
}
SevoBodyError SevoBodyError::invalid_utf16_range(std::string_view id, size_t start, size_t end, size_t len) {
  return {Kind::InvalidUtf16Range, "invalid UTF-16 range " + std::to_string(start) + ".." + std::to_string(end) +
                                       " for block " + bq(id) + " with UTF-16 length " + std::to_string(len)};
}
SevoBodyError SevoBodyError::non_adjacent_paragraphs(std::string_view first, std::string_view second) {
  return {Kind::NonAdjacentParagraphs,
          "paragraphs " + bq(first) + " and " + bq(second) + " must be adjacent siblings in that order"};
}
SevoBodyError SevoBodyError::invalid_move(std::string_view text) {
  return {Kind::InvalidMove, "invalid block move: " + std::string(text)};
}
SevoBodyError SevoBodyError::invalid_attribute(std::string_view text) {
  return {Kind::InvalidAttribute, "invalid block attribute: " + std::string(text)};
}
SevoBodyError SevoBodyError::invalid_schema(std::string_view text) {
  return {Kind::InvalidSchema, "invalid Sevo body schema: " + std::string(text)};
}

// ---- block ids ----

BlockId::BlockId() : text_(support::Uuid::v7().to_string()) {}

BodyResult<BlockId> BlockId::parse(std::string_view text) {
  std::string_view s = text;
  constexpr std::string_view kUrn = "urn:uuid:";
  if (s.size() > kUrn.size()) {
    std::string prefix(s.substr(0, kUrn.size()));
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    if (prefix == kUrn) s.remove_prefix(kUrn.size());
  }
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  std::string hyphenated;
  if (s.size() == 32) {
    hyphenated.reserve(36);
    for (size_t i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) hyphenated.push_back('-');
      if (s[i] == '-') return support::fail(SevoBodyError::invalid_block_id(text));
      hyphenated.push_back(s[i]);
    }
    s = hyphenated;
  }
  auto uuid = support::Uuid::parse(s);
  if (!uuid) return support::fail(SevoBodyError::invalid_block_id(text));
  return BlockId(Raw{}, uuid->to_string());
}

// ---- attributes ----

BodyResult<void> check_block_attrs(const BlockAttrs& attrs) {
  for (const auto& [key, value] : attrs) {
    if (key.empty() || key.size() > 128 || key.find('\0') != std::string::npos)
      return support::fail(
          SevoBodyError::invalid_attribute("key " + bq(key) + " must contain 1..=128 bytes and no NUL"));
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d))
      return support::fail(SevoBodyError::invalid_attribute(bq(key) + " must be a finite number"));
  }
  return {};
}

namespace detail {

namespace {

const char* kind_name(sevo::SevoValue::Kind k) {
  using K = sevo::SevoValue::Kind;
  switch (k) {
    case K::Null: return "Null";
    case K::Bool: return "Bool";
    case K::Double: return "Double";
    case K::I64: return "I64";
    case K::Binary: return "Binary";
    case K::String: return "String";
    case K::List: return "List";
    case K::Map: return "Map";
    case K::Container: return "Container";
  }
  return "Unknown";
}

// A stable rendering that names the kind: I64(2), String("1"), Container(…).
std::string render(const sevo::SevoValue& v) {
  if (const auto* id = v.as_container()) return std::string("Container(") + id->to_string() + ")";
  return std::string(kind_name(v.kind())) + "(" + sevo::to_json(v) + ")";
}

std::string render(const sevo::ValueOrHandler& item) {
  if (const sevo::Handler* h = sevo::as_handler(item)) return "Container(" + h->id().to_string() + ")";
  if (const sevo::SevoValue* v = item.value()) return render(*v);
  return "Null";
}

}  // namespace

TreeHandler body_tree(const sevo::SevoDoc& doc) {
  // A root of a fixed, valid name and kind is always there.
  return *doc.get_tree(kTreeRoot);
}

BodyResult<MapHandler> meta_of(const TreeHandler& tree, TreeID node) {
  auto meta = tree.get_meta(node);
  if (!meta) return support::fail(SevoBodyError::engine(meta.error()));
  return *meta;
}

BodyResult<BlockId> read_block_id(const MapHandler& meta) {
  auto item = meta.get_("block_id");
  if (!item) return support::fail(SevoBodyError::invalid_schema("missing `block_id`"));
  const sevo::SevoValue* v = item->value();
  const sevo::SevoStringValue* s = v ? v->as_string() : nullptr;
  if (!s) return support::fail(SevoBodyError::invalid_schema("`block_id` must be a UUID string, found " + render(*item)));
  return BlockId::parse(s->get());
}

BodyResult<BlockKind> read_block_kind(const MapHandler& meta) {
  auto item = meta.get_("kind");
  if (!item) return support::fail(SevoBodyError::invalid_schema("missing `kind`"));
  const sevo::SevoValue* v = item->value();
  const sevo::SevoStringValue* s = v ? v->as_string() : nullptr;
  if (!s) return support::fail(SevoBodyError::invalid_schema("`kind` must be a string, found " + render(*item)));
  if (s->get() != "paragraph")
    return support::fail(SevoBodyError::invalid_schema("unsupported block kind " + bq(s->get())));
  return BlockKind::Paragraph;
}

BodyResult<TextHandler> read_text_container(const MapHandler& meta) {
  auto item = meta.get_("text");
  if (!item) return support::fail(SevoBodyError::invalid_schema("missing `text`"));
  const sevo::Handler* h = sevo::as_handler(*item);
  const TextHandler* t = h ? h->as<TextHandler>() : nullptr;
  if (!t) return support::fail(SevoBodyError::invalid_schema("`text` must be a SevoText, found " + render(*item)));
  return *t;
}

BodyResult<MapHandler> read_attrs_container(const MapHandler& meta) {
  auto item = meta.get_("attrs");
  if (!item) return support::fail(SevoBodyError::invalid_schema("missing `attrs`"));
  const sevo::Handler* h = sevo::as_handler(*item);
  const MapHandler* m = h ? h->as<MapHandler>() : nullptr;
  if (!m) return support::fail(SevoBodyError::invalid_schema("`attrs` must be a SevoMap, found " + render(*item)));
  return *m;
}

BodyResult<BlockAttrs> read_block_attrs(const MapHandler& attrs) {
  std::vector<std::string> keys;
  for (const auto& k : attrs.keys()) keys.emplace_back(k.as_str());
  std::sort(keys.begin(), keys.end());
  BlockAttrs out;
  for (const auto& key : keys) {
    auto item = attrs.get_(key);
    if (!item) continue;
    if (sevo::as_handler(*item))
      return support::fail(
          SevoBodyError::invalid_schema("attribute " + bq(key) + " must be scalar, found " + render(*item)));
    const sevo::SevoValue& v = *item->value();
    using K = sevo::SevoValue::Kind;
    switch (v.kind()) {
      case K::Null: out.emplace(key, std::monostate{}); break;
      case K::Bool: out.emplace(key, *v.as_bool()); break;
      case K::Double: out.emplace(key, *v.as_double()); break;
      case K::I64: out.emplace(key, *v.as_i64()); break;
      case K::String: out.emplace(key, v.as_string()->get()); break;
      default:
        return support::fail(
            SevoBodyError::invalid_schema("block attributes must be scalar values, found " + render(v)));
    }
  }
  return out;
}

TreeParentId parent_ref(const std::optional<TreeID>& node) {
  return node ? TreeParentId::node(*node) : TreeParentId::root();
}

std::vector<TreeID> children_of(const TreeHandler& tree, const TreeParentId& parent) {
  auto c = tree.children(parent);
  return c ? std::move(*c) : std::vector<TreeID>{};
}

// Recursion is bounded: bodies deeper than kMaxBlockDepth are never opened.
BodyResult<BlockSnapshot> snapshot_node(const TreeHandler& tree, TreeID node) {
  SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
  std::vector<BlockSnapshot> children;
  for (TreeID child : children_of(tree, TreeParentId::node(node))) {
    SUPPORT_TRY_ASSIGN(BlockSnapshot c, snapshot_node(tree, child));
    children.push_back(std::move(c));
  }
  SUPPORT_TRY_ASSIGN(BlockId id, read_block_id(meta));
  SUPPORT_TRY_ASSIGN(BlockKind kind, read_block_kind(meta));
  SUPPORT_TRY_ASSIGN(TextHandler text, read_text_container(meta));
  SUPPORT_TRY_ASSIGN(MapHandler attrs_map, read_attrs_container(meta));
  SUPPORT_TRY_ASSIGN(BlockAttrs attrs, read_block_attrs(attrs_map));
  return BlockSnapshot{std::move(id), kind, text.to_string(), std::move(attrs), std::move(children)};
}

BodyResult<bool> is_deleted(const TreeHandler& tree, TreeID node) {
  TreeID cur = node;
  // Live chains are at most kMaxBlockDepth long; a longer walk is left to
  // the engine's own answer.
  for (size_t steps = 0; steps <= kMaxBlockDepth + 1; ++steps) {
    auto parent = tree.get_node_parent(cur);
    if (!parent || parent->kind() == TreeParentId::Kind::kUnexist) break;
    if (parent->kind() == TreeParentId::Kind::kRoot) return false;
    if (parent->kind() == TreeParentId::Kind::kDeleted) return true;
    cur = parent->id();
  }
  auto r = tree.is_node_deleted(node);
  if (!r) return support::fail(SevoBodyError::engine(r.error()));
  return *r;
}

std::optional<Position> node_position(const TreeHandler& tree, TreeID node) {
  auto deleted = is_deleted(tree, node);
  if (!deleted || *deleted) return std::nullopt;
  auto parent = tree.get_node_parent(node);
  if (!parent) return std::nullopt;
  std::optional<TreeID> p;
  if (parent->kind() == TreeParentId::Kind::kNode) p = parent->id();
  else if (parent->kind() != TreeParentId::Kind::kRoot) return std::nullopt;
  auto siblings = children_of(tree, *parent);
  auto it = std::find(siblings.begin(), siblings.end(), node);
  if (it == siblings.end()) return std::nullopt;
  return Position{p, static_cast<size_t>(it - siblings.begin())};
}

std::optional<size_t> node_depth(const TreeHandler& tree, TreeID node) {
  size_t depth = 1;
  TreeID cur = node;
  // Parent links may loop only in a broken state; the bound ends the walk.
  for (size_t steps = 0; steps <= kMaxBlockDepth + 1; ++steps) {
    auto parent = tree.get_node_parent(cur);
    if (!parent) return std::nullopt;
    if (parent->kind() == TreeParentId::Kind::kRoot) return depth;
    if (parent->kind() != TreeParentId::Kind::kNode) return std::nullopt;
    cur = parent->id();
    ++depth;
  }
  return depth;
}

size_t subtree_height(const TreeHandler& tree, TreeID node) {
  size_t best = 0;
  std::vector<std::pair<TreeID, size_t>> stack{{node, 1}};
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    best = std::max(best, level);
    if (level > kMaxBlockDepth) continue;
    for (TreeID c : children_of(tree, TreeParentId::node(n))) stack.emplace_back(c, level + 1);
  }
  return best;
}

size_t snapshot_height(const BlockSnapshot& block) {
  size_t best = 0;
  std::vector<std::pair<const BlockSnapshot*, size_t>> stack{{&block, 1}};
  while (!stack.empty()) {
    auto [b, level] = stack.back();
    stack.pop_back();
    best = std::max(best, level);
    for (const auto& c : b->children) stack.emplace_back(&c, level + 1);
  }
  return best;
}

sevo::SevoValue to_engine_value(const BlockAttrValue& value) {
  return std::visit(
      [](const auto& v) -> sevo::SevoValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return sevo::SevoValue();
        else return sevo::SevoValue(v);
      },
      value);
}

BodyResult<void> collect_subtree_ids(const TreeHandler& tree, TreeID node, std::vector<BlockId>& out) {
  std::vector<TreeID> stack{node};
  while (!stack.empty()) {
    TreeID n = stack.back();
    stack.pop_back();
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, n));
    SUPPORT_TRY_ASSIGN(BlockId id, read_block_id(meta));
    out.push_back(std::move(id));
    auto children = children_of(tree, TreeParentId::node(n));
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return {};
}

}  // namespace detail

// ---- validation ----

namespace detail {

BodyResult<Scan> scan_body(const sevo::SevoDoc& doc, bool allow_duplicates) {
  auto meta_root = *doc.get_map(kMetaRoot);
  auto version = meta_root.get_("schema_version");
  if (!version) return support::fail(SevoBodyError::invalid_schema("missing schema version"));
  const sevo::SevoValue* v = version->value();
  if (!v || !v->as_i64() || *v->as_i64() != kBodySchemaVersion)
    return support::fail(SevoBodyError::invalid_schema("expected schema version 1, found " + render(*version)));

  TreeHandler tree = body_tree(doc);
  Scan scan;
  auto nodes = tree.nodes();
  std::sort(nodes.begin(), nodes.end());  // the same first error on every replica
  scan.index.reserve(nodes.size());
  for (TreeID node : nodes) {
    SUPPORT_TRY_ASSIGN(bool deleted, is_deleted(tree, node));
    if (deleted) continue;
    SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, node));
    SUPPORT_TRY_ASSIGN(BlockId id, read_block_id(meta));
    auto [it, inserted] = scan.index.emplace(id.str(), node);
    if (!inserted) {
      if (!allow_duplicates) return support::fail(SevoBodyError::block_already_exists(id.str()));
      auto& list = scan.duplicates[id.str()];
      if (list.empty()) list.push_back(it->second);
      list.push_back(node);
    }
    SUPPORT_TRY(read_block_kind(meta));
    SUPPORT_TRY(read_text_container(meta));
    SUPPORT_TRY_ASSIGN(MapHandler attrs, read_attrs_container(meta));
    SUPPORT_TRY(read_block_attrs(attrs));
    auto depth = node_depth(tree, node);
    if (!depth) return support::fail(SevoBodyError::invalid_schema("block " + bq(id.str()) + " is unreachable"));
    if (*depth > kMaxBlockDepth)
      return support::fail(SevoBodyError::invalid_schema("blocks nest deeper than " +
                                                         std::to_string(kMaxBlockDepth) + " levels"));
  }
  return scan;
}

}  // namespace detail

using namespace detail;

BodyResult<void> SevoBody::validate() const {
  SUPPORT_TRY_ASSIGN(Scan scan, scan_body(doc_, false));
  std::unique_lock lock(index_->mutex);
  index_->map = std::move(scan.index);
  return {};
}

// ---- construction ----

SevoBody::SevoBody(sevo::SevoDoc doc) : doc_(std::move(doc)), index_(std::make_shared<Index>()) {}

SevoBody::SevoBody() : SevoBody(sevo::SevoDoc()) { init_document(); }

void SevoBody::init_document() const {
  auto meta = *doc_.get_map(kMetaRoot);
  // A fresh document in auto-commit mode accepts these writes.
  (void)meta.insert("schema_version", sevo::SevoValue(kBodySchemaVersion));
  body_tree(doc_).enable_fractional_index(0);
  doc_.commit();
}

BodyResult<SevoBody> SevoBody::from_document(sevo::SevoDoc doc) {
  SevoBody body(std::move(doc));
  body_tree(body.doc_).enable_fractional_index(0);
  SUPPORT_TRY(body.validate());
  return body;
}

BodyResult<SevoBody> SevoBody::from_snapshot(support::ByteView bytes) {
  auto doc = sevo::SevoDoc::from_snapshot(bytes);
  if (!doc) return support::fail(SevoBodyError::engine(doc.error()));
  return from_document(std::move(*doc));
}

SevoBody SevoBody::new_disposable_replica() { return SevoBody(); }

BodyResult<sevo::TreeID> SevoBody::node_for_block(const BlockId& id) const {
  std::shared_lock lock(index_->mutex);
  auto it = index_->map.find(id.str());
  if (it == index_->map.end()) return support::fail(SevoBodyError::block_not_found(id.str()));
  return it->second;
}

}  // namespace sevo_body
