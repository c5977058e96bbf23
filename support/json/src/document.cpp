#include "support/json/document.h"

#include <cstring>

namespace support::json {

Status read_any(Source& src, Document& out) {
  auto k = src.peek();
  if (!k) return fail(k.error());
  switch (*k) {
    case Kind::kNull: {
      if (auto s = src.read_null(); !s) return s;
      out = nullptr;
      return {};
    }
    case Kind::kBool: {
      auto b = src.read_bool();
      if (!b) return fail(b.error());
      out = *b;
      return {};
    }
    case Kind::kNumber: {
      auto n = src.read_number();
      if (!n) return fail(n.error());
      switch (n->kind) {
        case Number::Kind::kUnsigned: out = n->u; break;
        case Number::Kind::kSigned: out = n->i; break;
        case Number::Kind::kFloat: out = n->f; break;
      }
      return {};
    }
    case Kind::kString: {
      auto s = src.read_string();
      if (!s) return fail(s.error());
      out = std::string(*s);
      return {};
    }
    case Kind::kArray: {
      if (auto s = src.begin_array(); !s) return s;
      out = Document::array();
      for (;;) {
        auto more = src.next_element();
        if (!more) return fail(more.error());
        if (!*more) return {};
        Document v;
        if (auto s = read_any(src, v); !s) return fail(src.fail_in_container(s.error(), ']'));
        out.push_back(std::move(v));
      }
    }
    case Kind::kObject: {
      if (auto s = src.begin_object(); !s) return s;
      out = Document::object();
      for (;;) {
        auto key = src.next_key();
        if (!key) return fail(key.error());
        if (!*key) return {};
        std::string k2(**key);
        if (auto s = src.colon(); !s) return s;
        Document v;
        if (auto s = read_any(src, v); !s) return fail(src.fail_in_container(s.error(), '}'));
        out[std::move(k2)] = std::move(v);
      }
    }
  }
  return {};
}

Result<Document> parse_document(std::string_view text, const Dialect& d) {
  TextSource src(text, d);
  Document doc;
  if (auto s = read_any(src, doc); !s) return fail(s.error());
  if (auto s = src.finish(); !s) return fail(s.error());
  return doc;
}

namespace {

Status copy_into(Arena& a, const Document& doc, int depth, int max_depth) {
  const uint64_t idx = a.nodes.size();
  a.nodes.emplace_back();
  Node nd;
  switch (doc.type()) {
    case Document::value_t::boolean: nd.kind = doc.get<bool>() ? NodeKind::kTrue : NodeKind::kFalse; break;
    case Document::value_t::number_unsigned:
      nd.kind = NodeKind::kUnsigned;
      nd.payload = doc.get<uint64_t>();
      break;
    case Document::value_t::number_integer: {
      int64_t v = doc.get<int64_t>();
      nd.kind = v < 0 ? NodeKind::kSigned : NodeKind::kUnsigned;
      nd.payload = static_cast<uint64_t>(v);
      break;
    }
    case Document::value_t::number_float: {
      double v = doc.get<double>();
      nd.kind = NodeKind::kFloat;
      std::memcpy(&nd.payload, &v, sizeof v);
      break;
    }
    case Document::value_t::string: {
      const auto& s = doc.get_ref<const std::string&>();
      nd = Node{NodeKind::kString, s.size(), a.strings.size(), 0};
      a.strings += s;
      break;
    }
    case Document::value_t::array: {
      if (depth + 1 > max_depth) return fail(Error(std::string(syntax::kRecursionLimit)));
      for (const auto& v : doc) {
        if (auto s = copy_into(a, v, depth + 1, max_depth); !s) return s;
      }
      nd = Node{NodeKind::kArray, doc.size(), a.nodes.size(), 0};
      break;
    }
    case Document::value_t::object: {
      if (depth + 1 > max_depth) return fail(Error(std::string(syntax::kRecursionLimit)));
      for (const auto& [k, v] : doc.items()) {
        a.nodes.push_back(Node{NodeKind::kString, k.size(), a.strings.size(), 0});
        a.strings += k;
        if (auto s = copy_into(a, v, depth + 1, max_depth); !s) return s;
      }
      nd = Node{NodeKind::kObject, doc.size(), a.nodes.size(), 0};
      break;
    }
    default: nd.kind = NodeKind::kNull; break;
  }
  a.nodes[idx] = nd;
  return {};
}

}  // namespace

Result<Held> hold_document(const Document& doc, const Dialect& d) {
  auto arena = std::make_shared<Arena>();
  if (auto s = copy_into(*arena, doc, 0, d.max_depth); !s) return fail(s.error());
  return Held{std::move(arena), 0, false};
}

void write_document(Writer& w, const Document& doc) {
  switch (doc.type()) {
    case Document::value_t::boolean: w.boolean(doc.get<bool>()); return;
    case Document::value_t::number_unsigned: w.u64(doc.get<uint64_t>()); return;
    case Document::value_t::number_integer: w.i64(doc.get<int64_t>()); return;
    case Document::value_t::number_float: w.f64(doc.get<double>()); return;
    case Document::value_t::string: w.string(doc.get_ref<const std::string&>()); return;
    case Document::value_t::array:
      w.begin_array();
      for (const auto& v : doc) write_document(w, v);
      w.end_array();
      return;
    case Document::value_t::object:
      w.begin_object();
      for (const auto& [k, v] : doc.items()) {
        w.key(k);
        write_document(w, v);
      }
      w.end_object();
      return;
    default: w.null(); return;
  }
}

std::string to_text(const Document& doc) {
  Writer w;
  write_document(w, doc);
  return w.take();
}

}  // namespace support::json
