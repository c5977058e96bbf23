#include "sevo/handlers/handler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace sevo {
namespace {

// The item form of a child handler inside container values and events.
class HandlerRef final : public ChildHandler {
 public:
  explicit HandlerRef(Handler handler) : handler_(std::move(handler)), id_(handler_.id()) {}
  const ContainerID& id() const override { return id_; }
  const Handler& handler() const { return handler_; }

 private:
  Handler handler_;
  ContainerID id_;
};

constexpr std::string_view kContainerAsValue =
    "Cannot use a SevoValue::Container as a regular value. To create a child container, use "
    "insert_container/set_container, or ensure_mergeable_* on maps for mergeable children";

}  // namespace

std::shared_ptr<DocInner> new_doc_inner(PeerID peer) {
  return DocInner::create(peer, [](const std::shared_ptr<DocInner>& doc, const ContainerID& id) {
    return std::make_shared<HandlerRef>(Handler::new_attached(id, doc));
  });
}

ContainerID detached_placeholder_id(ContainerType kind) {
  return ContainerID::normal(std::numeric_limits<PeerID>::max(), 0, kind);
}

// ---- BasicHandler ----

BasicHandler::BasicHandler(ContainerID id, std::shared_ptr<DocInner> doc)
    : id_(std::move(id)), doc_(std::move(doc)), idx_(doc_->arena().register_container(id_)) {}

SevoValue BasicHandler::get_value() const {
  auto value = doc_->with_state([&](DocState& state) { return state.store().get_value(idx_); });
  if (value) return *value;
  if (id_.container_type().is_unknown()) return SevoValue();
  return id_.container_type().default_value();
}

SevoValue BasicHandler::get_deep_value() const {
  return doc_->with_state([&](DocState& state) { return state.get_container_deep_value(idx_); });
}

std::optional<Handler> BasicHandler::parent() const {
  // A container this document never created has no known parent.
  auto parent = doc_->arena().try_get_parent(idx_);
  if (!parent || !*parent) return std::nullopt;
  return Handler::new_attached(*doc_->arena().get_container_id(**parent), doc_);
}

namespace {

SevoValue deep_value_with_ids(DocState& state, const ContainerID& id, size_t depth) {
  ContainerIdx idx = state.arena().register_container(id);
  SevoValue shallow = state.store().get_value(idx).value_or(
      id.container_type().is_unknown() ? SevoValue() : id.container_type().default_value());
  // Children are followed only to the depth values may have at all.
  auto expand = [&](const SevoValue& v) {
    const ContainerID* child = v.as_container();
    if (!child || depth >= kMaxValueDepth) return v;
    return deep_value_with_ids(state, *child, depth + 1);
  };
  if (const auto* list = shallow.as_list()) {
    std::vector<SevoValue> out;
    for (const SevoValue& v : list->get()) out.push_back(expand(v));
    shallow = SevoValue(std::move(out));
  } else if (const auto* map = shallow.as_map()) {
    ValueMap out;
    for (const auto& [k, v] : map->get()) out.emplace(k, expand(v));
    shallow = SevoValue(std::move(out));
  }
  ValueMap node;
  node.emplace("cid", SevoValue("idx:" + idx.to_string() + ", id:" + id.to_string()));
  node.emplace("value", std::move(shallow));
  return SevoValue(std::move(node));
}

}  // namespace

SevoValue BasicHandler::get_deep_value_with_id() const {
  return doc_->with_state([&](DocState& state) { return deep_value_with_ids(state, id_, 0); });
}

bool BasicHandler::is_deleted() const {
  return doc_->with_state([&](DocState& state) { return state.is_container_deleted(idx_); });
}

bool BasicHandler::is_state_decoded() const {
  return doc_->with_state([&](DocState& state) {
    ContainerWrapper* w = state.store().inner().slot(idx_);
    return w != nullptr && w->is_decoded();
  });
}

// ---- items ----

ValueOrHandler value_or_handler(const Handler& handler) {
  return ValueOrHandler(std::shared_ptr<const ChildHandler>(std::make_shared<HandlerRef>(handler)));
}

const Handler* as_handler(const ValueOrHandler& item) {
  const auto* ref = dynamic_cast<const HandlerRef*>(item.handler());
  return ref ? &ref->handler() : nullptr;
}

ValueOrHandler value_to_value_or_handler(const std::shared_ptr<DocInner>& doc, SevoValue value) {
  if (const ContainerID* id = value.as_container()) return value_or_handler(Handler::new_attached(*id, doc));
  return ValueOrHandler(std::move(value));
}

SevoValue to_deep_value(const ValueOrHandler& item) {
  if (const Handler* h = as_handler(item)) return h->get_deep_value();
  return item.to_value();
}

support::Result<void, SevoError> ensure_no_regular_container_value(const SevoValue& value) {
  auto kind = value.kind();
  if (kind != SevoValue::Kind::Container && kind != SevoValue::Kind::List && kind != SevoValue::Kind::Map) return {};
  std::vector<const SevoValue*> stack{&value};
  while (!stack.empty()) {
    const SevoValue* v = stack.back();
    stack.pop_back();
    if (v->is_container()) return support::fail(SevoError::arg_err(std::string(kContainerAsValue)));
    if (const auto* list = v->as_list()) {
      for (const SevoValue& item : list->get()) stack.push_back(&item);
    } else if (const auto* map = v->as_map()) {
      for (const auto& [k, item] : map->get()) stack.push_back(&item);
    }
  }
  return {};
}

SevoError out_of_bound(size_t pos, size_t len, SourceLocation where) {
  return SevoError::out_of_bound(pos, len,
                                 "Position: " + std::string(where.file) + ":" + std::to_string(where.line) + ":" +
                                     std::to_string(where.column));
}

// ---- Handler ----

Handler Handler::new_attached(const ContainerID& id, std::shared_ptr<DocInner> doc) {
  BasicHandler basic(id, std::move(doc));
  switch (id.container_type().kind()) {
    case ContainerType::Kind::Text:
      return TextHandler(std::move(basic));
    case ContainerType::Kind::Map:
      return MapHandler(std::move(basic));
    case ContainerType::Kind::List:
      return ListHandler(std::move(basic));
    case ContainerType::Kind::MovableList:
      return MovableListHandler(std::move(basic));
    case ContainerType::Kind::Tree:
      return TreeHandler(std::move(basic));
    case ContainerType::Kind::Counter:
      return CounterHandler(std::move(basic));
    case ContainerType::Kind::Unknown:
      break;
  }
  return UnknownHandler(std::move(basic));
}

support::Result<Handler, SevoError> Handler::new_detached(ContainerType kind) {
  switch (kind.kind()) {
    case ContainerType::Kind::Text:
      return Handler(TextHandler::new_detached());
    case ContainerType::Kind::Map:
      return Handler(MapHandler::new_detached());
    case ContainerType::Kind::List:
      return Handler(ListHandler::new_detached());
    case ContainerType::Kind::MovableList:
      return Handler(MovableListHandler::new_detached());
    case ContainerType::Kind::Tree:
      return Handler(TreeHandler::new_detached());
    case ContainerType::Kind::Counter:
      return Handler(CounterHandler::new_detached());
    case ContainerType::Kind::Unknown:
      break;
  }
  return support::fail(SevoError::arg_err("A container of an unknown kind has no detached form"));
}

ContainerID Handler::id() const {
  return std::visit([](const auto& h) { return ContainerID(h.id()); }, v_);
}

ContainerType Handler::c_type() const { return id().container_type(); }

std::shared_ptr<DocInner> Handler::doc() const {
  return std::visit(
      [](const auto& h) -> std::shared_ptr<DocInner> {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return h.basic().doc();
        } else {
          return h.doc();
        }
      },
      v_);
}

bool Handler::is_attached() const {
  return std::visit(
      [](const auto& h) {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return true;
        } else {
          return h.is_attached();
        }
      },
      v_);
}

bool Handler::is_deleted() const {
  return std::visit([](const auto& h) { return h.is_deleted(); }, v_);
}

support::Result<void, SevoError> Handler::clear() const {
  return std::visit(
      [](const auto& h) -> support::Result<void, SevoError> {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return {};
        } else {
          return h.clear();
        }
      },
      v_);
}

SevoValue Handler::get_value() const {
  return std::visit(
      [](const auto& h) -> SevoValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return SevoValue();
        } else {
          return h.get_value();
        }
      },
      v_);
}

SevoValue Handler::get_deep_value() const {
  return std::visit(
      [](const auto& h) -> SevoValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return SevoValue();
        } else {
          return h.get_deep_value();
        }
      },
      v_);
}

support::Result<Handler, SevoError> Handler::attach(Transaction& txn, const BasicHandler& parent,
                                                    const ContainerID& new_id) const {
  return std::visit(
      [&](const auto& h) -> support::Result<Handler, SevoError> {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          // Nothing of an unknown kind can be copied: the new container
          // stays empty.
          (void)txn;
          return Handler(UnknownHandler(BasicHandler(new_id, h.basic().doc())));
        } else {
          auto r = h.attach(txn, parent, new_id);
          if (!r) return support::propagate(std::move(r));
          return Handler(std::move(*r));
        }
      },
      v_);
}

std::optional<Handler> Handler::get_attached() const {
  return std::visit(
      [](const auto& h) -> std::optional<Handler> {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return Handler(h);
        } else {
          auto a = h.get_attached();
          if (!a) return std::nullopt;
          return Handler(std::move(*a));
        }
      },
      v_);
}

std::string Handler::debug() const {
  return std::visit(
      [](const auto& h) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, UnknownHandler>) {
          return "UnknownHandler";
        } else {
          return h.debug();
        }
      },
      v_);
}

}  // namespace sevo

namespace sevo {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string debug_value(const SevoValue& value) {
  switch (value.kind()) {
    case SevoValue::Kind::Null:
      return "Null";
    case SevoValue::Kind::Bool:
      return std::string("Bool(") + (*value.as_bool() ? "true" : "false") + ")";
    case SevoValue::Kind::Double: {
      std::ostringstream os;
      double d = *value.as_double();
      os << d;
      std::string s = os.str();
      // A whole double keeps its fraction mark, as the debug form shows it.
      if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
      return "Double(" + s + ")";
    }
    case SevoValue::Kind::I64:
      return "I64(" + std::to_string(*value.as_i64()) + ")";
    case SevoValue::Kind::Binary: {
      std::string s = "Binary([";
      bool first = true;
      for (uint8_t b : value.as_binary()->get()) {
        if (!first) s += ", ";
        first = false;
        s += std::to_string(b);
      }
      return s + "])";
    }
    case SevoValue::Kind::String:
      return "String(" + quoted(value.as_string()->get()) + ")";
    case SevoValue::Kind::List: {
      std::string s = "List([";
      bool first = true;
      for (const SevoValue& item : value.as_list()->get()) {
        if (!first) s += ", ";
        first = false;
        s += debug_value(item);
      }
      return s + "])";
    }
    case SevoValue::Kind::Map: {
      std::vector<std::pair<std::string, const SevoValue*>> entries;
      for (const auto& [k, v] : value.as_map()->get()) entries.emplace_back(k, &v);
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string s = "Map({";
      bool first = true;
      for (const auto& [k, v] : entries) {
        if (!first) s += ", ";
        first = false;
        s += quoted(k) + ": " + debug_value(*v);
      }
      return s + "})";
    }
    case SevoValue::Kind::Container:
      return "Container(" + value.as_container()->debug() + ")";
  }
  return "Null";
}

}  // namespace sevo

namespace sevo {

support::Result<void, SevoError> ensure_not_copied_into_itself(const BasicHandler& target, const Handler& child) {
  std::shared_ptr<DocInner> doc = child.doc();
  if (!child.is_attached() || doc != target.doc()) return {};
  ContainerIdx child_idx = doc->arena().register_container(child.id());
  std::optional<ContainerIdx> cur = target.idx();
  for (size_t steps = 0; cur && steps <= doc->arena().container_count(); ++steps) {
    if (*cur == child_idx) return support::fail(SevoError::arg_err("Cannot insert a container into itself"));
    auto parent = doc->arena().try_get_parent(*cur);
    cur = parent ? *parent : std::nullopt;
  }
  return {};
}

bool detached_holds(const Handler& child, const void* record) {
  std::vector<Handler> stack{child};
  while (!stack.empty()) {
    Handler h = std::move(stack.back());
    stack.pop_back();
    auto visit_items = [&](const auto& form, auto&& each) {
      if (form.is_attached()) return false;
      if (form.shared_record().get() == record) return true;
      std::lock_guard<std::mutex> lock(form.record().mutex);
      each(form.record().value);
      return false;
    };
    bool found = false;
    if (const auto* m = h.as<MapHandler>()) {
      found = visit_items(*m, [&](const MapEntriesValue& entries) {
        for (const auto& [k, item] : entries) {
          if (const Handler* c = as_handler(item)) stack.push_back(*c);
        }
      });
    } else if (const auto* l = h.as<ListHandler>()) {
      found = visit_items(*l, [&](const ListItemsValue& items) {
        for (const auto& item : items) {
          if (const Handler* c = as_handler(item)) stack.push_back(*c);
        }
      });
    } else if (const auto* ml = h.as<MovableListHandler>()) {
      found = visit_items(*ml, [&](const ListItemsValue& items) {
        for (const auto& item : items) {
          if (const Handler* c = as_handler(item)) stack.push_back(*c);
        }
      });
    } else if (const auto* t = h.as<TreeHandler>()) {
      found = visit_items(*t, [&](const DetachedTree& tree) {
        for (const auto& [id, meta] : tree.nodes) stack.push_back(meta);
      });
    }
    if (found) return true;
  }
  return false;
}

}  // namespace sevo
